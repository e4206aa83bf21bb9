// Reading the frame back for pictures of the screen.
#include "gl/d3d11/d3d11.h"
#include "gl/d3d11/d3d11_private.h"
#include <math.h>

// -1 until the first read tells; then 1 when read-back values are linear (encode them), else 0.
static i32 gl_read_back_encodes = -1;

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

// Clears the back buffer to linear grey 0.5 through the render-target view, reads one pixel and
// puts the frame back from `saved`. A driver that stores what the view encodes reads 188; one
// that stores the linear value and encodes on the way to the screen reads 128.
static i32 gl_read_back_calibrate(gl_platform_t* p, ID3D11Texture2D* back,
                                  const D3D11_TEXTURE2D_DESC& desc, ID3D11Texture2D* saved)
{
    ID3D11Texture2D* pixel = gl_staging_copy(p->device, desc, 1, 1);
    if (!pixel) return -1;
    static const f32 grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};  // encoded by the view: 188
    p->context->ClearRenderTargetView(p->render_target_view, grey);
    D3D11_BOX box = {0, 0, 0, 1, 1, 1};
    p->context->CopySubresourceRegion(pixel, 0, 0, 0, 0, back, 0, &box);
    p->context->CopyResource(back, saved);
    i32 result = -1;
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (SUCCEEDED(p->context->Map(pixel, 0, D3D11_MAP_READ, 0, &mapped))) {
        u32 value = ((const u8*)mapped.pData)[0];
        result = value < 158 ? 1 : 0;  // halfway between 128 and 188
        p->context->Unmap(pixel, 0);
    }
    gl_release(&pixel);
    return result;
}

u32 gl_frame_read_rgb(gl_t* gl, u8* rgb, u64 capacity, u32* width, u32* height)
{
    gl_platform_t* p = gl_platform(gl);
    if (!p->swap_chain || !p->render_target_view) return 0;
    ID3D11Texture2D* back = nullptr;
    if (FAILED(p->swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&back))) return 0;
    D3D11_TEXTURE2D_DESC desc;
    back->GetDesc(&desc);
    u32 ok = 0;
    ID3D11Texture2D* staging = nullptr;
    do {
        if ((u64)desc.Width * desc.Height * 3 > capacity) break;
        if (desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM && desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM_SRGB) break;
        staging = gl_staging_copy(p->device, desc, desc.Width, desc.Height);
        if (!staging) break;
        p->context->CopyResource(staging, back);
        if (gl_read_back_encodes < 0) gl_read_back_encodes = gl_read_back_calibrate(p, back, desc, staging);
        D3D11_MAPPED_SUBRESOURCE mapped;
        if (FAILED(p->context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) break;
        u8 encode[256];
        for (u32 v = 0; v < 256; ++v) {
            f32 c = (f32)v / 255.0f;
            f32 s = c <= 0.0031308f ? c * 12.92f : 1.055f * powf(c, 1.0f / 2.4f) - 0.055f;
            encode[v] = gl_read_back_encodes == 1 ? (u8)(s * 255.0f + 0.5f) : (u8)v;
        }
        for (u32 y = 0; y < desc.Height; ++y) {
            const u8* row = (const u8*)mapped.pData + (u64)y * mapped.RowPitch;
            u8* out = rgb + (u64)y * desc.Width * 3;
            for (u32 x = 0; x < desc.Width; ++x) {
                out[3 * x + 0] = encode[row[4 * x + 0]];
                out[3 * x + 1] = encode[row[4 * x + 1]];
                out[3 * x + 2] = encode[row[4 * x + 2]];
            }
        }
        p->context->Unmap(staging, 0);
        *width = desc.Width;
        *height = desc.Height;
        ok = 1;
    } while (0);
    gl_release(&staging);
    gl_release(&back);
    return ok;
}
