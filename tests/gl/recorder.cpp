/*
 * Replaces the Direct3D 11 layer in tests: the functions touch no device, but log calls in one
 * global record and hand out placeholder handles or heap memory. A typical function fills in a
 * call, passes it to recorder_call, which stores it and answers whether a failure was planned, and
 * then takes the success or failure path. Tests reset the record first, plan failures before the
 * calls they concern, and afterwards read the calls, the buffer contents and the echoed log
 * messages. Several functions do nothing when the error code passed in is already set.
 */
#include "recorder.h"
#include "base/errors.h"
#include "base/log.h"
#include "gl/batch.h"
#include "gl/d3d11/d3d11.h"
#include "window/window.h"
#include <stdlib.h>
#include <string.h>

recorder_t recorder;

static const u32 recorder_device_removed = 0x887A0005u;  // DXGI_ERROR_DEVICE_REMOVED

// Addresses handed out as shaders, layouts, textures and views.
static u8 recorder_objects[16];
enum {
    object_vertex_shader,
    object_pixel_shader,
    object_input_layout,
    object_bytecode,
    object_texture,
    object_view,
    object_render_target_view,
    object_depth_stencil_view,
};
// The addresses only have to be non-null and distinct per kind; nothing may be read through them.
// Two textures get the same handles, so tests tell them apart by the recorded arguments.
template <typename T>
static T* recorder_object(u32 which)
{
    return (T*)(void*)&recorder_objects[which];
}

static void recorder_echo(const u8* message, u64 length)
{
    // One byte is held back for the terminator; text past the end is cut, so recorder_log stays a
    // valid C string.
    u64 room = sizeof(recorder.messages) - 1 - recorder.messages_length;
    if (length > room) length = room;
    memcpy(recorder.messages + recorder.messages_length, message, length);
    recorder.messages_length += length;
    recorder.messages[recorder.messages_length] = 0;
}

// The order matters: releasing a capture records a call, which the memset then wipes, and the
// buffer memory must be freed while the table still holds its pointers.
void recorder_reset()
{
    gl_frame_capture_release(nullptr);  // a capture left by an earlier test
    for (u32 i = 0; i < recorder.buffer_count; i++) free(recorder.buffers[i].memory);
    memset(&recorder, 0, sizeof(recorder));
    log_set_echo(recorder_echo);
}

// Leaves buffers, planned failures and the per-kind counts alone, so a failure planned earlier
// still hits the call it was meant for.
void recorder_clear_calls()
{
    recorder.call_count = 0;
    recorder.messages_length = 0;
    recorder.messages[0] = 0;
}

// Counts from now: with 3 calls of the kind made so far and nth_call 2, fail_at becomes 5 and the
// fifth call fails. It strikes once, and a second plan for the same kind replaces the first.
void recorder_fail(u32 kind, u32 nth_call) { recorder.fail_at[kind] = recorder.kind_count[kind] + nth_call; }

// Records the call and says whether it is to fail.
static bool recorder_call(recorder_call_t call)
{
    // Numbers start at 1, so a fail_at of 0, as left by a reset, never matches.
    u32 number = ++recorder.kind_count[call.kind];
    if (recorder.call_count < recorder_max_calls) recorder.calls[recorder.call_count] = call;
    // Goes on counting when the table is full, so readers have to clamp call_count to
    // recorder_max_calls.
    recorder.call_count++;
    return recorder.fail_all[call.kind] || recorder.fail_at[call.kind] == number;
}

static recorder_call_t recorder_make(u32 kind)
{
    recorder_call_t call = {};
    call.kind = kind;
    return call;
}

// Returns how many stored calls match, even beyond max, and fills out with the oldest max of them.
// With max 0 out is never touched, which lets recorder_count pass null. The pointers lead into the
// live table, so calls recorded after a clear overwrite what they show.
u32 recorder_find(u32 kind, const recorder_call_t** out, u32 max)
{
    u32 stored = recorder.call_count < recorder_max_calls ? recorder.call_count : recorder_max_calls;
    u32 found = 0;
    for (u32 i = 0; i < stored; i++) {
        if (recorder.calls[i].kind != kind) continue;
        if (found < max) out[found] = &recorder.calls[i];
        found++;
    }
    return found;
}

u32 recorder_count(u32 kind) { return recorder_find(kind, nullptr, 0); }

