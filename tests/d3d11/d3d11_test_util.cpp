/*
 * Gives the Direct3D 11 tests a captured log, an offscreen target to draw into, a way to read its
 * pixels on the CPU, and a fixture that ties a window to the renderer state. The fixture starts
 * capture first, so each test begins with an empty log. Creation and readback report failure
 * through empty results, which callers have to check.
 */
#include <string.h>

#include "base/log.h"
#include "gl/d3d11/d3d11.h"
#include "tests/d3d11/d3d11_test_util.h"
#include "tests/d3d11/test_window.h"

std::string test_log;

static void test_log_echo(const u8* message, u64 length)
{
    test_log.append((const char*)message, length);
}

void test_log_capture()
{
    test_log.clear();
    log_set_echo(test_log_echo);
}

test_target_t test_target_create(ID3D11Device1* device, u32 width, u32 height)
{
    test_target_t target = {};
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    // Typeless storage lets the sRGB view below interpret the same texels, so colors are encoded
    // as they are written.
    desc.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &target.texture))) return {};
    D3D11_RENDER_TARGET_VIEW_DESC view = {};
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (FAILED(device->CreateRenderTargetView(target.texture, &view, &target.view))) {
        // Returning an empty target drops the pointer, so the texture must be released here.
        target.texture->Release();
        return {};
    }
    return target;
}

void test_target_release(test_target_t* target)
{
    if (target->view) target->view->Release();
    if (target->texture) target->texture->Release();
    *target = {};
}

test_pixels_t test_read_pixels(ID3D11Device1* device, ID3D11DeviceContext1* context,
                               ID3D11Texture2D* texture)
{
    test_pixels_t result = {};
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    // The CPU cannot map the default-usage texture, so a staging copy is read; staging textures
    // allow no bind flags.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &staging))) return result;
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        result.width = desc.Width;
        result.height = desc.Height;
        result.rgba.resize((size_t)desc.Width * desc.Height * 4);
        // RowPitch may be larger than width * 4, so rows are copied singly into a tightly packed
        // result.
        for (u32 y = 0; y < desc.Height; y++)
            memcpy(&result.rgba[(size_t)y * desc.Width * 4],
                   (const u8*)mapped.pData + (size_t)y * mapped.RowPitch, desc.Width * 4);
        context->Unmap(staging, 0);
    }
    staging->Release();
    return result;
}

std::string test_error_message(error_id id) { return error_messages[id].text; }

void RendererTest::SetUp()
{
    test_log_capture();
    ASSERT_TRUE(test_window_open(&window, width, height));
    // Zeroing comes before the window is set, or it would erase the pointer.
    memset(&gl, 0, sizeof gl);
    gl.window = &window;
}

void RendererTest::TearDown()
{
    // The renderer state points at the window, so it is shut down before the window closes.
    gl_shutdown(&gl, &error);
    test_window_close(&window);
}
