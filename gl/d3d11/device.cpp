// Device, swap chain, pipeline states, samplers, frame buffer and shutdown.
#include "gl/d3d11/d3d11.h"
#include "gl/d3d11/d3d11_private.h"
#include "gl/backend.h"
#include "gl/batch.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/os.h"

// Unbinds the three pipeline states; the context's binding is their only reference, so this
// frees them.
static void gl_unbind_states(ID3D11DeviceContext1* context)
{
    // A null blend state restores the default, which is no blending; the mask keeps every sample
    // enabled.
    context->OMSetBlendState(nullptr, nullptr, 0xffffffff);
    context->RSSetState(nullptr);
    context->OMSetDepthStencilState(nullptr, 0);
}

// Serves both the failure path of gl_initialize and gl_shutdown. Null fields are skipped, so it
// also works when only some of the samplers were made.
static void gl_release_samplers(gl_platform_t* p)
{
    gl_release(&p->sampler_point);
    gl_release(&p->sampler_linear);
    gl_release(&p->sampler_anisotropic_4);
    gl_release(&p->sampler_anisotropic_8);
    gl_release(&p->sampler_anisotropic_16);
}

// Both attempts of gl_initialize, hardware and WARP, come through here, so a simulated loss holds
// off either kind until create_fail_until has passed. A zero there means the switch has not fired,
// and the clock is not read.
static HRESULT gl_create_device(D3D_DRIVER_TYPE driver, ID3D11Device** device,
                                ID3D11DeviceContext** context)
{
    if (gl_device_fault.create_fail_until && os_performance_counter() < gl_device_fault.create_fail_until)
        return DXGI_ERROR_DEVICE_REMOVED;
    // Only level 11_1 is listed, so hardware without it fails here and gl_initialize goes on to
    // WARP.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1};
    return D3D11CreateDevice(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 1,
                             D3D11_SDK_VERSION, device, nullptr, context);
}