recorder_buffer_t* recorder_buffer(const void* buffer) { return (recorder_buffer_t*)buffer; }

const char* recorder_log() { return recorder.messages; }

u32 recorder_log_count(const char* message)
{
    u32 count = 0;
    u64 length = strlen(message);
    for (const char* at = recorder.messages; (at = strstr(at, message)); at += length) count++;
    return count;
}

// ---------------------------------------------------------------------------------------------
// gl/backend.h

i32 gl_backend_buffer_create(gl_t* gl, u32 type, u32 size, ID3D11Buffer** out)
{
    recorder_call_t call = recorder_make(rk_buffer_create);
    call.u[0] = type;
    call.u[1] = size;
    *out = nullptr;
    // recorder_call comes first so that the attempt is recorded even when the buffer table is
    // full.
    bool fail = recorder_call(call) || recorder.buffer_count == recorder_max_buffers;
    // The table holds its own copy of the call, so the new buffer's address is written there
    // below; null when the call found no room.
    recorder_call_t* stored = recorder.call_count <= recorder_max_calls
                                  ? &recorder.calls[recorder.call_count - 1]
                                  : nullptr;
    if (fail) return 1;
    recorder_buffer_t* buffer = &recorder.buffers[recorder.buffer_count++];
    buffer->type = type;
    buffer->size = size;
    // Size 0 still gets one byte, so that a buffer has an address to map.
    buffer->memory = (u8*)calloc(size ? size : 1, 1);
    *out = (ID3D11Buffer*)(void*)buffer;
    if (stored) stored->object = buffer;
    return 0;
}

void* gl_backend_buffer_map(gl_t* gl, ID3D11Buffer* buffer)
{
    recorder_call_t call = recorder_make(rk_buffer_map);
    call.object = buffer;
    if (recorder_call(call)) {
        if (recorder.device_removed && !gl->device_lost) gl->device_lost = recorder_device_removed;
        return nullptr;
    }
    recorder_buffer_t* b = recorder_buffer(buffer);
    // Overwrites the old contents on each map, so code that counts on bytes from an earlier map
    // gets caught.
    if (recorder.scribble) memset(b->memory, 0xCD, b->size);
    return b->memory;
}

void gl_backend_buffer_unmap(gl_t* gl, ID3D11Buffer* buffer)
{
    recorder_call_t call = recorder_make(rk_buffer_unmap);
    call.object = buffer;
    recorder_call(call);
}

u32 gl_backend_buffer_size(ID3D11Buffer* buffer)
{
    recorder_call_t call = recorder_make(rk_buffer_size);
    call.object = buffer;
    recorder_call(call);
    return recorder_buffer(buffer)->size;
}

void gl_backend_buffer_release(ID3D11Buffer* buffer)
{
    recorder_call_t call = recorder_make(rk_buffer_release);
    call.object = buffer;
    recorder_call(call);
    // Only marks the buffer: its memory and slot stay until recorder_reset, so a test can still
    // inspect the contents and the address is not handed out again.
    recorder_buffer(buffer)->released = 1;
}

void gl_backend_bind_batch(gl_t* gl, ID3D11Buffer* vertex_buffer, u32 stride,
                           ID3D11Buffer* index_buffer, u32 index_size,
                           const gl_pipeline_t* pipeline, ID3D11Buffer* constant_buffer)
{
    recorder_call_t call = recorder_make(rk_bind_batch);
    call.object = vertex_buffer;
    call.p[0] = index_buffer;
    call.p[1] = pipeline;
    call.p[2] = constant_buffer;
    call.u[0] = stride;
    call.u[1] = index_size;
    recorder_call(call);
}

void gl_backend_bind_texture(gl_t* gl, ID3D11ShaderResourceView* view, ID3D11SamplerState* sampler)
{
    recorder_call_t call = recorder_make(rk_bind_texture);
    call.p[0] = view;
    call.p[1] = sampler;
    recorder_call(call);
}

// Uses the slot the sampler has in gl_backend_bind_texture, so a test reads p[1] for either kind.
void gl_backend_bind_sampler(gl_t* gl, ID3D11SamplerState* sampler)
{
    recorder_call_t call = recorder_make(rk_bind_sampler);
    call.p[1] = sampler;
    recorder_call(call);
}

void gl_backend_bind_view(gl_t* gl, ID3D11ShaderResourceView* view)
{
    recorder_call_t call = recorder_make(rk_bind_view);
    call.p[0] = view;
    recorder_call(call);
}

