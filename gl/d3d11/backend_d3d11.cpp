// gl/backend.h on Direct3D 11: buffers, bindings, draws, viewport, scissor and clear, all on
// the window's device and immediate context.
#include "gl/backend.h"
#include "gl/d3d11/d3d11_private.h"

// Thin calls that turn the render layer's buffer, binding and draw requests into Direct3D 11 calls
// on the context reached through gl->window. A dynamic buffer is created empty, filled between a
// map and an unmap, then bound and drawn from. Bindings stay in the context until replaced, so a
// draw uses whatever batch, texture, topology, viewport and scissor were set last. A failed map is
// noted in the render state, while a failed create is only returned as 1.
i32 gl_backend_buffer_create(gl_t* gl, u32 type, u32 size, ID3D11Buffer** out)
{
    *out = nullptr;
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = size;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    switch (type) {
    case gl_buffer_type_vertex: desc.BindFlags = D3D11_BIND_VERTEX_BUFFER; break;
    case gl_buffer_type_index: desc.BindFlags = D3D11_BIND_INDEX_BUFFER; break;
    case gl_buffer_type_constant:
        // Constant buffers come in whole 16-byte registers.
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        // Rounds up to a multiple of 16: 20 gives 35 & ~15 = 32, and 64 stays 64.
        // gl_backend_buffer_size later reports this rounded width, not the size asked for.
        desc.ByteWidth = (size + 15) & ~15u;
        break;
    default: return 1;
    }
    ID3D11Device1* device = gl_platform(gl)->device;
    if (!device) return 1;
    if (FAILED(device->CreateBuffer(&desc, nullptr, out))) {
        *out = nullptr;
        return 1;
    }
    return 0;
}

// Discarding gives the caller fresh memory while queued draws keep the old contents, so nothing
// waits, but everything the next draw reads must be written again. Null means the failure is
// already noted.
void* gl_backend_buffer_map(gl_t* gl, ID3D11Buffer* buffer)
{
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    HRESULT result = gl_platform(gl)->context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(result)) {
        gl_note_failure(gl, result);
        return nullptr;
    }
    return mapped.pData;
}

void gl_backend_buffer_unmap(gl_t* gl, ID3D11Buffer* buffer)
{
    gl_platform(gl)->context->Unmap(buffer, 0);
}

u32 gl_backend_buffer_size(ID3D11Buffer* buffer)
{
    D3D11_BUFFER_DESC desc = {};
    buffer->GetDesc(&desc);
    return desc.ByteWidth;
}

void gl_backend_buffer_release(ID3D11Buffer* buffer)
{
    if (buffer) buffer->Release();
}

void gl_backend_bind_batch(gl_t* gl, ID3D11Buffer* vertex_buffer, u32 stride,
                           ID3D11Buffer* index_buffer, u32 index_size,
                           const gl_pipeline_t* pipeline, ID3D11Buffer* constant_buffer)
{
    ID3D11DeviceContext1* context = gl_platform(gl)->context;
    UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vertex_buffer, &stride, &offset);
    // Only an index_size of 2 selects 16-bit indices; any other value is read as 32-bit.
    context->IASetIndexBuffer(index_buffer,
                              index_size == 2 ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT, 0);
    context->IASetInputLayout(pipeline ? pipeline->input_layout : nullptr);
    context->VSSetShader(pipeline ? pipeline->vertex_shader : nullptr, nullptr, 0);
    // A null constant buffer leaves slot 0 as the previous batch set it, unlike a null pipeline,
    // which unbinds the layout and both shaders.
    if (constant_buffer) context->VSSetConstantBuffers(0, 1, &constant_buffer);
    context->PSSetShader(pipeline ? pipeline->pixel_shader : nullptr, nullptr, 0);
}

void gl_backend_bind_texture(gl_t* gl, ID3D11ShaderResourceView* view,
                             ID3D11SamplerState* sampler)
{
    ID3D11DeviceContext1* context = gl_platform(gl)->context;
    context->PSSetShaderResources(0, 1, &view);
    context->PSSetSamplers(0, 1, &sampler);
}

void gl_backend_bind_sampler(gl_t* gl, ID3D11SamplerState* sampler)
{
    gl_platform(gl)->context->PSSetSamplers(0, 1, &sampler);
}

void gl_backend_bind_view(gl_t* gl, ID3D11ShaderResourceView* view)
{
    gl_platform(gl)->context->PSSetShaderResources(0, 1, &view);
}

void gl_backend_set_topology(gl_t* gl, u32 topology)
{
    gl_platform(gl)->context->IASetPrimitiveTopology((D3D11_PRIMITIVE_TOPOLOGY)topology);
}

void gl_backend_draw_indexed(gl_t* gl, u32 index_count, u32 start_index)
{
    // The final 0 is the base vertex: indices count from the start of the bound vertex buffer.
    gl_platform(gl)->context->DrawIndexed(index_count, start_index, 0);
}

void gl_backend_set_viewport(gl_t* gl, f32 top_left_x, f32 top_left_y, f32 width, f32 height)
{
    D3D11_VIEWPORT viewport = {top_left_x, top_left_y, width, height, 0.0f, 1.0f};
    gl_platform(gl)->context->RSSetViewports(1, &viewport);
}

void gl_backend_set_scissor(gl_t* gl, i32 left, i32 top, i32 right, i32 bottom)
{
    // Right and bottom are exclusive: left 10 and right 20 keep columns 10 to 19.
    D3D11_RECT rect = {left, top, right, bottom};
    gl_platform(gl)->context->RSSetScissorRects(1, &rect);
}

void gl_backend_clear(gl_t* gl, const f32 color[4])
{
    gl_platform_t* p = gl_platform(gl);
    // No views means no frame buffer to clear (the frame start reported it already).
    if (p->render_target_view) p->context->ClearRenderTargetView(p->render_target_view, color);
    // Depth 1.0 is the far end of the viewport's range, so under a LESS test anything nearer
    // passes.
    if (p->depth_stencil_view)
        p->context->ClearDepthStencilView(p->depth_stencil_view,
                                          D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
}
