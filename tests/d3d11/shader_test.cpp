// Shaders, input layouts, textures and drawing through the backend seam on Wine's real device,
// read back through staging copies.
#include <windows.h>
#include <d3d11_1.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "base/errors.h"
#include "gl/backend.h"
#include "gl/d3d11/d3d11.h"
#include "gl/d3d11/d3d11_private.h"
#include "tests/d3d11/d3d11_test_util.h"
#include "tests/d3d11/test_window.h"

struct Shaders : RendererTest {
    Shaders() : RendererTest(320, 240) {}
    void SetUp() override
    {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        gl_initialize(&window, gl_flag_alpha_blend, &error);
        ASSERT_EQ(error, 0) << test_log;
        gl_resize_frame_buffer(&gl, &error);
        ASSERT_EQ(error, 0) << test_log;
    }
    // Vertex shader, input layout and pixel shader in the order the batches build them.
    gl_pipeline_t pipeline(data_t vertex, data_t pixel, u32 format)
    {
        gl_pipeline_t p = {};
        gl_shader_t vs = gl_shader_compile_vertex(&gl, vertex, &error);
        p.vertex_shader = vs.shader;
        p.input_layout = gl_shader_default_input_layout(&gl, vs, gl_vertex_format_from_u32(format),
                                                        &error);
        p.pixel_shader = gl_shader_compile_pixel(&gl, pixel, &error);
        gl_shader_release_bytecode(&vs);
        p.valid = error == 0;
        return p;
    }
};

TEST_F(Shaders, TheFourSourcesCompileIntoBothPipelines)
{
    gl_pipeline_t color = pipeline(gl_shader_source_color_vertex, gl_shader_source_color_pixel,
                                   gl_vertex_format_color);
    gl_pipeline_t text = pipeline(gl_shader_source_textured_vertex, gl_shader_source_textured_pixel,
                                  gl_vertex_format_text);
    EXPECT_EQ(error, 0) << test_log;
    EXPECT_TRUE(color.valid && color.vertex_shader && color.input_layout && color.pixel_shader);
    EXPECT_TRUE(text.valid && text.vertex_shader && text.input_layout && text.pixel_shader);
    // The sources are exact-length views: no terminator is part of the text.
    EXPECT_NE(gl_shader_source_textured_pixel.bytes[gl_shader_source_textured_pixel.used - 1], 0);
    gl_pipeline_release(&color);
    gl_pipeline_release(&text);
    EXPECT_EQ(color.vertex_shader, nullptr);
    EXPECT_EQ(text.valid, 0u);
}

// A failed compile reports the fixed message, then the compiler's own text and a newline.
TEST_F(Shaders, ABrokenSourceGivesItsCodeWithTheCompilersMessage)
{
    data_t broken = DATA_LITERAL("float4 main() : SV_TARGET { return undefined_name; }\n");
    struct {
        bool vertex;
        i32 code;
        error_id id;
    } cases[] = {
        {true, 15, error_gl_shader_compile_vertex_compile},
        {false, 18, error_gl_shader_compile_pixel_compile},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.code);
        error = 0;
        test_log.clear();
        if (c.vertex) {
            gl_shader_t vs = gl_shader_compile_vertex(&gl, broken, &error);
            EXPECT_EQ(vs.shader, nullptr);
            EXPECT_EQ(vs.bytecode, nullptr);
        } else {
            EXPECT_EQ(gl_shader_compile_pixel(&gl, broken, &error), nullptr);
        }
        EXPECT_EQ(error, c.code);
        std::string head = test_error_message(c.id);
        ASSERT_GT(test_log.size(), head.size() + 1) << test_log;
        EXPECT_EQ(test_log.substr(0, head.size()), head);
        EXPECT_NE(test_log.find("undefined_name", head.size()), std::string::npos) << test_log;
        EXPECT_EQ(test_log.back(), '\n');
        EXPECT_EQ(test_log.find('\0'), std::string::npos);
    }

    // With the code already set nothing is compiled or logged.
    test_log.clear();
    gl_shader_t vs = gl_shader_compile_vertex(&gl, gl_shader_source_color_vertex, &error);
    EXPECT_EQ(vs.shader, nullptr);
    EXPECT_EQ(gl_shader_compile_pixel(&gl, gl_shader_source_color_pixel, &error), nullptr);
    EXPECT_EQ(test_log, "");
    error = 0;
}