void gl_backend_set_topology(gl_t* gl, u32 topology)
{
    recorder_call_t call = recorder_make(rk_set_topology);
    call.u[0] = topology;
    recorder_call(call);
}

void gl_backend_draw_indexed(gl_t* gl, u32 index_count, u32 start_index)
{
    recorder_call_t call = recorder_make(rk_draw_indexed);
    call.u[0] = index_count;
    call.u[1] = start_index;
    recorder_call(call);
}

void gl_backend_set_viewport(gl_t* gl, f32 top_left_x, f32 top_left_y, f32 width, f32 height)
{
    recorder_call_t call = recorder_make(rk_set_viewport);
    call.f[0] = top_left_x;
    call.f[1] = top_left_y;
    call.f[2] = width;
    call.f[3] = height;
    recorder_call(call);
}

void gl_backend_set_scissor(gl_t* gl, i32 left, i32 top, i32 right, i32 bottom)
{
    recorder_call_t call = recorder_make(rk_set_scissor);
    call.i[0] = left;
    call.i[1] = top;
    call.i[2] = right;
    call.i[3] = bottom;
    recorder_call(call);
}

void gl_backend_clear(gl_t* gl, const f32 color[4])
{
    recorder_call_t call = recorder_make(rk_clear);
    memcpy(call.f, color, sizeof(call.f));
    recorder_call(call);
}

// The outcome depends on the window's views; the answer to a planned failure is dropped. The call
// is recorded even when a view is missing, and the render target is the one reported if both are.
void gl_platform_frame_start(gl_t* gl, i32* error)
{
    if (*error) return;
    recorder_call(recorder_make(rk_platform_frame_start));
    if (!gl->window->gl.render_target_view) error_report(error, error_gl_platform_frame_start_no_render_target);
    else if (!gl->window->gl.depth_stencil_view) error_report(error, error_gl_platform_frame_start_no_depth_stencil);
}

// Records the source's address, which tests compare with the gl_shader_source constants. On
// failure both handles stay null, leaving no bytecode to release.
gl_shader_t gl_shader_compile_vertex(gl_t* gl, data_t source, i32* error)
{
    gl_shader_t shader = {nullptr, nullptr};
    if (*error) return shader;
    recorder_call_t call = recorder_make(rk_shader_compile_vertex);
    call.p[0] = source.bytes;
    call.u[0] = (u32)source.used;
    if (recorder_call(call)) {
        error_report(error, error_gl_shader_compile_vertex_compile);
        return shader;
    }
    shader.shader = recorder_object<ID3D11VertexShader>(object_vertex_shader);
    shader.bytecode = recorder_object<ID3DBlob>(object_bytecode);
    return shader;
}

ID3D11PixelShader* gl_shader_compile_pixel(gl_t* gl, data_t source, i32* error)
{
    if (*error) return nullptr;
    recorder_call_t call = recorder_make(rk_shader_compile_pixel);
    call.p[0] = source.bytes;
    call.u[0] = (u32)source.used;
    if (recorder_call(call)) {
        error_report(error, error_gl_shader_compile_pixel_compile);
        return nullptr;
    }
    return recorder_object<ID3D11PixelShader>(object_pixel_shader);
}

ID3D11InputLayout* gl_shader_default_input_layout(gl_t* gl, gl_shader_t shader,
                                                  gl_vertex_format_t format, i32* error)
{
    if (*error) return nullptr;
    recorder_call_t call = recorder_make(rk_input_layout);
    call.u[0] = gl_vertex_format_to_u32(format);
    if (recorder_call(call)) {
        error_report(error, error_gl_shader_default_input_layout_create);
        return nullptr;
    }
    return recorder_object<ID3D11InputLayout>(object_input_layout);
}

// Clearing the pointer makes a second call do nothing, not even leave a record.
void gl_shader_release_bytecode(gl_shader_t* shader)
{
    if (!shader->bytecode) return;
    recorder_call(recorder_make(rk_release_bytecode));
    shader->bytecode = nullptr;
}

void gl_pipeline_release(gl_pipeline_t* pipeline)
{
    // Filled before the pipeline is zeroed, so a half-built one shows what it held: after a failed
    // pixel shader p[2] is null while p[0] and p[1] are set.
    recorder_call_t call = recorder_make(rk_pipeline_release);
    call.p[0] = pipeline->vertex_shader;
    call.p[1] = pipeline->input_layout;
    call.p[2] = pipeline->pixel_shader;
    recorder_call(call);
    *pipeline = gl_pipeline_t{};
}