void gl_initialize(window_t* window, u32 options, i32* error)
{
    // These locals each own one reference for the length of the call. They start null so that the
    // releases at the end work from whichever step the pass was left.
    ID3D11Device* base_device = nullptr;
    ID3D11DeviceContext* base_context = nullptr;
    IDXGIDevice1* dxgi_device = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory2* factory = nullptr;
    ID3D11BlendState* blend_state = nullptr;
    ID3D11RasterizerState1* rasterizer_state = nullptr;
    ID3D11DepthStencilState* depth_stencil_state = nullptr;
    // Remembers whether the code was already set on entry. The clean-up below runs only for a
    // failure of this call, so entering with an old error does not tear down objects the window
    // already holds.
    i32 start = *error;

    // One pass; every failure leaves it at once.
    do {
        if (*error) break;
        if (!window) {
            error_report(error, error_gl_initialize_window_null);
            break;
        }
        gl_platform_t* p = &window->gl;

        if (FAILED(gl_create_device(D3D_DRIVER_TYPE_HARDWARE, &base_device, &base_context))) {
            // A warning is logged without setting the code, so the pass carries on with the WARP
            // device if that can be made.
            error_report(error, error_warning_hardware_device);
            if (FAILED(gl_create_device(D3D_DRIVER_TYPE_WARP, &base_device, &base_context))) {
                error_report(error, error_gl_initialize_warp_failed);
                break;
            }
        }
        // QueryInterface adds a reference of its own: the window keeps this one, and the base
        // pointer is still released at the end.
        if (FAILED(base_device->QueryInterface(__uuidof(ID3D11Device1), (void**)&p->device))) {
            p->device = nullptr;
            error_report(error, error_gl_initialize_query_device1);
            break;
        }
        if (FAILED(base_context->QueryInterface(__uuidof(ID3D11DeviceContext1),
                                                (void**)&p->context))) {
            p->context = nullptr;
            error_report(error, error_gl_initialize_query_context1);
            break;
        }
        // Walks from the device to its adapter and on to the factory behind it. The swap chain has
        // to come from the factory that this device belongs to, not from a newly made one.
        if (FAILED(p->device->QueryInterface(__uuidof(IDXGIDevice1), (void**)&dxgi_device))) {
            dxgi_device = nullptr;
            error_report(error, error_gl_initialize_query_dxgi_device1);
            break;
        }
        if (FAILED(dxgi_device->GetAdapter(&adapter))) {
            adapter = nullptr;
            error_report(error, error_gl_initialize_get_adapter);
            break;
        }
        if (FAILED(adapter->GetParent(__uuidof(IDXGIFactory2), (void**)&factory))) {
            factory = nullptr;
            error_report(error, error_gl_initialize_get_parent);
            break;
        }

        DXGI_SWAP_CHAIN_DESC1 swap = {};
        swap.Width = 0;  // DXGI takes the window's client size
        swap.Height = 0;
        swap.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        swap.Stereo = FALSE;
        swap.SampleDesc.Count = 1;
        swap.SampleDesc.Quality = 0;
        swap.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        // The flip model needs at least two buffers and takes neither multisampling nor an sRGB
        // buffer format. That is why the format above is plain UNORM and the sRGB encoding is left
        // to the view made in gl_resize_frame_buffer.
        swap.BufferCount = 2;
        // Without scaling, the picture is not stretched while the window and the buffers differ in
        // size.
        swap.Scaling = DXGI_SCALING_NONE;
        swap.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        swap.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        swap.Flags = 0;
        if (FAILED(factory->CreateSwapChainForHwnd(p->device, (HWND)window->handle, &swap,
                                                   nullptr, nullptr, &p->swap_chain))) {
            p->swap_chain = nullptr;
            error_report(error, error_gl_initialize_create_swap_chain);
            break;
        }
        // The window's own borderless mode is its only fullscreen; DXGI keeps off Alt+Enter.
        if (FAILED(factory->MakeWindowAssociation((HWND)window->handle, DXGI_MWA_NO_ALT_ENTER)))
            error_report(error, error_warning_make_window_association);

        if (options & gl_flag_alpha_blend) {
            D3D11_BLEND_DESC blend = {};
            blend.AlphaToCoverageEnable = FALSE;
            blend.IndependentBlendEnable = FALSE;
            blend.RenderTarget[0].BlendEnable = TRUE;
            // Result = source * alpha + destination * (1 - alpha). A source of 0.8 with alpha 0.25
            // over 0.4 gives 0.2 + 0.3 = 0.5. The alpha channel uses the same factors: 0.25 over
            // 1.0 gives 0.0625 + 0.75 = 0.8125.
            blend.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
            blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
            blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
            blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
            blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
            blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
            blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
            if (FAILED(p->device->CreateBlendState(&blend, &blend_state))) {
                blend_state = nullptr;
                error_report(error, error_gl_initialize_create_blend_state);
                break;
            }
            // The context takes its own reference, so the state outlives the local one released at
            // the end and lasts until gl_unbind_states. Without the flag nothing is bound and the
            // default, no blending, stays.
            p->context->OMSetBlendState(blend_state, nullptr, 0xffffffff);
        }

        D3D11_RASTERIZER_DESC1 rasterizer = {};
        rasterizer.FillMode = D3D11_FILL_SOLID;
        rasterizer.CullMode = (options & gl_flag_cull_back) ? D3D11_CULL_BACK : D3D11_CULL_NONE;
        // Clockwise triangles, as seen on the screen, are the front faces, so gl_flag_cull_back
        // drops the counter-clockwise ones.
        rasterizer.FrontCounterClockwise = FALSE;
        rasterizer.DepthBias = 0;
        rasterizer.DepthBiasClamp = 0.0f;
        rasterizer.SlopeScaledDepthBias = 0.0f;
        // The cull flag also decides depth clipping. Without it, geometry beyond the near or far
        // plane is not cut away; its depth is clamped to the viewport's range instead.
        rasterizer.DepthClipEnable = (options & gl_flag_cull_back) ? TRUE : FALSE;
        rasterizer.ScissorEnable = TRUE;  // the frame's scissor command always sets a rectangle
        rasterizer.MultisampleEnable = FALSE;
        rasterizer.AntialiasedLineEnable = FALSE;
        rasterizer.ForcedSampleCount = 0;
        if (FAILED(p->device->CreateRasterizerState1(&rasterizer, &rasterizer_state))) {
            rasterizer_state = nullptr;
            error_report(error, error_gl_initialize_create_rasterizer_state);
            break;
        }
        p->context->RSSetState(rasterizer_state);

        // Left zeroed, the description turns both the depth and the stencil test off. The state is
        // created and bound either way, so the steps after it need no second case.
        D3D11_DEPTH_STENCIL_DESC depth = {};
        if (options & gl_flag_depth_test) {
            depth.DepthEnable = TRUE;
            depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
            depth.DepthFunc = D3D11_COMPARISON_LESS;
        }
        if (FAILED(p->device->CreateDepthStencilState(&depth, &depth_stencil_state))) {
            depth_stencil_state = nullptr;
            error_report(error, error_gl_initialize_create_depth_stencil_state);
            break;
        }
        p->context->OMSetDepthStencilState(depth_stencil_state, 0);

        // Pairs each sampler's settings with the field that will own it and the code to report.
        // The two plain filters ignore the anisotropy value, hence their 0.
        struct {
            D3D11_FILTER filter;
            u32 max_anisotropy;
            ID3D11SamplerState** field;
            error_id failure;
        } samplers[] = {
            {D3D11_FILTER_MIN_MAG_MIP_POINT, 0, &p->sampler_point, error_gl_initialize_sampler_point},
            {D3D11_FILTER_MIN_MAG_MIP_LINEAR, 0, &p->sampler_linear, error_gl_initialize_sampler_linear},
            {D3D11_FILTER_ANISOTROPIC, 4, &p->sampler_anisotropic_4, error_gl_initialize_sampler_anisotropic_4},
            {D3D11_FILTER_ANISOTROPIC, 8, &p->sampler_anisotropic_8, error_gl_initialize_sampler_anisotropic_8},
            {D3D11_FILTER_ANISOTROPIC, 16, &p->sampler_anisotropic_16, error_gl_initialize_sampler_anisotropic_16},
        };
        for (auto& s : samplers) {
            D3D11_SAMPLER_DESC desc = {};
            desc.Filter = s.filter;
            // Coordinates outside 0 to 1 take the edge texel instead of repeating the texture from
            // its other side.
            desc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
            desc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
            desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
            desc.MipLODBias = 0.0f;
            desc.MaxAnisotropy = s.max_anisotropy;
            desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
            desc.MinLOD = 0.0f;
            desc.MaxLOD = D3D11_FLOAT32_MAX;
            if (FAILED(p->device->CreateSamplerState(&desc, s.field))) {
                *s.field = nullptr;
                error_report(error, s.failure);
                // Leaves only this loop, not the pass around it. That is enough because the
                // samplers are the last step; a step added after the loop would have to check the
                // code first.
                break;
            }
        }
    } while (0);

    // A failure leaves no Direct3D object behind in the window.
    if (start == 0 && *error != 0 && window) {
        gl_platform_t* p = &window->gl;
        // The states must be unbound while the context is still held. Their local references go
        // further down, and only then are the states freed.
        if (p->context) gl_unbind_states(p->context);
        gl_release_samplers(p);
        gl_release(&p->swap_chain);
        gl_release(&p->context);
        gl_release(&p->device);
    }

    // Reached on success and failure alike. The window's interfaces and the bound states hold
    // references of their own, so these calls give up only this function's share.
    gl_release(&base_device);
    gl_release(&base_context);
    gl_release(&dxgi_device);
    gl_release(&adapter);
    gl_release(&factory);
    gl_release(&blend_state);
    gl_release(&rasterizer_state);
    gl_release(&depth_stencil_state);
    log_flush(DATA_LITERAL("log.txt"));
}

