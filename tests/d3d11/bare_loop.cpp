// A bare Direct3D 11 loop of the game's size, beside which the game's memory is measured
// (docs/memory.md): a borderless window over the monitor, a flip-discard swap chain of two
// R8G8B8A8 buffers, and per frame a clear of an sRGB view and Present(1, 0). Nothing of the
// game's own code: what grows here grows in the system's Direct3D and the driver.
// Usage: d3d11_bare_loop.exe SECONDS
#include <windows.h>
#include <d3d11_1.h>
#include <dxgi1_2.h>
#include <stdio.h>
#include <stdlib.h>

static LRESULT CALLBACK bare_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(handle, message, wparam, lparam);
}

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 60.0;
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = bare_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"bare_loop";
    RegisterClassW(&window_class);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HWND window = CreateWindowExW(0, L"bare_loop", L"bare loop", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                  nullptr, nullptr, window_class.hInstance, nullptr);
    if (!window) return 1;

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_1;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &device,
                                 nullptr, &context)))
        return 1;
    IDXGIDevice1* dxgi_device = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory2* factory = nullptr;
    if (FAILED(device->QueryInterface(__uuidof(IDXGIDevice1), (void**)&dxgi_device)) ||
        FAILED(dxgi_device->GetAdapter(&adapter)) ||
        FAILED(adapter->GetParent(__uuidof(IDXGIFactory2), (void**)&factory)))
        return 1;
    DXGI_SWAP_CHAIN_DESC1 swap = {};
    swap.Width = (UINT)width;
    swap.Height = (UINT)height;
    swap.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    swap.SampleDesc.Count = 1;
    swap.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swap.BufferCount = 2;
    swap.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    IDXGISwapChain1* chain = nullptr;
    if (FAILED(factory->CreateSwapChainForHwnd(device, window, &swap, nullptr, nullptr, &chain))) return 1;
    ID3D11Texture2D* buffer = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    D3D11_RENDER_TARGET_VIEW_DESC view_desc = {};
    view_desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    view_desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (FAILED(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&buffer)) ||
        FAILED(device->CreateRenderTargetView(buffer, &view_desc, &view)))
        return 1;
    printf("bare loop %dx%d for %.0f s\n", width, height, seconds);
    fflush(stdout);

    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    unsigned long long frames = 0;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        context->OMSetRenderTargets(1, &view, nullptr);
        context->ClearRenderTargetView(view, black);
        chain->Present(1, 0);
        ++frames;
        QueryPerformanceCounter(&now);
    } while ((double)(now.QuadPart - start.QuadPart) / (double)frequency.QuadPart < seconds);
    printf("%llu frames\n", frames);

    context->ClearState();
    context->Flush();
    view->Release();
    buffer->Release();
    chain->Release();
    factory->Release();
    adapter->Release();
    dxgi_device->Release();
    context->Release();
    device->Release();
    return 0;
}
