// Device, swap chain, states, samplers, frame buffer and shutdown on Wine's real device.
#include <windows.h>
#include <d3d11_1.h>
#include <dxgi1_2.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "gl/backend.h"
#include "gl/batch.h"
#include "gl/d3d11/d3d11.h"
#include "tests/d3d11/d3d11_test_util.h"
#include "tests/d3d11/test_window.h"

// Exercises the life of the renderer's device in the order the program needs it: initialize,
// resize to make the views, frame start, shutdown. The tests call the layer directly and then
// inspect three things: the Direct3D objects held in window.gl, the integer error code and the
// captured log. The code is sticky, so a step run with it already set keeps it, and tests put it
// back to 0 before they go on. Each test in the fixture also ends with a check that shutdown left
// no device pointer behind.
static void expect_platform_null(const gl_platform_t& p)
{
    EXPECT_EQ(p.device, nullptr);
    EXPECT_EQ(p.context, nullptr);
    EXPECT_EQ(p.swap_chain, nullptr);
    EXPECT_EQ(p.render_target_view, nullptr);
    EXPECT_EQ(p.depth_stencil_view, nullptr);
    EXPECT_EQ(p.sampler_point, nullptr);
    EXPECT_EQ(p.sampler_linear, nullptr);
    EXPECT_EQ(p.sampler_anisotropic_4, nullptr);
    EXPECT_EQ(p.sampler_anisotropic_8, nullptr);
    EXPECT_EQ(p.sampler_anisotropic_16, nullptr);
}

// SetUp leaves the device uncreated, so a test can choose its own options or make initialization
// fail. The 320 x 240 client size is what the swap chain test expects to find again.
struct Device : RendererTest {
    Device() : RendererTest(320, 240) {}
    void TearDown() override
    {
        // The base teardown must come first because it performs the shutdown being checked. window
        // is a member of the fixture, so its fields can still be read once the window itself is
        // closed.
        RendererTest::TearDown();
        expect_platform_null(window.gl);
    }
    // Expects error to be 0 on entry, since gl_initialize keeps an earlier code and creates
    // nothing. It returns void because ASSERT_EQ compiles only in such functions.
    void initialize(u32 options = gl_flag_alpha_blend)
    {
        gl_initialize(&window, options, &error);
        ASSERT_EQ(error, 0) << test_log;
    }
};