static void gl_release_views(gl_platform_t* p)
{
    gl_release(&p->render_target_view);
    gl_release(&p->depth_stencil_view);
}

void gl_resize_frame_buffer(gl_t* gl, i32* error)
{
    gl_platform_t* p = gl_platform(gl);
    ID3D11Texture2D* back_buffer = nullptr;
    ID3D11Texture2D* depth_texture = nullptr;

    do {
        if (*error) break;
        if (gl->in_frame) {
            error_report(error, error_gl_resize_frame_buffer_in_frame);
            break;
        }
        // The frame start bound both views; a binding keeps the back buffer referenced, and
        // ResizeBuffers refuses while anything still refers to it.
        if (p->context) p->context->OMSetRenderTargets(0, nullptr, nullptr);
        // The old views refer to the old buffers, so they must go before the resize, not after it.
        gl_release_views(p);

        // The zeros and the unknown format mean: keep the buffer count and format, and take the
        // client area's size. A missing swap chain becomes E_POINTER, so it follows the same
        // failure path, without being noted as a device failure.
        HRESULT resized = p->swap_chain ? p->swap_chain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0)
                                        : E_POINTER;
        if (FAILED(resized)) {
            // A device lost meanwhile shows first here when the window changed.
            if (p->swap_chain) gl_note_failure(gl, resized);
            error_report(error, error_gl_resize_frame_buffer_resize_buffers);
            break;
        }
        if (FAILED(p->swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&back_buffer))) {
            back_buffer = nullptr;
            error_report(error, error_gl_resize_frame_buffer_get_buffer);
            break;
        }

        // The buffers are plain UNORM; the view encodes linear shader output to sRGB on write.
        D3D11_RENDER_TARGET_VIEW_DESC view = {};
        view.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
        view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipSlice = 0;
        if (FAILED(p->device->CreateRenderTargetView(back_buffer, &view, &p->render_target_view))) {
            p->render_target_view = nullptr;
            error_report(error, error_gl_resize_frame_buffer_create_render_target_view);
            break;
        }
        // The probe may clear the back buffer through the new view, so it runs here, before a
        // frame has drawn anything into it.
        gl_read_back_probe(gl, back_buffer);

        // Starting from the back buffer's description gives the depth texture the same size and
        // sample count, which Direct3D requires of views bound together. Only the format and the
        // bind flags change.
        D3D11_TEXTURE2D_DESC desc;
        back_buffer->GetDesc(&desc);
        desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (FAILED(p->device->CreateTexture2D(&desc, nullptr, &depth_texture))) {
            depth_texture = nullptr;
            error_report(error, error_gl_resize_frame_buffer_create_texture);
            break;
        }
        if (FAILED(p->device->CreateDepthStencilView(depth_texture, nullptr,
                                                     &p->depth_stencil_view))) {
            p->depth_stencil_view = nullptr;
            error_report(error, error_gl_resize_frame_buffer_create_depth_stencil_view);
            break;
        }
    } while (0);

    // Each view keeps its own reference to its texture. A back-buffer reference left over here
    // would make the next ResizeBuffers fail.
    gl_release(&back_buffer);
    gl_release(&depth_texture);
    // Also covers an error already set on entry and a render-target view whose depth partner
    // failed, so a half-made pair is not kept.
    if (*error) gl_release_views(p);
}

