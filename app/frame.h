// One frame of the game: the body of the program's only loop.
//
//   while (window.running) game_frame(&loop);
//
// A frame: pump the window's messages; end the loop after this frame on a close request;
// toggle fullscreen on Escape; Ctrl+C; recreate the frame buffer when the window changed; bake
// the text again when the display scale changed; frame start, a black clear, the game's update
// (its text commands), one batch command per batch, submission; F12's picture; the arrow
// cursor while the mouse is inside the client area;
// Present; the poem's file when this frame's clicks changed the poem (app/keep.h).
//
// While the client area is empty (a minimised window) there is nothing to draw into: the frame
// draws nothing, leaves the swap chain alone and returns, and the next frame's pump sleeps
// until a message arrives instead of spinning. The game's clock stops meanwhile, so the words
// go on where they were. A render error met on the way (logged where it happened) does not
// stop drawing for good: the next frame clears the code and makes a new frame buffer.
//
// A lost device (removed, reset or hung, found by a Map or Present): the loss is logged once
// and flushed to log.txt, and from the next frame on nothing is drawn until the device,
// swap chain, shaders, states, buffers and atlas texture are made again (gl_device_recreate)
// with the same words and the same poem. While that fails the loop tries again about once a
// second, the pump waiting for a message in between, and logs nothing more (a try's own
// messages would repeat the loss every second). The game's clock stands still meanwhile.
// Any other failed Map or Present: the next frame waits up to a frame's time for a message
// before it draws, and while the failure repeats frame after frame only its first frame logs.
//
// The frame reaches the system only through window/window.h (pump, fullscreen, cursor,
// clipboard), gl/d3d11/d3d11.h (frame buffer, read-back, Present) and base/ (files). The program links window/ and gl/d3d11/; host
// tests link a scripted window and the render layer's recorder instead, so this file is
// portable.
#pragma once
#include "base/types.h"

struct window_t;
struct gl_t;

typedef void game_frame_step_fn(void);

struct game_loop_t {
    window_t* window;
    gl_t* gl;                        // its `window` is the same record
    i32* render_error;               // the program's render error code
    // Records the frame's drawing between the clear and the batch commands. Null: game_update;
    // tests and benchmarks record texts of their own.
    game_frame_step_fn* record;
    // Null, or called after submission and before the cursor and Present: where tests read
    // the finished back buffer, which the flip model drops at Present.
    game_frame_step_fn* submitted;
    u32 waiting;                     // the last frame had no client area: the next pump waits
    u32 frame_buffer_lost;           // a render error dropped the frame buffer: make it again
    u32 wait_ms;                     // the next pump first waits up to this long for a message
    u32 trouble;                     // the last frame's Map or Present failed
    u32 recover_attempts;            // failed tries to make the lost device again
    u64 recover_at;                  // the game clock's reading for the next try
    u32 bake_failed;                 // the text could not be baked at the window's scale yet
    u32 bake_wait;                   // frames to wait before the next try
};

// Milliseconds between tries to make a lost device again, and the wait after a failed frame.
const u32 game_frame_recover_ms = 1000;
const u32 game_frame_trouble_ms = 16;
// Frames between tries to bake the text at a new display scale after a try failed.
const u32 game_frame_bake_retry_frames = 30;

// Runs one frame (see above). Returns true when the frame was drawn and presented, false
// when the client area was empty or the frame buffer could not be made (nothing drawn, the
// next pump waits for a message), or the device is lost or was lost in this frame.
bool game_frame(game_loop_t* loop);