// Keeps the address of the pixels, not a copy. On failure the texture comes back zeroed, and its
// null view marks it as missing.
gl_texture_t gl_texture_create(gl_t* gl, const void* pixels, u32 width, u32 height,
                               u8 bytes_per_pixel, u32 flags, i32* error)
{
    gl_texture_t texture = {};
    if (*error) return texture;
    recorder_call_t call = recorder_make(rk_texture_create);
    call.p[0] = pixels;
    call.u[0] = width;
    call.u[1] = height;
    call.u[2] = bytes_per_pixel;
    call.u[3] = flags;
    if (recorder_call(call)) {
        error_report(error, error_gl_texture_create_texture);
        return texture;
    }
    texture.texture = recorder_object<ID3D11Texture2D>(object_texture);
    texture.view = recorder_object<ID3D11ShaderResourceView>(object_view);
    texture.width = width;
    texture.height = height;
    texture.bytes_per_pixel = bytes_per_pixel;
    return texture;
}

void gl_texture_release(gl_texture_t* texture)
{
    recorder_call_t call = recorder_make(rk_texture_release);
    call.p[0] = texture->texture;
    call.p[1] = texture->view;
    recorder_call(call);
    *texture = gl_texture_t{};
}

const data_t gl_shader_source_color_vertex = DATA_LITERAL("colour vertex");
const data_t gl_shader_source_color_pixel = DATA_LITERAL("colour pixel");
const data_t gl_shader_source_textured_vertex = DATA_LITERAL("textured vertex");
const data_t gl_shader_source_textured_pixel = DATA_LITERAL("textured pixel");

// ---------------------------------------------------------------------------------------------
// gl/d3d11/d3d11.h: start-up, the frame buffer, Present and shutdown, as the game uses them

void gl_initialize(window_t* window, u32 options, i32* error)
{
    if (*error) return;
    recorder_call_t call = recorder_make(rk_initialize);
    call.u[0] = options;
    if (recorder_call(call)) error_report(error, error_gl_initialize_create_swap_chain);
}

// Records the call even for a null state or one without a window, then stops there.
void gl_shutdown(gl_t* gl, i32* error)
{
    recorder_call(recorder_make(rk_shutdown));
    if (!gl || !gl->window) return;
    gl_frame_capture_release(gl);
    for (u32 i = 0; i < gl->batch_count && i < gl_max_batches; i++) {
        gl_batch_t* batch = &gl->batches[i];
        gl_buffer_destroy(gl, &batch->vertex_buffer);
        gl_buffer_destroy(gl, &batch->index_buffer);
        gl_buffer_destroy(gl, &batch->constant_buffer);
        // Batches can share one texture, so its handles are only cleared, which can be repeated,
        // and no texture release is recorded.
        if (batch->texture) {
            batch->texture->texture = nullptr;
            batch->texture->view = nullptr;
        }
    }
    gl_default_font_texture.texture = nullptr;
    gl_default_font_texture.view = nullptr;
    // Goes through all slots, not just batch_count: a batch that failed after its pipeline was
    // made gives its slot back but leaves the pipeline valid.
    for (u32 i = 0; i < gl_max_batches; i++)
        if (gl->pipelines[i].valid) gl_pipeline_release(&gl->pipelines[i]);
    gl->window->gl.render_target_view = nullptr;
    gl->window->gl.depth_stencil_view = nullptr;
}

// The capture: a frame of the window's size whose pixel (x, y) is (x, y, x ^ y, 255), stored
// with a pitch of a few bytes more than the row, read back as it is stored.
static u8* recorder_capture_pixels;
static u32 recorder_capture_mapped;
static gl_frame_pixels_t recorder_capture_frame;

