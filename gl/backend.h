// The seam between the portable render layer and the GPU.
//
// gl/ records commands, fills vertex and index memory and decides what to draw; everything it
// asks of the device goes through these functions. gl/d3d11/backend_d3d11.cpp implements them
// on Direct3D 11; tests link a recorder instead and check the exact call sequence.
// Results: 0 for success, non-zero for a failed system call.
#pragma once
#include "gl/gl.h"

// CreateBuffer (no initial data): ByteWidth = size, dynamic, CPU write, bound as vertex (1),
// index (2) or constant (3) buffer. gl_buffer_create has already rounded a constant buffer's
// size up to a multiple of 16. *out is null on failure.
i32 gl_backend_buffer_create(gl_t* gl, u32 type, u32 size, ID3D11Buffer** out);
// Map (subresource 0, WRITE_DISCARD, flags 0); null on failure. Unmap: subresource 0.
void* gl_backend_buffer_map(gl_t* gl, ID3D11Buffer* buffer);
void gl_backend_buffer_unmap(gl_t* gl, ID3D11Buffer* buffer);
// GetDesc().ByteWidth.
u32 gl_backend_buffer_size(ID3D11Buffer* buffer);
void gl_backend_buffer_release(ID3D11Buffer* buffer);

// In this order: IASetVertexBuffers (slot 0, one buffer, stride, offset 0), IASetIndexBuffer
// (R16_UINT when index_size is 2, else R32_UINT; offset 0), IASetInputLayout and VSSetShader
// (the pipeline's), VSSetConstantBuffers (slot 0, one buffer) only when constant_buffer is
// non-null, PSSetShader (the pipeline's). No class instances.
void gl_backend_bind_batch(gl_t* gl, ID3D11Buffer* vertex_buffer, u32 stride,
                           ID3D11Buffer* index_buffer, u32 index_size,
                           const gl_pipeline_t* pipeline, ID3D11Buffer* constant_buffer);
// PSSetShaderResources slot 0 with the view, then PSSetSamplers slot 0 (a batch's own texture).
// Textured strips bind per command with bind_sampler, then bind_view (each slot 0, one object).
void gl_backend_bind_texture(gl_t* gl, ID3D11ShaderResourceView* view,
                             ID3D11SamplerState* sampler);
void gl_backend_bind_sampler(gl_t* gl, ID3D11SamplerState* sampler);
void gl_backend_bind_view(gl_t* gl, ID3D11ShaderResourceView* view);

// IASetPrimitiveTopology (D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP 3 / TRIANGLESTRIP 5).
enum : u32 { gl_topology_line_strip = 3, gl_topology_triangle_strip = 5 };
void gl_backend_set_topology(gl_t* gl, u32 topology);
void gl_backend_draw_indexed(gl_t* gl, u32 index_count, u32 start_index);  // base vertex 0

// RSSetViewports with one viewport, MinDepth 0, MaxDepth 1 (y down from the top edge).
void gl_backend_set_viewport(gl_t* gl, f32 top_left_x, f32 top_left_y, f32 width, f32 height);
// RSSetScissorRects with one rectangle in Direct3D's convention: y down from the top edge.
void gl_backend_set_scissor(gl_t* gl, i32 left, i32 top, i32 right, i32 bottom);
// ClearRenderTargetView (render_target_view, the linear colour), then ClearDepthStencilView
// (depth_stencil_view, CLEAR_DEPTH | CLEAR_STENCIL, depth 1, stencil 0).
void gl_backend_clear(gl_t* gl, const f32 color[4]);

// Frame buffer binding at frame start (OMSetRenderTargets with both views); stores 13 or 14
// when a view is missing. Called by gl_frame_start only.
void gl_platform_frame_start(gl_t* gl, i32* error);

// Shaders, input layouts and textures. The render error convention applies: nothing happens
// when *error is non-zero on entry; a failure stores its code (base/errors.h) and logs.
gl_shader_t gl_shader_compile_vertex(gl_t* gl, data_t source, i32* error);
ID3D11PixelShader* gl_shader_compile_pixel(gl_t* gl, data_t source, i32* error);
ID3D11InputLayout* gl_shader_default_input_layout(gl_t* gl, gl_shader_t shader,
                                                  gl_vertex_format_t format, i32* error);
// Releases the vertex shader's bytecode once the input layout has been made from it.
void gl_shader_release_bytecode(gl_shader_t* shader);
// Releases the three objects of a pipeline that exist and clears the record.
void gl_pipeline_release(gl_pipeline_t* pipeline);
// pixels: width x height x bytes_per_pixel bytes, first row at the bottom of the image.
gl_texture_t gl_texture_create(gl_t* gl, const void* pixels, u32 width, u32 height,
                               u8 bytes_per_pixel, u32 flags, i32* error);

// Releases the texture and its view that exist and clears the record.
void gl_texture_release(gl_texture_t* texture);

// The shader sources compiled for the default pipelines (entry point "main").
extern const data_t gl_shader_source_color_vertex;
extern const data_t gl_shader_source_color_pixel;
extern const data_t gl_shader_source_textured_vertex;
extern const data_t gl_shader_source_textured_pixel;
