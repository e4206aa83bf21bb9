// The Direct3D 11 renderer's device, swap chain and frame buffer.
//
// The Direct3D objects live in the window record (window_t::gl, a gl_platform_t): every field
// there owns one reference or is null, and releasing a reference nulls its field. The render
// state reaches them through gl_t::window.
//
// Order of use: window creation; gl_initialize; batch creation; then per frame
// gl_resize_frame_buffer (when the window's `resized` flag is set), gl_frame_start, recording,
// gl_frame_submit, gl_present, in_frame = 0 (app/frame.h runs them); at exit gl_shutdown.
//
// Errors: the render error code, by pointer. Every operation here does nothing when the code
// is already non-zero, except gl_resize_frame_buffer (it still drops the views) and
// gl_shutdown (runs whatever the code holds). Failures store their code (base/errors.h) only
// while the code is 0 and go to log_error; warnings go to log_append.
// This header compiles without <windows.h>: the COM interfaces are only forward declared.
#pragma once
#include "gl/gl.h"

struct window_t;

// Creates the device (hardware, else WARP with a warning), the immediate context, a
// flip-discard swap chain of two R8G8B8A8_UNORM buffers for window->handle (client size),
// the rasterizer state (scissor always on), the depth-stencil state, the blend state when
// `options` holds gl_flag_alpha_blend (straight alpha), and the five samplers, into window->gl.
// The three states are bound and then held only by the context. No views yet: the first
// gl_resize_frame_buffer makes them.
// Codes: 1 null window, 2 no device at all, 3..8 device / DXGI queries and the swap chain,
// 9 blend, 10 rasterizer, 11 depth-stencil state, 12 a sampler. A failure leaves every field
// of window->gl null. Flushes the log to "log.txt" on every path.
void gl_initialize(window_t* window, u32 options, i32* error);

// Resizes the swap chain's buffers to the window's client area and remakes the sRGB
// render-target view of buffer 0 and a D24_UNORM_S8_UINT depth-stencil view of the same size.
// Must run outside a frame: with gl->in_frame set it stores 27. Also 28 ResizeBuffers (or no
// swap chain), 29 GetBuffer, 30 render-target view, 20 depth texture, 31 depth-stencil view.
// Whenever the code ends up non-zero (here or on entry) both views are released.
void gl_resize_frame_buffer(gl_t* gl, i32* error);

// Presents the back buffer with sync interval 1. A failure is noted in the render state, not
// logged: DXGI_ERROR_DEVICE_REMOVED, _RESET or _HUNG, or any failure while the device reports
// a removed reason, sets gl->device_lost to the reason (gl_device_recreate, gl/frame.h, makes
// everything again); any other failure sets gl->frame_failed. Nothing is presented while
// device_lost is set. The frame loop clears gl->in_frame afterwards.
// A failed Map is noted the same way (gl_backend_buffer_map).
void gl_present(gl_t* gl);

// A switch for tests of a lost device; the program never sets it (only its device-loss test
// build, app/CMakeLists.txt). Present number `present_lost_at` (counted from 1; 0 never)
// reports DXGI_ERROR_DEVICE_REMOVED instead of presenting, once; from then on creating a
// device fails for `create_fail_ms` milliseconds.
struct gl_device_fault_t {
    u32 present_lost_at;
    u32 create_fail_ms;
    u32 presents;            // Presents so far
    u32 fired;               // the loss was reported
    u64 create_fail_until;   // performance counter; creation fails before it
};
extern gl_device_fault_t gl_device_fault;

// Releases every Direct3D object of the render layer: each batch's buffers (unmapped first if
// mapped) and its texture (the atlas texture, through the text batch), the default atlas
// texture, a frame capture (gl_frame_capture_release), the valid pipelines, the context's
// bindings and the window's gl_platform_t.
// Leaves every released field null, so a second call releases nothing. Does not destroy the
// window, which may end with the process.
void gl_shutdown(gl_t* gl, i32* error);

// A frame kept for a picture of the screen, in three steps so that no frame waits for the
// device or copies the pixels:
//   gl_frame_capture          after gl_frame_submit, before gl_present (flip-discard drops the
//                             buffer at Present): the device copies the back buffer into
//                             memory the CPU can read. Nothing waits.
//   gl_frame_capture_map      in a later frame: once the copy is done, its pixels are readable
//                             through *pixels until the release; 0 while the device is still
//                             busy with it (try again next frame), unless `wait`.
//   gl_frame_capture_release  unmaps and drops the copy (any step; also gl_shutdown).
// The pixels may be read on another thread while the game's thread goes on drawing; only the
// release must wait until that reading is over.
// Some drivers (Wine's) hand back the linear values that the sRGB view wrote while the screen
// shows them encoded. The first frame buffer made tells which: it is cleared to grey once and
// one pixel copied, before the first frame clears it; the first capture reads that pixel, and
// `encode` maps each stored byte to what the screen shows.
// One capture at a time. Failures log nothing and leave the render error code alone; a map
// that finds the device lost notes it in the render state as every Map does.
struct gl_frame_pixels_t {
    const u8* rgba;   // 4 bytes per pixel (red, green, blue, alpha), rows `pitch` bytes apart, top row first
    u64 pitch;
    u32 width;
    u32 height;
    u8 encode[256];   // stored byte -> the byte the screen shows
};
// 1 when the copy is on its way; 0 when a capture is already held, there is no frame buffer,
// its format is not R8G8B8A8 or a Direct3D call failed (the frame is left as it was).
u32 gl_frame_capture(gl_t* gl);
// 1: mapped, *pixels set; 0: not done yet (only without `wait`); -1: no capture, or the map
// failed (the capture is then released).
i32 gl_frame_capture_map(gl_t* gl, u32 wait, gl_frame_pixels_t* pixels);
void gl_frame_capture_release(gl_t* gl);