// The message never passes 4096 bytes: the compiler's text goes in whole or not at all, the
// final newline only when there is room for it.
TEST(ShaderMessage, CompilerTextAndNewlineOnlyWhenTheyFit)
{
    const u64 head = error_messages[error_gl_shader_compile_pixel_compile].length;  // 51
    ASSERT_EQ(head, 51u);
    static char text[5000];
    memset(text, 'x', sizeof text);
    struct {
        u64 text_length;
        u64 length;   // of the message
        bool has_text;
        bool newline;
    } cases[] = {
        {0, head + 1, false, true},          // empty text: the newline alone
        {10, head + 11, true, true},
        {4044, 4096, true, true},            // text and newline fill the buffer exactly
        {4045, 4096, true, false},           // the text fits, the newline no longer does
        {4046, head + 1, false, true},       // too long: left out, newline appended
    };
    char out[gl_shader_message_capacity];
    for (auto& c : cases) {
        SCOPED_TRACE(c.text_length);
        u64 length = gl_shader_compile_message(out, error_gl_shader_compile_pixel_compile, text,
                                               c.text_length);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::string(out, head), test_error_message(error_gl_shader_compile_pixel_compile));
        EXPECT_EQ(length > head && out[head] == 'x', c.has_text);
        EXPECT_EQ(out[length - 1] == '\n', c.newline);
    }
    // No text at all (the compiler gave none): the fixed message alone.
    EXPECT_EQ(gl_shader_compile_message(out, error_gl_shader_compile_vertex_compile, nullptr, 0),
              error_messages[error_gl_shader_compile_vertex_compile].length);
    // The compiler's terminating zero is not part of the text.
    EXPECT_EQ(gl_shader_compile_message(out, error_gl_shader_compile_vertex_compile, "abc\0", 4),
              error_messages[error_gl_shader_compile_vertex_compile].length + 4);
}

// The device's CreateInputLayout as the test sees it: every call counted, then passed on.
// Implementations differ in what they refuse (one makes a layout of a DXGI_FORMAT_UNKNOWN
// position), so a vertex format the layer cannot describe must be refused before any device
// is asked; the count shows whether it was. The method's place in the interface's table:
// IUnknown's three, then CreateBuffer, CreateTexture1D/2D/3D, CreateShaderResourceView,
// CreateUnorderedAccessView, CreateRenderTargetView, CreateDepthStencilView.
static const u32 create_input_layout_slot = 11;
typedef HRESULT(STDMETHODCALLTYPE* create_input_layout_fn)(ID3D11Device*, const D3D11_INPUT_ELEMENT_DESC*,
                                                           UINT, const void*, SIZE_T, ID3D11InputLayout**);
static create_input_layout_fn create_input_layout_passed_on;
static u32 create_input_layout_calls;
static HRESULT STDMETHODCALLTYPE create_input_layout_counted(ID3D11Device* device,
                                                             const D3D11_INPUT_ELEMENT_DESC* elements,
                                                             UINT count, const void* code, SIZE_T size,
                                                             ID3D11InputLayout** layout)
{
    create_input_layout_calls++;
    return create_input_layout_passed_on(device, elements, count, code, size, layout);
}

// Puts `entry` into the slot of the device's method table; returns what was there.
static void* swap_device_method(ID3D11Device* device, u32 slot, void* entry)
{
    void** table = *(void***)device;
    DWORD protection = 0;
    if (!VirtualProtect(&table[slot], sizeof(void*), PAGE_READWRITE, &protection)) return nullptr;
    void* previous = table[slot];
    table[slot] = entry;
    VirtualProtect(&table[slot], sizeof(void*), protection, &protection);
    return previous;
}

