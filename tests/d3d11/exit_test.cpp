// The whole renderer lifecycle in one process that returns from main: a shown window, the
// device, frames that draw and present, gl_shutdown, the window destroyed. ctest reads the
// exit code, which must be 0. (Returning with the swap chain alive crashed Wine's exit now and
// then with 139; the swap chain's last release, after its views, is what prevents it.)
#include <string.h>

#include "gl/backend.h"
#include "gl/batch.h"
#include "gl/d3d11/d3d11.h"
#include "tests/d3d11/test_window.h"

static window_t window;
static gl_t gl;

int main()
{
    if (!test_window_open(&window, 640, 480, true)) return 2;
    i32 error = 0;
    gl_initialize(&window, gl_flag_alpha_blend, &error);
    gl.window = &window;
    gl_resize_frame_buffer(&gl, &error);

    gl_pipeline_t* pipeline = &gl.pipelines[0];
    gl_shader_t vs = gl_shader_compile_vertex(&gl, gl_shader_source_textured_vertex, &error);
    pipeline->input_layout = gl_shader_default_input_layout(
        &gl, vs, gl_vertex_format_from_u32(gl_vertex_format_text), &error);
    pipeline->pixel_shader = gl_shader_compile_pixel(&gl, gl_shader_source_textured_pixel, &error);
    pipeline->vertex_shader = vs.shader;
    pipeline->valid = error == 0;
    gl_shader_release_bytecode(&vs);
    u8 pixels[16 * 16];
    memset(pixels, 200, sizeof pixels);
    gl_default_font_texture = gl_texture_create(&gl, pixels, 16, 16, 1, 0, &error);
    gl.batch_count = 1;
    gl_batch_t* batch = &gl.batches[0];
    batch->texture = &gl_default_font_texture;
    if (error) return 3;
    error |= gl_backend_buffer_create(&gl, gl_buffer_type_vertex, 4 * 32, &batch->vertex_buffer.buffer);
    error |= gl_backend_buffer_create(&gl, gl_buffer_type_index, 5 * 4, &batch->index_buffer.buffer);
    error |= gl_backend_buffer_create(&gl, gl_buffer_type_constant, 64, &batch->constant_buffer.buffer);
    if (error) return 4;

    for (int frame = 0; frame < 20 && error == 0; frame++) {
        gl.in_frame = 1;
        gl_platform_frame_start(&gl, &error);
        const f32 black[4] = {0, 0, 0, 1};
        gl_backend_clear(&gl, black);
        gl_backend_set_viewport(&gl, 0, 0, 640, 480);
        gl_backend_set_scissor(&gl, 0, 0, 640, 480);
        f32 projection[16] = {2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        memcpy(gl_backend_buffer_map(&gl, batch->constant_buffer.buffer), projection, 64);
        gl_backend_buffer_unmap(&gl, batch->constant_buffer.buffer);
        f32 vertices[4][8] = {{10, 10, 1, 1, 1, 1, 0, 0}, {100, 10, 1, 1, 1, 1, 1, 0},
                              {10, 100, 1, 1, 1, 1, 0, 1}, {100, 100, 1, 1, 1, 1, 1, 1}};
        memcpy(gl_backend_buffer_map(&gl, batch->vertex_buffer.buffer), vertices, sizeof vertices);
        gl_backend_buffer_unmap(&gl, batch->vertex_buffer.buffer);
        u32 indices[5] = {0, 1, 2, 3, 0xffffffff};
        memcpy(gl_backend_buffer_map(&gl, batch->index_buffer.buffer), indices, sizeof indices);
        gl_backend_buffer_unmap(&gl, batch->index_buffer.buffer);
        gl_backend_bind_batch(&gl, batch->vertex_buffer.buffer, 32, batch->index_buffer.buffer, 4,
                              pipeline, batch->constant_buffer.buffer);
        gl_backend_bind_texture(&gl, gl_default_font_texture.view, window.gl.sampler_linear);
        gl_backend_set_topology(&gl, gl_topology_triangle_strip);
        gl_backend_draw_indexed(&gl, 5, 0);
        gl_present(&gl);
        gl.in_frame = 0;
    }
    if (error) return 5;
    gl_shutdown(&gl, &error);
    test_window_close(&window);
    return 0;
}