// Binds the pair of views for the coming frame. This has to be repeated for each frame, because a
// flip-model Present unbinds the back buffer. If either view is missing, the error is stored and
// the bindings stay untouched.
void gl_platform_frame_start(gl_t* gl, i32* error)
{
    if (*error) return;
    gl_platform_t* p = gl_platform(gl);
    if (!p->render_target_view) {
        error_report(error, error_gl_platform_frame_start_no_render_target);
        return;
    }
    if (!p->depth_stencil_view) {
        error_report(error, error_gl_platform_frame_start_no_depth_stencil);
        return;
    }
    ID3D11RenderTargetView* views[] = {p->render_target_view};
    p->context->OMSetRenderTargets(1, views, p->depth_stencil_view);
}

// Starts zeroed, which leaves the switch off: gl_create_device sees no deadline.
gl_device_fault_t gl_device_fault;

// Whether this Present is the one the test switch turns into a lost device.
static bool gl_device_fault_present(void)
{
    gl_device_fault_t* f = &gl_device_fault;
    // Counted before the comparison, so the first Present is number 1.
    ++f->presents;
    if (f->fired || f->presents != f->present_lost_at) return false;
    f->fired = 1;
    // Converts milliseconds to counter ticks: 300 ms at 10,000,000 ticks per second adds
    // 3,000,000. Dividing last keeps short times from being rounded away.
    f->create_fail_until =
        os_performance_counter() + (u64)f->create_fail_ms * os_performance_frequency() / 1000;
    return true;
}