TEST_F(Shaders, InputLayoutsFollowTheVertexFormat)
{
    gl_shader_t vs = gl_shader_compile_vertex(&gl, gl_shader_source_textured_vertex, &error);
    ASSERT_EQ(error, 0) << test_log;
    ID3D11Device* device = gl_platform(&gl)->device;
    create_input_layout_passed_on = (create_input_layout_fn)swap_device_method(
        device, create_input_layout_slot, (void*)create_input_layout_counted);
    ASSERT_NE(create_input_layout_passed_on, nullptr);
    struct {
        u32 format;
        i32 code;
        u32 device_asked;
    } cases[] = {
        {0x04020402, 0, 1},   // four-float colour, uv
        {0x04020102, 0, 1},   // colour as four unorm bytes
        {0x04020403, 0, 1},   // three-float position
        {0x04020404, 0, 1},   // four-float position
        {0x04020002, 17, 1},  // no colour: the shader needs one (the device reads its inputs)
        {0x04000402, 17, 1},  // no uv
        // What the layer has no element for never reaches the device.
        {0x04020405, 17, 0},  // five-float position
        {0x04020401, 17, 0},  // one-float position
        {0x04020400, 17, 0},  // no position
        {0x040204FF, 17, 0},
        {0x04020202, 17, 0},  // two colour values
        {0x04020302, 17, 0},
        {0x04010402, 17, 0},  // one uv float
        {0x04030402, 17, 0},  // three uv floats
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.format);
        error = 0;
        test_log.clear();
        create_input_layout_calls = 0;
        ID3D11InputLayout* layout =
            gl_shader_default_input_layout(&gl, vs, gl_vertex_format_from_u32(c.format), &error);
        EXPECT_EQ(error, c.code);
        EXPECT_EQ(layout != nullptr, c.code == 0);
        EXPECT_EQ(create_input_layout_calls, c.device_asked);
        if (c.code) {
            EXPECT_EQ(test_log, test_error_message(error_gl_shader_default_input_layout_create));
        }
        if (layout) layout->Release();
    }
    swap_device_method(device, create_input_layout_slot, (void*)create_input_layout_passed_on);
    error = 0;
    vs.shader->Release();
    gl_shader_release_bytecode(&vs);
    EXPECT_EQ(vs.bytecode, nullptr);
}

