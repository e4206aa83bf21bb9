// A recorder behind gl/backend.h (and the frame buffer and Present of gl/d3d11/d3d11.h) for the host build: every backend call is stored with its
// arguments, any call can be made to fail, buffers are fake objects with real memory to map,
// and every log message is captured through the log's echo sink.
//
// Fake objects are addresses inside the recorder; the render layer only passes them back.
#pragma once
#include "gl/backend.h"
#include <stddef.h>

enum recorder_kind : u32 {
    rk_buffer_create,
    rk_buffer_map,
    rk_buffer_unmap,
    rk_buffer_size,
    rk_buffer_release,
    rk_bind_batch,
    rk_bind_texture,
    rk_bind_sampler,
    rk_bind_view,
    rk_set_topology,
    rk_draw_indexed,
    rk_set_viewport,
    rk_set_scissor,
    rk_clear,
    rk_platform_frame_start,
    rk_shader_compile_vertex,
    rk_shader_compile_pixel,
    rk_input_layout,
    rk_release_bytecode,
    rk_pipeline_release,
    rk_texture_create,
    rk_initialize,
    rk_resize_frame_buffer,
    rk_present,
    rk_shutdown,
    rk_frame_capture,
    rk_frame_capture_map,
    rk_frame_capture_release,
    rk_texture_release,
    rk_count
};

// One call. Which fields mean what depends on the kind:
// buffer_create: u[0] type, u[1] size, object = the buffer made (null when failed)
// buffer_map/unmap/size/release: object = the buffer
// bind_batch: object = vertex buffer, p[0] index buffer, p[1] pipeline, p[2] constant buffer,
//             u[0] stride, u[1] index size
// bind_texture: p[0] view, p[1] sampler;  bind_sampler: p[1];  bind_view: p[0]
// set_topology: u[0];  draw_indexed: u[0] index count, u[1] start index
// set_viewport: f[0..3] top-left x, top-left y, width, height
// set_scissor: i[0..3] left, top, right, bottom;  clear: f[0..3] colour
// texture_create: p[0] pixels, u[0] width, u[1] height, u[2] bytes per pixel, u[3] flags
// shader_compile_*: p[0] source bytes, u[0] source length;  input_layout: u[0] packed format
// initialize: u[0] options (a planned failure stores the swap chain's code, 8); shutdown
// (releases the batches' buffers, the default atlas texture, the valid pipelines and the
// views, as the real one does)
// resize_frame_buffer: i[0], i[1] the window's client width and height, u[0] in_frame;
//                      present: u[0] in_frame (none while gl->device_lost is set);  frame_capture: u[0] in_frame
// frame_capture_map: u[0] wait;  frame_capture_release (only when a capture is held)
struct recorder_call_t {
    u32 kind;
    u32 u[4];
    i32 i[4];
    f32 f[4];
    const void* p[3];
    const void* object;
};

struct recorder_buffer_t {
    u32 type;
    u32 size;
    u8* memory;  // size bytes, owned by the recorder
    u32 released;
};

const u32 recorder_max_calls = 4096;
const u32 recorder_max_buffers = 256;

struct recorder_t {
    recorder_call_t calls[recorder_max_calls];
    u32 call_count;    // calls made since the last clear (even beyond the stored ones)
    u32 kind_count[rk_count];
    // The call of kind k whose number (counting from 1 since recorder_reset) is fail_at[k]
    // fails (0: none); fail_all[k] makes every call of the kind fail.
    u32 fail_at[rk_count];
    u32 fail_all[rk_count];
    recorder_buffer_t buffers[recorder_max_buffers];
    u32 buffer_count;
    // Fill mapped memory with 0xCD on every map, as write-discard hands out undefined bytes.
    u32 scribble;
    // gl_frame_capture succeeds, with a frame of the window's size whose pixel (x, y) from the
    // top left is (x, y, x ^ y) in the low bytes; by default it fails. The next
    // capture_busy_maps maps without waiting find the copy not done yet.
    u32 capture_frames;
    u32 capture_busy_maps;
    // Added to x and to x ^ y (its high byte to y) in the captured frame's pixels, so that
    // pictures of different frames differ (0: the pattern above).
    u32 capture_salt;
    // Failing maps and Presents say the device is gone (gl->device_lost =
    // DXGI_ERROR_DEVICE_REMOVED), as the real backend finds out; else they set frame_failed
    // (a Present) or nothing (a map: gl_buffer_map notes it).
    u32 device_removed;
    // Messages seen by the log's echo sink, concatenated.
    char messages[65536];
    u64 messages_length;
};

extern recorder_t recorder;

// Frees the fake buffers, clears calls, counts, failures and messages; installs the echo sink.
void recorder_reset();
// Forgets the stored calls and messages but keeps the buffers and the failure plan.
void recorder_clear_calls();
// Makes the nth call of `kind` from now on fail (1: the next one).
void recorder_fail(u32 kind, u32 nth_call);

// Calls of one kind, in order; stored in `out` up to `max`, all counted in the result.
u32 recorder_find(u32 kind, const recorder_call_t** out, u32 max);
u32 recorder_count(u32 kind);
recorder_buffer_t* recorder_buffer(const void* buffer);
// The messages as one string (null-terminated copy inside the recorder).
const char* recorder_log();
// How many times `message` occurs in the captured log.
u32 recorder_log_count(const char* message);