TEST_F(Device, InitializeCreatesDeviceSwapChainAndSamplersButNoViews)
{
    initialize();
    gl_platform_t& p = window.gl;
    EXPECT_NE(p.device, nullptr);
    EXPECT_NE(p.context, nullptr);
    EXPECT_NE(p.swap_chain, nullptr);
    // The views depend on the client size and are made by gl_resize_frame_buffer, so they must
    // still be null here.
    EXPECT_EQ(p.render_target_view, nullptr);
    EXPECT_EQ(p.depth_stencil_view, nullptr);
    EXPECT_EQ(test_log.find("[ERROR]"), std::string::npos) << test_log;

    DXGI_SWAP_CHAIN_DESC1 swap;
    ASSERT_EQ(p.swap_chain->GetDesc1(&swap), S_OK);
    EXPECT_EQ(swap.Width, 320u);  // the window's client size
    EXPECT_EQ(swap.Height, 240u);
    EXPECT_EQ(swap.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(swap.SampleDesc.Count, 1u);
    // Only this one bit is compared, so further usage flags would not fail the test.
    EXPECT_EQ(swap.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT, DXGI_USAGE_RENDER_TARGET_OUTPUT);
    // The flip model asks for at least two buffers and no multisampling. It also refuses an sRGB
    // buffer format, which is why the buffer is plain UNORM and the encoding is left to the
    // render-target view.
    EXPECT_EQ(swap.BufferCount, 2u);
    EXPECT_EQ(swap.SwapEffect, DXGI_SWAP_EFFECT_FLIP_DISCARD);
    EXPECT_EQ(swap.Flags, 0u);

    // The pointers are borrowed from window.gl without an added reference, so nothing is released
    // after the loop.
    struct {
        ID3D11SamplerState* sampler;
        D3D11_FILTER filter;
        UINT max_anisotropy;
    } samplers[] = {
        {p.sampler_point, D3D11_FILTER_MIN_MAG_MIP_POINT, 0},
        {p.sampler_linear, D3D11_FILTER_MIN_MAG_MIP_LINEAR, 0},
        {p.sampler_anisotropic_4, D3D11_FILTER_ANISOTROPIC, 4},
        {p.sampler_anisotropic_8, D3D11_FILTER_ANISOTROPIC, 8},
        {p.sampler_anisotropic_16, D3D11_FILTER_ANISOTROPIC, 16},
    };
    for (auto& s : samplers) {
        ASSERT_NE(s.sampler, nullptr);
        D3D11_SAMPLER_DESC d;
        s.sampler->GetDesc(&d);
        EXPECT_EQ(d.Filter, s.filter);
        EXPECT_EQ(d.MaxAnisotropy, s.max_anisotropy);
        EXPECT_EQ(d.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
        EXPECT_EQ(d.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
        EXPECT_EQ(d.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
        EXPECT_EQ(d.ComparisonFunc, D3D11_COMPARISON_NEVER);
        EXPECT_EQ(d.MinLOD, 0.0f);
        // The largest float as upper limit leaves the mip range open at the top.
        EXPECT_EQ(d.MaxLOD, D3D11_FLOAT32_MAX);
    }
}

// The states are bound to the context and held by it alone; the options pick their members.
TEST_F(Device, OptionsSelectTheBoundStates)
{
    // The last case sets two flags together, so it shows their joint result and not which of them
    // turns depth clipping on.
    struct {
        u32 options;
        bool blend;
        D3D11_CULL_MODE cull;
        BOOL depth_clip;
        BOOL depth_test;
    } cases[] = {
        {0, false, D3D11_CULL_NONE, FALSE, FALSE},
        {gl_flag_alpha_blend, true, D3D11_CULL_NONE, FALSE, FALSE},
        {gl_flag_depth_test | gl_flag_cull_back, false, D3D11_CULL_BACK, TRUE, TRUE},
    };
    // The options are given at initialization, so each case builds a device of its own and shuts
    // it down before the next one starts.
    for (auto& c : cases) {
        SCOPED_TRACE(c.options);
        initialize(c.options);
        ID3D11DeviceContext1* context = window.gl.context;

        ID3D11BlendState* blend = nullptr;
        FLOAT factor[4];
        UINT mask;
        // The getter adds a reference that has to be released here. It gives null when the default
        // state is bound, which is how the cases without alpha blending are recognised.
        context->OMGetBlendState(&blend, factor, &mask);
        EXPECT_EQ(blend != nullptr, c.blend);
        if (blend) {
            D3D11_BLEND_DESC d;
            blend->GetDesc(&d);
            EXPECT_FALSE(d.AlphaToCoverageEnable);
            EXPECT_FALSE(d.IndependentBlendEnable);
            EXPECT_TRUE(d.RenderTarget[0].BlendEnable);
            EXPECT_EQ(d.RenderTarget[0].SrcBlend, D3D11_BLEND_SRC_ALPHA);
            EXPECT_EQ(d.RenderTarget[0].DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
            EXPECT_EQ(d.RenderTarget[0].BlendOp, D3D11_BLEND_OP_ADD);
            EXPECT_EQ(d.RenderTarget[0].SrcBlendAlpha, D3D11_BLEND_SRC_ALPHA);
            EXPECT_EQ(d.RenderTarget[0].DestBlendAlpha, D3D11_BLEND_INV_SRC_ALPHA);
            EXPECT_EQ(d.RenderTarget[0].BlendOpAlpha, D3D11_BLEND_OP_ADD);
            EXPECT_EQ(d.RenderTarget[0].RenderTargetWriteMask, D3D11_COLOR_WRITE_ENABLE_ALL);
            EXPECT_EQ(mask, 0xffffffffu);
            blend->Release();
        }

        ID3D11RasterizerState* rasterizer = nullptr;
        context->RSGetState(&rasterizer);
        // Null would mean Direct3D's default rasterizer state, which has the scissor test off. A
        // state of the layer's own is therefore required even with options 0.
        ASSERT_NE(rasterizer, nullptr);
        D3D11_RASTERIZER_DESC r;
        rasterizer->GetDesc(&r);
        EXPECT_EQ(r.FillMode, D3D11_FILL_SOLID);
        EXPECT_EQ(r.CullMode, c.cull);
        EXPECT_FALSE(r.FrontCounterClockwise);
        EXPECT_EQ(r.DepthClipEnable, c.depth_clip);
        EXPECT_TRUE(r.ScissorEnable);
        EXPECT_FALSE(r.MultisampleEnable);
        EXPECT_FALSE(r.AntialiasedLineEnable);
        rasterizer->Release();

        ID3D11DepthStencilState* depth = nullptr;
        // Starts at 1 so that the 0 expected below can only come from the getter.
        UINT stencil_ref = 1;
        context->OMGetDepthStencilState(&depth, &stencil_ref);
        // The default state behind a null pointer has the depth test on, so the cases without
        // depth test need an explicit state too.
        ASSERT_NE(depth, nullptr);
        D3D11_DEPTH_STENCIL_DESC d;
        depth->GetDesc(&d);
        // Wine normalises the write mask and function of a state without depth test, so
        // they are only checked where they matter.
        EXPECT_EQ(d.DepthEnable, c.depth_test);
        if (c.depth_test) {
            EXPECT_EQ(d.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
            EXPECT_EQ(d.DepthFunc, D3D11_COMPARISON_LESS);
        }
        EXPECT_FALSE(d.StencilEnable);
        EXPECT_EQ(stencil_ref, 0u);
        depth->Release();

        gl_shutdown(&gl, &error);
        expect_platform_null(window.gl);
    }
}

TEST_F(Device, InitializeRefusesANullWindowAndAnEarlierError)
{
    gl_initialize(nullptr, gl_flag_alpha_blend, &error);
    EXPECT_EQ(error, 1);
    // The whole log is compared, so a second message would fail as well.
    EXPECT_EQ(test_log, test_error_message(error_gl_initialize_window_null));

    test_log.clear();
    // Any nonzero code would do; the call must keep it, log nothing and create nothing.
    error = 7;
    gl_initialize(&window, gl_flag_alpha_blend, &error);
    EXPECT_EQ(error, 7);
    EXPECT_EQ(test_log, "");
    expect_platform_null(window.gl);
    error = 0;
}

TEST_F(Device, ResizeMakesViewsOfTheClientSizeAndFollowsTheWindow)
{
    initialize();
    gl_resize_frame_buffer(&gl, &error);
    ASSERT_EQ(error, 0) << test_log;
    ASSERT_NE(window.gl.render_target_view, nullptr);
    ASSERT_NE(window.gl.depth_stencil_view, nullptr);

    // A frame binds the views; the next resize must still succeed, at the new client size.
    gl.in_frame = 1;
    gl_platform_frame_start(&gl, &error);
    ASSERT_EQ(error, 0);
    gl_present(&gl);
    gl.in_frame = 0;
    RECT rect = {0, 0, 400, 300};
    // Turns the wanted client area into the outer window rectangle. Its left and top become
    // negative, so the outer size is right - left by bottom - top, larger than 400 x 300.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos((HWND)window.handle, nullptr, 0, 0, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER);
    // DXGI resizes the buffers only when no reference to them is left, including views still bound
    // to the context from the frame above.
    gl_resize_frame_buffer(&gl, &error);
    ASSERT_EQ(error, 0) << test_log;

    ID3D11Resource* resource = nullptr;
    window.gl.render_target_view->GetResource(&resource);
    D3D11_TEXTURE2D_DESC back;
    ((ID3D11Texture2D*)resource)->GetDesc(&back);
    // GetResource added a reference, and one kept on the back buffer would block a later resize.
    // The description is already a copy.
    resource->Release();
    D3D11_RENDER_TARGET_VIEW_DESC view;
    window.gl.render_target_view->GetDesc(&view);
    // The buffer is UNORM, so this view format is what makes the hardware encode linear colours to
    // sRGB on writing.
    EXPECT_EQ(view.Format, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
    EXPECT_EQ(view.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2D);

    window.gl.depth_stencil_view->GetResource(&resource);
    D3D11_TEXTURE2D_DESC depth;
    ((ID3D11Texture2D*)resource)->GetDesc(&depth);
    resource->Release();
    RECT client;
    // The sizes are compared with the client area the window really got, not with 400 x 300, which
    // the window system may adjust. A client rectangle starts at 0, so right and bottom are its
    // width and height.
    GetClientRect((HWND)window.handle, &client);
    EXPECT_EQ(back.Width, (UINT)client.right);
    EXPECT_EQ(back.Height, (UINT)client.bottom);
    EXPECT_EQ(depth.Width, back.Width);
    EXPECT_EQ(depth.Height, back.Height);
    EXPECT_EQ(depth.Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(depth.BindFlags, (UINT)D3D11_BIND_DEPTH_STENCIL);
}

TEST_F(Device, ResizeInsideAFrameGives27AndDropsTheViews)
{
    initialize();
    gl_resize_frame_buffer(&gl, &error);
    ASSERT_EQ(error, 0);
    gl.in_frame = 1;
    gl_resize_frame_buffer(&gl, &error);
    EXPECT_EQ(error, 27);
    // The exact match also shows that the initialize and the first resize logged nothing.
    EXPECT_EQ(test_log, test_error_message(error_gl_resize_frame_buffer_in_frame));
    EXPECT_EQ(window.gl.render_target_view, nullptr);
    EXPECT_EQ(window.gl.depth_stencil_view, nullptr);
    // The device and the swap chain stay for the shutdown.
    EXPECT_NE(window.gl.swap_chain, nullptr);

    // With the code set, a resize only drops views and frame start binds nothing.
    gl.in_frame = 0;
    gl_resize_frame_buffer(&gl, &error);
    EXPECT_EQ(error, 27);
    EXPECT_EQ(window.gl.render_target_view, nullptr);
    // The render target is missing here, which would give 13 with a clear code; 27 staying in
    // place shows that the earlier error wins.
    gl_platform_frame_start(&gl, &error);
    EXPECT_EQ(error, 27);
}

TEST_F(Device, FrameStartNeedsBothViews)
{
    initialize();
    // Both views are missing at this point, so code 13 also shows that the render target is
    // checked before the depth view.
    gl_platform_frame_start(&gl, &error);
    EXPECT_EQ(error, 13);
    EXPECT_EQ(test_log, test_error_message(error_gl_platform_frame_start_no_render_target));

    error = 0;
    gl_resize_frame_buffer(&gl, &error);
    ASSERT_EQ(error, 0);
    window.gl.depth_stencil_view->Release();
    // The struct owned the reference just released; a pointer left in place would be released
    // again by the next resize or the shutdown.
    window.gl.depth_stencil_view = nullptr;
    test_log.clear();
    gl_platform_frame_start(&gl, &error);
    EXPECT_EQ(error, 14);
    EXPECT_EQ(test_log, test_error_message(error_gl_platform_frame_start_no_depth_stencil));

    error = 0;
    gl_resize_frame_buffer(&gl, &error);
    gl_platform_frame_start(&gl, &error);
    EXPECT_EQ(error, 0);
    ID3D11RenderTargetView* bound = nullptr;
    ID3D11DepthStencilView* bound_depth = nullptr;
    // Adds a reference to each view it returns, hence the releases at the end of the test.
    window.gl.context->OMGetRenderTargets(1, &bound, &bound_depth);
    EXPECT_EQ(bound, window.gl.render_target_view);
    EXPECT_EQ(bound_depth, window.gl.depth_stencil_view);
    if (bound) bound->Release();
    if (bound_depth) bound_depth->Release();
}

// The shutdown releases what the batches and pipelines hold, unmapping a buffer left mapped,
// nulls every field and may run again.
TEST_F(Device, ShutdownReleasesEverythingAndMayRunTwice)
{
    initialize();
    gl_resize_frame_buffer(&gl, &error);
    gl_batch_t* batch = &gl.batches[0];
    gl.batch_count = 1;
    ASSERT_EQ(gl_backend_buffer_create(&gl, gl_buffer_type_vertex, 256, &batch->vertex_buffer.buffer), 0);
    ASSERT_EQ(gl_backend_buffer_create(&gl, gl_buffer_type_index, 256, &batch->index_buffer.buffer), 0);
    // Direct3D wants constant buffer sizes in multiples of 16 bytes; 64 holds one 4 x 4 float
    // matrix.
    ASSERT_EQ(gl_backend_buffer_create(&gl, gl_buffer_type_constant, 64, &batch->constant_buffer.buffer), 0);
    ASSERT_NE(gl_backend_buffer_map(&gl, batch->vertex_buffer.buffer), nullptr);
    // The buffer is deliberately not unmapped, and the flag records that for the shutdown.
    batch->vertex_buffer.mapped = 1;
    u8 coverage[4] = {0, 64, 128, 255};
    gl_default_font_texture = gl_texture_create(&gl, coverage, 2, 2, 1, 0, &error);
    // The same texture can now be reached through the batch and through the global, yet must be
    // released only once.
    batch->texture = &gl_default_font_texture;
    gl_shader_t vs = gl_shader_compile_vertex(&gl, gl_shader_source_color_vertex, &error);
    gl.pipelines[0].vertex_shader = vs.shader;
    gl.pipelines[0].input_layout = gl_shader_default_input_layout(
        &gl, vs, gl_vertex_format_from_u32(gl_vertex_format_color), &error);
    gl.pipelines[0].pixel_shader = gl_shader_compile_pixel(&gl, gl_shader_source_color_pixel, &error);
    gl.pipelines[0].valid = 1;
    // The input layout is validated against the vertex shader's bytecode, so the bytecode can go
    // only after the layout is made.
    gl_shader_release_bytecode(&vs);
    // One check covers the textures, shaders and layout above, because the first failure's code is
    // kept.
    ASSERT_EQ(error, 0) << test_log;

    error = 5;  // the shutdown runs whatever the code holds
    gl_shutdown(&gl, &error);
    EXPECT_EQ(error, 5);
    expect_platform_null(window.gl);
    EXPECT_EQ(batch->vertex_buffer.buffer, nullptr);
    EXPECT_EQ(batch->vertex_buffer.mapped, 0u);
    EXPECT_EQ(batch->index_buffer.buffer, nullptr);
    EXPECT_EQ(batch->constant_buffer.buffer, nullptr);
    EXPECT_EQ(gl_default_font_texture.texture, nullptr);
    EXPECT_EQ(gl_default_font_texture.view, nullptr);
    EXPECT_EQ(gl.pipelines[0].vertex_shader, nullptr);
    EXPECT_EQ(gl.pipelines[0].input_layout, nullptr);
    EXPECT_EQ(gl.pipelines[0].pixel_shader, nullptr);
    EXPECT_EQ(gl.pipelines[0].valid, 0u);

    // Every field checked above is null by now, so this run has nothing left to release. The
    // teardown adds a third.
    gl_shutdown(&gl, &error);
    expect_platform_null(window.gl);
    EXPECT_EQ(test_log.find("[ERROR]"), std::string::npos) << test_log;
    error = 0;
}

// The atlas texture is released even when no batch points at it (a text batch whose creation
// failed after the upload).
TEST_F(Device, ShutdownReleasesTheAtlasTextureWithoutABatch)
{
    initialize();
    u8 coverage[4] = {0, 64, 128, 255};
    gl_default_font_texture = gl_texture_create(&gl, coverage, 2, 2, 1, 0, &error);
    ASSERT_NE(gl_default_font_texture.view, nullptr);
    gl_shutdown(&gl, &error);
    // The texture is a global that outlives the fixture, so a stale pointer here would reach the
    // next test in the process.
    EXPECT_EQ(gl_default_font_texture.texture, nullptr);
    EXPECT_EQ(gl_default_font_texture.view, nullptr);
}

TEST_F(Device, ShutdownAfterAFailedInitializeReleasesNothing)
{
    gl_initialize(nullptr, gl_flag_alpha_blend, &error);
    EXPECT_EQ(error, 1);
    // No device exists and the code is still 1, so both runs have to cope with null fields
    // throughout.
    gl_shutdown(&gl, &error);
    gl_shutdown(&gl, &error);
    expect_platform_null(window.gl);
    error = 0;
}
