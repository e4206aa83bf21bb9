// Reading the frame back for pictures of the screen.
#include "gl/d3d11/d3d11.h"
#include "gl/d3d11/d3d11_private.h"
#include <math.h>

// -1 until the first capture tells; then 1 when read-back values are linear (encode them), else 0.
static i32 gl_read_back_encodes = -1;

// The capture in flight, and the probe pixel until the first capture reads it.
struct gl_capture_t {
    ID3D11Texture2D* frame;
    ID3D11Texture2D* probe;
    u32 mapped;
    gl_frame_pixels_t pixels;  // while mapped
};
static gl_capture_t gl_capture;

static ID3D11Texture2D* gl_staging_copy(ID3D11Device1* device, const D3D11_TEXTURE2D_DESC& of,
                                        u32 width, u32 height)
{
    D3D11_TEXTURE2D_DESC desc = of;
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* texture = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture))) return nullptr;
    return texture;
}

void gl_read_back_probe(gl_t* gl, ID3D11Texture2D* back)
{
    gl_platform_t* p = gl_platform(gl);
    if (gl_read_back_encodes >= 0 || gl_capture.probe || !p->render_target_view) return;
    D3D11_TEXTURE2D_DESC desc;
    back->GetDesc(&desc);
    gl_capture.probe = gl_staging_copy(p->device, desc, 1, 1);
    if (!gl_capture.probe) return;
    // Linear grey 0.5 through the sRGB view: a driver that stores what the view encodes reads
    // 188, one that stores the linear value reads 128. The next frame clears the buffer.
    static const f32 grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    p->context->ClearRenderTargetView(p->render_target_view, grey);
    D3D11_BOX box = {0, 0, 0, 1, 1, 1};
    p->context->CopySubresourceRegion(gl_capture.probe, 0, 0, 0, 0, back, 0, &box);
}

void gl_read_back_release(gl_t* gl)
{
    gl_frame_capture_release(gl);
    gl_release(&gl_capture.probe);
}

u32 gl_frame_capture(gl_t* gl)
{
    gl_platform_t* p = gl_platform(gl);
    if (gl_capture.frame || !p->swap_chain || !p->render_target_view) return 0;
    ID3D11Texture2D* back = nullptr;
    if (FAILED(p->swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&back))) return 0;
    D3D11_TEXTURE2D_DESC desc;
    back->GetDesc(&desc);
    if (desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM || desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB)
        gl_capture.frame = gl_staging_copy(p->device, desc, desc.Width, desc.Height);
    if (gl_capture.frame) p->context->CopyResource(gl_capture.frame, back);
    gl_release(&back);
    return gl_capture.frame ? 1 : 0;
}

void gl_frame_capture_release(gl_t* gl)
{
    gl_platform_t* p = gl_platform(gl);
    if (gl_capture.mapped && p->context) p->context->Unmap(gl_capture.frame, 0);
    gl_capture.mapped = 0;
    gl_release(&gl_capture.frame);
}

// Maps `texture` for reading: 1, 0 while the device still works on it (unless `wait`), or -1.
static i32 gl_capture_map_texture(gl_t* gl, ID3D11Texture2D* texture, u32 wait,
                                  D3D11_MAPPED_SUBRESOURCE* mapped)
{
    gl_platform_t* p = gl_platform(gl);
    HRESULT result = p->context->Map(texture, 0, D3D11_MAP_READ, wait ? 0 : D3D11_MAP_FLAG_DO_NOT_WAIT, mapped);
    if (result == DXGI_ERROR_WAS_STILL_DRAWING) return 0;
    if (FAILED(result)) {
        // Only a lost device is news for the frame loop; a picture that fails is the caller's.
        gl_note_device_lost(gl, result);
        return -1;
    }
    return 1;
}

i32 gl_frame_capture_map(gl_t* gl, u32 wait, gl_frame_pixels_t* pixels)
{
    if (!gl_capture.frame || !gl_platform(gl)->context) return -1;
    gl_platform_t* p = gl_platform(gl);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (gl_capture.probe) {
        i32 ready = gl_capture_map_texture(gl, gl_capture.probe, wait, &mapped);
        if (ready == 0) return 0;
        if (ready < 0) {
            gl_read_back_release(gl);
            return -1;
        }
        u32 value = ((const u8*)mapped.pData)[0];
        gl_read_back_encodes = value < 158 ? 1 : 0;  // halfway between 128 and 188
        p->context->Unmap(gl_capture.probe, 0);
        gl_release(&gl_capture.probe);
    }
    if (!gl_capture.mapped) {
        i32 ready = gl_capture_map_texture(gl, gl_capture.frame, wait, &mapped);
        if (ready == 0) return 0;
        if (ready < 0) {
            gl_frame_capture_release(gl);
            return -1;
        }
        gl_capture.mapped = 1;
        D3D11_TEXTURE2D_DESC desc;
        gl_capture.frame->GetDesc(&desc);
        gl_frame_pixels_t* kept = &gl_capture.pixels;
        kept->rgba = (const u8*)mapped.pData;
        kept->pitch = mapped.RowPitch;
        kept->width = desc.Width;
        kept->height = desc.Height;
        for (u32 v = 0; v < 256; ++v) {
            f32 c = (f32)v / 255.0f;
            f32 s = c <= 0.0031308f ? c * 12.92f : 1.055f * powf(c, 1.0f / 2.4f) - 0.055f;
            kept->encode[v] = gl_read_back_encodes == 1 ? (u8)(s * 255.0f + 0.5f) : (u8)v;
        }
    }
    *pixels = gl_capture.pixels;
    return 1;
}