TEST_F(Shaders, TexturesTakeTheirFormatFromTheBytesPerPixel)
{
    static u8 pixels[256 * 256 * 4];
    struct {
        u32 width, height;
        u8 bytes_per_pixel;
        u32 flags;
        i32 code;
        DXGI_FORMAT format;
    } cases[] = {
        {256, 256, 1, 0, 0, DXGI_FORMAT_A8_UNORM},
        {16, 8, 4, 0, 0, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
        {16, 8, 4, 1, 0, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
        {16, 8, 3, 0, 20, DXGI_FORMAT_UNKNOWN},  // no format reads 3-byte pixels
        {0, 8, 1, 0, 20, DXGI_FORMAT_UNKNOWN},   // the device refuses an empty texture
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.width * 100 + c.bytes_per_pixel);
        error = 0;
        test_log.clear();
        gl_texture_t t = gl_texture_create(&gl, pixels, c.width, c.height, c.bytes_per_pixel,
                                           c.flags, &error);
        EXPECT_EQ(error, c.code);
        if (c.code) {
            EXPECT_EQ(test_log, test_error_message(error_gl_texture_create_texture));
            EXPECT_EQ(t.texture, nullptr);
            EXPECT_EQ(t.view, nullptr);
            EXPECT_EQ(t.width, 0u);
            EXPECT_EQ(t.bytes_per_pixel, 0);
            continue;
        }
        ASSERT_NE(t.texture, nullptr);
        ASSERT_NE(t.view, nullptr);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        EXPECT_EQ(t.bytes_per_pixel, c.bytes_per_pixel);
        D3D11_TEXTURE2D_DESC d;
        t.texture->GetDesc(&d);
        EXPECT_EQ(d.Format, c.format);
        EXPECT_EQ(d.MipLevels, 1u);
        EXPECT_EQ(d.Usage, D3D11_USAGE_IMMUTABLE);
        EXPECT_EQ(d.BindFlags, (UINT)D3D11_BIND_SHADER_RESOURCE);
        t.view->Release();
        t.texture->Release();
    }
    error = 0;
}

static u8 srgb_byte(f32 linear)
{
    f32 s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * powf(linear, 1.0f / 2.4f) - 0.055f;
    return (u8)lrintf(s * 255.0f);
}

struct Render : Shaders {
    test_target_t target = {};
    ID3D11RenderTargetView* back_buffer_view = nullptr;

    // Draws into a TYPELESS target of our own through an sRGB view: the bytes read back are
    // then the encoded ones the screen shows (a swap-chain buffer reads back unencoded on Wine).
    void use_own_target()
    {
        DXGI_SWAP_CHAIN_DESC1 swap;
        window.gl.swap_chain->GetDesc1(&swap);
        target = test_target_create(window.gl.device, swap.Width, swap.Height);
        ASSERT_NE(target.view, nullptr);
        back_buffer_view = window.gl.render_target_view;
        window.gl.render_target_view = target.view;
    }
    void TearDown() override
    {
        if (back_buffer_view) window.gl.render_target_view = back_buffer_view;
        test_target_release(&target);
        Shaders::TearDown();
    }
    test_pixels_t read_target()
    {
        return test_read_pixels(window.gl.device, window.gl.context, target.texture);
    }
};

TEST_F(Render, ClearThroughTheSeamEncodesToSrgb)
{
    use_own_target();
    gl_platform_frame_start(&gl, &error);
    ASSERT_EQ(error, 0);
    const f32 color[4] = {0.2158605f, 0.0f, 1.0f, 1.0f};  // the clear byte 128, decoded
    gl_backend_clear(&gl, color);
    test_pixels_t pixels = read_target();
    ASSERT_EQ(pixels.width, 320u);
    for (u32 y : {0u, 120u, 239u}) {
        const u8* p = pixels.at(160, y);
        EXPECT_NEAR(p[0], 128, 1);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 255);
        EXPECT_EQ(p[3], 255);
    }
}

TEST_F(Render, ClearReachesTheSwapChainBuffer)
{
    gl.in_frame = 1;
    gl_platform_frame_start(&gl, &error);
    ASSERT_EQ(error, 0);
    const f32 magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};  // the same whether encoded or not
    gl_backend_clear(&gl, magenta);
    ID3D11Texture2D* back = nullptr;
    ASSERT_EQ(window.gl.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&back), S_OK);
    test_pixels_t pixels = test_read_pixels(window.gl.device, window.gl.context, back);
    back->Release();
    gl_present(&gl);
    gl.in_frame = 0;
    ASSERT_EQ(pixels.width, 320u);
    const u8* p = pixels.at(10, 10);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
}

