// A bare Direct3D 11 loop of the game's size, beside which the game's memory is measured
// (docs/memory.md): a borderless window over the monitor, a flip-discard swap chain of two
// R8G8B8A8 buffers, and per frame a clear of an sRGB view and Present(1, 0). Nothing of the
// game's own code: what grows here grows in the system's Direct3D and the driver.
//
// With --draw, each frame also does with the device what the idle game's frame does (written
// out again here; none of the game's code is linked): a depth-stencil view bound and cleared
// with the target, viewport and scissor, then the text batch: its 64-byte constant buffer,
// its vertex buffer (5,120,000 bytes of 32-byte vertices) and index buffer (800,000 bytes of
// 32-bit indices), each mapped with WRITE_DISCARD; the input layout and the shaders (compiled
// from source with D3DCompile, as the game does), an A8 texture of the atlas's size and a
// linear sampler bound; a few hundred glyph quads written as 4-vertex strips, each ended by
// the cut index; one indexed strip draw. The untextured batch's buffers (96,000 and 10,000
// bytes) are made too and, as in the idle game, never mapped.
//
// Two halves of --draw tell the maps' part from the draws': --maps-only maps and fills the
// three buffers each frame as --draw does but draws nothing; --draws-only fills them once at
// the start and then each frame binds and draws as --draw does, with no Map; --constants-only
// is --maps-only without the vertex and index buffers' maps (only the 64-byte constant buffer's).
//
// The loop prints the frames drawn so far once a minute, for a growth per frame.
// Usage: d3d11_bare_loop.exe SECONDS [--draw | --maps-only | --draws-only | --constants-only]
#include <windows.h>
#include <d3d11_1.h>
#include <d3dcompiler.h>
#include <dxgi1_2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static LRESULT CALLBACK bare_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(handle, message, wparam, lparam);
}

// The text pipeline's shaders, as the game writes them.
static const char vertex_source[] =
    "cbuffer constants : register(b0) { row_major float4x4 projection; };\n"
    "struct input_t { float4 position : POSITION; float4 color : COLOR; float2 uv : UV; };\n"
    "struct output_t { float4 position : SV_POSITION; float4 color : COLOR; float2 uv : UV; };\n"
    "output_t main(input_t input)\n"
    "{\n"
    "    output_t output;\n"
    "    output.position = mul(input.position, projection);\n"
    "    output.color = input.color;\n"
    "    output.uv = input.uv;\n"
    "    return output;\n"
    "}\n";
static const char pixel_source[] =
    "Texture2D albedo : register(t0);\n"
    "SamplerState albedo_sampler : register(s0);\n"
    "struct input_t { float4 position : SV_POSITION; float4 color : COLOR; float2 uv : UV; };\n"
    "float4 main(input_t input) : SV_TARGET\n"
    "{\n"
    "    float alpha = albedo.Sample(albedo_sampler, input.uv).a;\n"
    "    return float4(input.color.rgb, input.color.a * pow(alpha, 1.5));\n"
    "}\n";

// The sizes of the game's two batches (1,000 strips of 1,000 vertices untextured; 40,000
// bytes of text), and of its atlas at 24 pixels.
static const UINT text_vertex_bytes = 160000 * 32, text_index_bytes = 200000 * 4;
static const UINT shape_vertex_bytes = 4000 * 24, shape_index_bytes = 5000 * 2;
static const UINT atlas_width = 1024, atlas_height = 512;
static const UINT glyphs = 320;  // 32 words of about ten letters

struct drawing_t {
    ID3D11Texture2D* depth_texture;
    ID3D11DepthStencilView* depth_view;
    ID3D11BlendState* blend;
    ID3D11RasterizerState* rasterizer;
    ID3D11DepthStencilState* depth_state;
    ID3D11SamplerState* sampler;
    ID3D11Texture2D* atlas;
    ID3D11ShaderResourceView* atlas_view;
    ID3D11VertexShader* vertex_shader;
    ID3D11PixelShader* pixel_shader;
    ID3D11InputLayout* layout;
    ID3D11Buffer* vertices;
    ID3D11Buffer* indices;
    ID3D11Buffer* constants;
    ID3D11Buffer* shape_vertices;
    ID3D11Buffer* shape_indices;
};