u32 gl_frame_capture(gl_t* gl)
{
    recorder_call_t call = recorder_make(rk_frame_capture);
    call.u[0] = gl->in_frame;
    bool fail = recorder_call(call);
    // One capture at a time: a second request returns 0 until the first is released or its map
    // fails.
    if (fail || !recorder.capture_frames || recorder_capture_pixels) return 0;
    u32 w = (u32)gl->window->width, h = (u32)gl->window->height;
    // For a width of 1280 a row takes 5120 bytes and the pitch is 5132, so code that assumes
    // tightly packed rows reads shifted pixels.
    u64 pitch = (u64)w * 4 + 12;
    recorder_capture_pixels = (u8*)malloc(pitch * h + 1);
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            u8* p = recorder_capture_pixels + y * pitch + x * 4;
            // The salt makes captures differ: with 0x0102, pixel (3, 5) becomes (5, 6, 8, 255),
            // each sum being cut to a byte.
            p[0] = (u8)(x + recorder.capture_salt);
            p[1] = (u8)(y + (recorder.capture_salt >> 8));
            p[2] = (u8)((x ^ y) + recorder.capture_salt);
            p[3] = 255;
        }
    }
    recorder_capture_frame = gl_frame_pixels_t{recorder_capture_pixels, pitch, w, h, {}};
    for (u32 v = 0; v < 256; ++v) recorder_capture_frame.encode[v] = (u8)v;
    recorder_capture_mapped = 0;
    return 1;
}

// Returns 1 with the frame, 0 while it is busy and -1 when there is no capture or the map failed.
// The frame points to the capture's own memory and holds until the release.
i32 gl_frame_capture_map(gl_t*, u32 wait, gl_frame_pixels_t* pixels)
{
    recorder_call_t call = recorder_make(rk_frame_capture_map);
    call.u[0] = wait;
    bool fail = recorder_call(call);
    if (!recorder_capture_pixels) return -1;
    if (fail) {
        free(recorder_capture_pixels);
        recorder_capture_pixels = nullptr;
        return -1;
    }
    // Only polls without wait use up capture_busy_maps: with 2, two polls return 0 and the third
    // succeeds. Once mapped, a capture is not busy again.
    if (!wait && !recorder_capture_mapped && recorder.capture_busy_maps > 0) {
        --recorder.capture_busy_maps;
        return 0;
    }
    recorder_capture_mapped = 1;
    *pixels = recorder_capture_frame;
    return 1;
}

// Ignores its argument, which is why recorder_reset can pass null; without a capture it records
// nothing.
void gl_frame_capture_release(gl_t*)
{
    if (!recorder_capture_pixels) return;
    recorder_call(recorder_make(rk_frame_capture_release));
    // What a reader still holds reads garbage from here on, as it would from an unmapped copy.
    memset(recorder_capture_pixels, 0xCD, recorder_capture_frame.pitch * recorder_capture_frame.height);
    free(recorder_capture_pixels);
    recorder_capture_pixels = nullptr;
    recorder_capture_mapped = 0;
}

// Checks what the real one checks; a failure planned for it stores the ResizeBuffers code.
// As there, the views exist afterwards only when the code is 0.
void gl_resize_frame_buffer(gl_t* gl, i32* error)
{
    if (*error == 0) {
        recorder_call_t call = recorder_make(rk_resize_frame_buffer);
        call.i[0] = gl->window->width;
        call.i[1] = gl->window->height;
        call.u[0] = gl->in_frame;
        bool fail = recorder_call(call);
        // Being inside a frame wins over a planned failure, which is used up all the same.
        if (gl->in_frame) error_report(error, error_gl_resize_frame_buffer_in_frame);
        else if (fail) {
            // As on the device: a device lost meanwhile shows first here.
            if (recorder.device_removed && !gl->device_lost) gl->device_lost = recorder_device_removed;
            error_report(error, error_gl_resize_frame_buffer_resize_buffers);
        }
    }
    gl_platform_t* platform = &gl->window->gl;
    // Also runs when the code was set on entry: nothing is recorded then, but the views are
    // dropped.
    platform->render_target_view = *error ? nullptr : recorder_object<ID3D11RenderTargetView>(object_render_target_view);
    platform->depth_stencil_view = *error ? nullptr : recorder_object<ID3D11DepthStencilView>(object_depth_stencil_view);
}

// A lost device leaves no record. A planned failure sets either device_lost or frame_failed,
// depending on device_removed, never both.
void gl_present(gl_t* gl)
{
    if (gl->device_lost) return;
    recorder_call_t call = recorder_make(rk_present);
    call.u[0] = gl->in_frame;
    if (!recorder_call(call)) return;
    if (recorder.device_removed) gl->device_lost = recorder_device_removed;
    else gl->frame_failed = 1;
}