// Takes the reason from the result when that names a loss itself, and otherwise asks the device,
// since a different error can be the first sign of one. With no device to ask, the reason stays
// S_OK and the answer is false.
bool gl_note_device_lost(gl_t* gl, HRESULT result)
{
    gl_platform_t* p = gl_platform(gl);
    HRESULT reason = S_OK;
    if (result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET ||
        result == DXGI_ERROR_DEVICE_HUNG)
        reason = result;
    else if (p->device)
        reason = p->device->GetDeviceRemovedReason();
    if (SUCCEEDED(reason)) return false;
    // The first reason is kept when later calls fail too. A failed HRESULT has its top bit set, so
    // the stored value is non-zero and serves as the flag as well.
    if (!gl->device_lost) gl->device_lost = (u32)reason;
    return true;
}

void gl_note_failure(gl_t* gl, HRESULT result)
{
    if (!gl_note_device_lost(gl, result)) gl->frame_failed = 1;
}

void gl_present(gl_t* gl)
{
    gl_platform_t* p = gl_platform(gl);
    // While a loss is pending, calls return before the test switch is asked, so they do not add to
    // its count of Presents.
    if (!p->swap_chain || gl->device_lost) return;
    HRESULT result = gl_device_fault_present() ? DXGI_ERROR_DEVICE_REMOVED : p->swap_chain->Present(1, 0);
    // DXGI_STATUS_OCCLUDED and the other status codes are successes: the frame is simply not seen.
    if (FAILED(result)) gl_note_failure(gl, result);
}

// Unmapping goes through the context, so gl_shutdown must call this before it releases the
// context.
static void gl_release_buffer(gl_t* gl, gl_buffer_t* buffer)
{
    if (!buffer->buffer) return;
    if (buffer->mapped) {
        gl_backend_buffer_unmap(gl, buffer->buffer);
        buffer->mapped = 0;
    }
    gl_release(&buffer->buffer);
}

// Releasing nulls both fields, so a texture reached twice, through two batches or through a batch
// and gl_default_font_texture, is released only once.
static void gl_release_texture(gl_texture_t* texture)
{
    gl_release(&texture->texture);
    gl_release(&texture->view);
}

void gl_shutdown(gl_t* gl, i32* error)
{
    if (!gl || !gl->window) return;
    gl_platform_t* p = gl_platform(gl);
    // Comes first because a capture that is still mapped needs the context to be unmapped.
    gl_read_back_release(gl);

    for (u32 i = 0; i < gl->batch_count && i < gl_max_batches; i++) {
        gl_batch_t* batch = &gl->batches[i];
        gl_release_buffer(gl, &batch->vertex_buffer);
        gl_release_buffer(gl, &batch->index_buffer);
        gl_release_buffer(gl, &batch->constant_buffer);
        if (batch->texture) gl_release_texture(batch->texture);
    }
    // The atlas texture may exist without a text batch pointing at it (a creation that failed
    // after the upload).
    gl_release_texture(&gl_default_font_texture);
    // Goes by each slot's valid flag rather than batch_count, so a pipeline is found whether or
    // not a batch was made with it.
    for (u32 i = 0; i < gl_max_batches; i++) {
        if (gl->pipelines[i].valid) gl_pipeline_release(&gl->pipelines[i]);
    }

    if (p->context) {
        p->context->OMSetRenderTargets(0, nullptr, nullptr);
        gl_unbind_states(p->context);
        // Unbinding alone leaves the shaders, buffers and samplers of the last frame bound
        // until the context goes; drop those references too, and let the driver finish.
        p->context->ClearState();
        p->context->Flush();
    }
    // What was made from the device goes before the context and the device. On a second call the
    // context is already null, so the unbinding above is skipped and these releases find nothing.
    gl_release_samplers(p);
    gl_release(&p->depth_stencil_view);
    gl_release(&p->render_target_view);
    gl_release(&p->swap_chain);
    gl_release(&p->context);
    gl_release(&p->device);
}