template <typename T>
static void release(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

static ID3DBlob* compile(const char* source, size_t length, const char* target)
{
    ID3DBlob* code = nullptr;
    ID3DBlob* text = nullptr;
    HRESULT result = D3DCompile(source, length, nullptr, nullptr, nullptr, "main", target, 0, 0, &code, &text);
    if (FAILED(result) && text) fprintf(stderr, "%s\n", (const char*)text->GetBufferPointer());
    release(text);
    return SUCCEEDED(result) ? code : nullptr;
}

static bool dynamic_buffer(ID3D11Device* device, UINT bytes, UINT bind, ID3D11Buffer** out)
{
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    return SUCCEEDED(device->CreateBuffer(&desc, nullptr, out));
}

// Everything the drawing frame binds, made once as the game makes it at its start.
static bool drawing_create(ID3D11Device* device, ID3D11Texture2D* back_buffer, drawing_t* d)
{
    D3D11_TEXTURE2D_DESC depth = {};
    back_buffer->GetDesc(&depth);
    depth.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depth.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (FAILED(device->CreateTexture2D(&depth, nullptr, &d->depth_texture)) ||
        FAILED(device->CreateDepthStencilView(d->depth_texture, nullptr, &d->depth_view)))
        return false;

    D3D11_BLEND_DESC blend = {};
    blend.RenderTarget[0].BlendEnable = TRUE;
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
    blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
    blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    D3D11_RASTERIZER_DESC rasterizer = {};
    rasterizer.FillMode = D3D11_FILL_SOLID;
    rasterizer.CullMode = D3D11_CULL_NONE;
    rasterizer.ScissorEnable = TRUE;
    D3D11_DEPTH_STENCIL_DESC depth_state = {};
    D3D11_SAMPLER_DESC sampler = {};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    if (FAILED(device->CreateBlendState(&blend, &d->blend)) ||
        FAILED(device->CreateRasterizerState(&rasterizer, &d->rasterizer)) ||
        FAILED(device->CreateDepthStencilState(&depth_state, &d->depth_state)) ||
        FAILED(device->CreateSamplerState(&sampler, &d->sampler)))
        return false;

    // An immutable A8 atlas: a grid of soft squares, so that the glyphs sample something.
    static unsigned char pixels[atlas_width * atlas_height];
    for (UINT y = 0; y < atlas_height; y++)
        for (UINT x = 0; x < atlas_width; x++) pixels[y * atlas_width + x] = (x % 24 < 16 && y % 32 < 20) ? 255 : 0;
    D3D11_TEXTURE2D_DESC atlas = {};
    atlas.Width = atlas_width;
    atlas.Height = atlas_height;
    atlas.MipLevels = 1;
    atlas.ArraySize = 1;
    atlas.Format = DXGI_FORMAT_A8_UNORM;
    atlas.SampleDesc.Count = 1;
    atlas.Usage = D3D11_USAGE_IMMUTABLE;
    atlas.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA data = {pixels, atlas_width, 0};
    if (FAILED(device->CreateTexture2D(&atlas, &data, &d->atlas)) ||
        FAILED(device->CreateShaderResourceView(d->atlas, nullptr, &d->atlas_view)))
        return false;

    ID3DBlob* vertex_code = compile(vertex_source, sizeof(vertex_source) - 1, "vs_5_0");
    ID3DBlob* pixel_code = compile(pixel_source, sizeof(pixel_source) - 1, "ps_5_0");
    const D3D11_INPUT_ELEMENT_DESC elements[3] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"UV", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    bool made = vertex_code && pixel_code &&
                SUCCEEDED(device->CreateVertexShader(vertex_code->GetBufferPointer(), vertex_code->GetBufferSize(),
                                                     nullptr, &d->vertex_shader)) &&
                SUCCEEDED(device->CreatePixelShader(pixel_code->GetBufferPointer(), pixel_code->GetBufferSize(),
                                                    nullptr, &d->pixel_shader)) &&
                SUCCEEDED(device->CreateInputLayout(elements, 3, vertex_code->GetBufferPointer(),
                                                    vertex_code->GetBufferSize(), &d->layout));
    release(vertex_code);
    release(pixel_code);
    return made && dynamic_buffer(device, shape_vertex_bytes, D3D11_BIND_VERTEX_BUFFER, &d->shape_vertices) &&
           dynamic_buffer(device, shape_index_bytes, D3D11_BIND_INDEX_BUFFER, &d->shape_indices) &&
           dynamic_buffer(device, text_vertex_bytes, D3D11_BIND_VERTEX_BUFFER, &d->vertices) &&
           dynamic_buffer(device, text_index_bytes, D3D11_BIND_INDEX_BUFFER, &d->indices) &&
           dynamic_buffer(device, 64, D3D11_BIND_CONSTANT_BUFFER, &d->constants);
}

static void drawing_release(drawing_t* d)
{
    release(d->depth_view);
    release(d->depth_texture);
    release(d->blend);
    release(d->rasterizer);
    release(d->depth_state);
    release(d->sampler);
    release(d->atlas_view);
    release(d->atlas);
    release(d->vertex_shader);
    release(d->pixel_shader);
    release(d->layout);
    release(d->vertices);
    release(d->indices);
    release(d->constants);
    release(d->shape_vertices);
    release(d->shape_indices);
}

// The atlas and its sampler, bound as the game binds them for each text batch.
static void drawing_bind_atlas(ID3D11DeviceContext* context, const drawing_t* d)
{
    context->PSSetShaderResources(0, 1, &d->atlas_view);
    context->PSSetSamplers(0, 1, &d->sampler);
}

// Maps the vertex and index buffers with WRITE_DISCARD, binds the atlas (between the maps and
// the writes, in the game's order) and writes the frame's glyph quads.
static bool drawing_fill(ID3D11DeviceContext* context, const drawing_t* d, unsigned long long frame)
{
    D3D11_MAPPED_SUBRESOURCE vertex_map = {}, index_map = {};
    if (FAILED(context->Map(d->vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &vertex_map))) return false;
    if (FAILED(context->Map(d->indices, 0, D3D11_MAP_WRITE_DISCARD, 0, &index_map))) {
        context->Unmap(d->vertices, 0);
        return false;
    }
    drawing_bind_atlas(context, d);
    float* vertex = (float*)vertex_map.pData;
    UINT* index = (UINT*)index_map.pData;
    for (UINT g = 0; g < glyphs; g++) {
        // 32 words of ten 14 x 20 glyphs, drifting a little from frame to frame.
        float x = 100.0f + (float)((g / 10) % 8) * 220.0f + (float)(g % 10) * 15.0f + (float)(frame % 120) * 0.25f;
        float y = 100.0f + (float)((g / 10) / 8) * 200.0f;
        float u = (float)((g * 24) % atlas_width) / atlas_width;
        float v = (float)((g / 42) * 32 % atlas_height) / atlas_height;
        for (UINT corner = 0; corner < 4; corner++) {
            float cx = (corner & 1) ? 14.0f : 0.0f, cy = (corner & 2) ? 20.0f : 0.0f;
            float vertex_data[8] = {x + cx, y + cy, 1.0f, 1.0f, 1.0f, 0.8f,
                                    u + cx / atlas_width, v + (20.0f - cy) / atlas_height};
            memcpy(vertex, vertex_data, sizeof(vertex_data));
            vertex += 8;
            *index++ = g * 4 + corner;
        }
        *index++ = 0xffffffffu;
    }
    context->Unmap(d->vertices, 0);
    context->Unmap(d->indices, 0);
    return true;
}

enum { draw_none, draw_all, draw_maps_only, draw_draws_only, draw_constants_only };

// One frame's drawing in the game's order: the views, viewport, scissor, both clears, then the
// text batch (with the maps, the draw or both, as `mode` says). False when a Map fails.
static bool drawing_frame(ID3D11DeviceContext* context, ID3D11RenderTargetView* view, const drawing_t* d,
                          int width, int height, unsigned long long frame, int mode)
{
    bool maps = mode != draw_draws_only || frame == 0;
    bool draws = mode != draw_maps_only && mode != draw_constants_only;
    bool buffer_maps = maps && (mode != draw_constants_only || frame == 0);
    context->OMSetRenderTargets(1, &view, d->depth_view);
    D3D11_VIEWPORT viewport = {0.0f, 0.0f, (float)width, (float)height, 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
    D3D11_RECT scissor = {0, 0, width, height};
    context->RSSetScissorRects(1, &scissor);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    context->ClearRenderTargetView(view, black);
    context->ClearDepthStencilView(d->depth_view, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);

    // Pixels to clip space, y up, row-major with the translation in the last row.
    float projection[16] = {2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (maps) {
        if (FAILED(context->Map(d->constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
        memcpy(mapped.pData, projection, sizeof(projection));
        context->Unmap(d->constants, 0);
    }

    UINT stride = 32, offset = 0;
    context->IASetVertexBuffers(0, 1, &d->vertices, &stride, &offset);
    context->IASetIndexBuffer(d->indices, DXGI_FORMAT_R32_UINT, 0);
    context->IASetInputLayout(d->layout);
    context->VSSetShader(d->vertex_shader, nullptr, 0);
    context->VSSetConstantBuffers(0, 1, &d->constants);
    context->PSSetShader(d->pixel_shader, nullptr, 0);
    if (!buffer_maps) drawing_bind_atlas(context, d);
    else if (!drawing_fill(context, d, frame)) return false;
    if (draws) {
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        context->DrawIndexed(glyphs * 5, 0, 0);
    }
    return true;
}

int main(int argc, char** argv)
{
    double seconds = 60.0;
    int mode = draw_none;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--draw") == 0) mode = draw_all;
        else if (strcmp(argv[i], "--maps-only") == 0) mode = draw_maps_only;
        else if (strcmp(argv[i], "--draws-only") == 0) mode = draw_draws_only;
        else if (strcmp(argv[i], "--constants-only") == 0) mode = draw_constants_only;
        else seconds = atof(argv[i]);
    }
    bool draw = mode != draw_none;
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
    // The drawing loop's device is made with the game's flag.
    UINT flags = draw ? D3D11_CREATE_DEVICE_BGRA_SUPPORT : 0;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, &level, 1, D3D11_SDK_VERSION,
                                 &device, nullptr, &context)))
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
    drawing_t drawing = {};
    if (draw && !drawing_create(device, buffer, &drawing)) {
        fprintf(stderr, "the drawing loop's objects could not be made\n");
        return 1;
    }
    if (draw) {
        // Set once, as the game does; they stay bound.
        context->OMSetBlendState(drawing.blend, nullptr, 0xffffffff);
        context->RSSetState(drawing.rasterizer);
        context->OMSetDepthStencilState(drawing.depth_state, 0);
    }
    static const char* mode_names[] = {"", ", drawing", ", maps only", ", draws only", ", constants only"};
    printf("bare loop %dx%d for %.0f s%s\n", width, height, seconds, mode_names[mode]);
    fflush(stdout);

    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    unsigned long long frames = 0;
    double elapsed = 0.0, next_report = 60.0;
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (draw) {
            if (!drawing_frame(context, view, &drawing, width, height, frames, mode)) {
                fprintf(stderr, "Map failed at frame %llu\n", frames);
                return 1;
            }
        } else {
            context->OMSetRenderTargets(1, &view, nullptr);
            context->ClearRenderTargetView(view, black);
        }
        chain->Present(1, 0);
        ++frames;
        QueryPerformanceCounter(&now);
        elapsed = (double)(now.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
        if (elapsed >= next_report) {
            printf("%.0f s %llu frames\n", elapsed, frames);
            fflush(stdout);
            next_report += 60.0;
        }
    } while (elapsed < seconds);
    printf("%llu frames\n", frames);

    context->ClearState();
    context->Flush();
    drawing_release(&drawing);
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