// A textured quad drawn with the text pipeline, all through the seam: the projection maps
// y-up pixels, the atlas's first row is v = 0 at the quad's bottom, the pixel shader keeps the
// vertex colour and takes coverage^1.5 as alpha, and the blend is straight alpha over black.
TEST_F(Render, TexturedQuadLandsWhereTheProjectionPutsIt)
{
    use_own_target();
    gl_pipeline_t text = pipeline(gl_shader_source_textured_vertex, gl_shader_source_textured_pixel,
                                  gl_vertex_format_text);
    // 4 x 4 atlas: the first two rows fully covered, the last two at coverage 128.
    u8 coverage[16] = {255, 255, 255, 255, 255, 255, 255, 255, 128, 128, 128, 128, 128, 128, 128, 128};
    gl_texture_t atlas = gl_texture_create(&gl, coverage, 4, 4, 1, 0, &error);
    ID3D11Buffer* vertices = nullptr;
    ID3D11Buffer* indices = nullptr;
    ID3D11Buffer* constants = nullptr;
    ASSERT_EQ(gl_backend_buffer_create(&gl, gl_buffer_type_vertex, 4 * 32, &vertices), 0);
    ASSERT_EQ(gl_backend_buffer_create(&gl, gl_buffer_type_index, 5 * 4, &indices), 0);
    ASSERT_EQ(gl_backend_buffer_create(&gl, gl_buffer_type_constant, 64, &constants), 0);
    ASSERT_EQ(error, 0) << test_log;
    EXPECT_EQ(gl_backend_buffer_size(vertices), 128u);
    EXPECT_EQ(gl_backend_buffer_size(constants), 64u);

    const f32 w = 320, h = 240;
    const f32 projection[16] = {2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    // A quad from (20, 30) to (120, 130), magenta, uv (0, 0) at its bottom-left corner.
    const f32 quad[4][8] = {{20, 30, 1, 0, 1, 1, 0, 0},
                            {120, 30, 1, 0, 1, 1, 1, 0},
                            {20, 130, 1, 0, 1, 1, 0, 1},
                            {120, 130, 1, 0, 1, 1, 1, 1}};
    const u32 strip[5] = {0, 1, 2, 3, 0xffffffff};
    struct {
        ID3D11Buffer* buffer;
        const void* data;
        size_t size;
    } uploads[] = {{constants, projection, sizeof projection},
                   {vertices, quad, sizeof quad},
                   {indices, strip, sizeof strip}};
    for (auto& u : uploads) {
        void* mapped = gl_backend_buffer_map(&gl, u.buffer);
        ASSERT_NE(mapped, nullptr);
        memcpy(mapped, u.data, u.size);
        gl_backend_buffer_unmap(&gl, u.buffer);
    }

    gl_platform_frame_start(&gl, &error);
    const f32 black[4] = {0, 0, 0, 1};
    gl_backend_clear(&gl, black);
    gl_backend_set_viewport(&gl, 0, 0, w, h);
    gl_backend_set_scissor(&gl, 0, 0, 320, 240);
    gl_backend_bind_batch(&gl, vertices, 32, indices, 4, &text, constants);
    gl_backend_bind_view(&gl, atlas.view);
    gl_backend_bind_sampler(&gl, window.gl.sampler_point);
    gl_backend_set_topology(&gl, gl_topology_triangle_strip);
    gl_backend_draw_indexed(&gl, 5, 0);
    test_pixels_t pixels = read_target();
    ASSERT_EQ(pixels.height, 240u);

    // Rows read back top down: pixel y (up) is row 239 - y.
    auto pixel = [&](u32 x, u32 y) { return pixels.at(x, 239 - y); };
    const u8 half = srgb_byte(powf(128 / 255.0f, 1.5f));
    struct {
        u32 x, y;
        u8 r, g, b;
    } probes[] = {
        {70, 50, 255, 0, 255},     // lower half of the quad: full coverage
        {70, 110, half, 0, half},  // upper half: coverage 128 -> alpha 0.356
        {10, 50, 0, 0, 0},         // left of the quad
        {70, 20, 0, 0, 0},         // below it
        {70, 140, 0, 0, 0},        // above it
        {70, 200, 0, 0, 0},        // where a y-down projection would have put it
    };
    for (auto& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        const u8* c = pixel(p.x, p.y);
        EXPECT_NEAR(c[0], p.r, 1);
        EXPECT_NEAR(c[1], p.g, 1);
        EXPECT_NEAR(c[2], p.b, 1);
    }

    // A scissor through the seam keeps the draw inside its rectangle (y down from the top).
    gl_backend_clear(&gl, black);
    gl_backend_set_scissor(&gl, 0, 0, 70, 240);
    gl_backend_draw_indexed(&gl, 5, 0);
    pixels = read_target();
    EXPECT_EQ(pixel(60, 50)[0], 255);
    EXPECT_EQ(pixel(80, 50)[0], 0);

    gl_backend_buffer_release(vertices);
    gl_backend_buffer_release(indices);
    gl_backend_buffer_release(constants);
    atlas.view->Release();
    atlas.texture->Release();
    gl_pipeline_release(&text);
}
