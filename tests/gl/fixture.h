// A render state on a 1280 x 720 window whose frame-buffer views exist, driven through the
// recorder. Shared by the render-layer tests and benchmarks.
#pragma once
#include "recorder.h"
#include "window/window.h"

struct gl_fixture_t {
    window_t window;
    gl_t gl;
    i32 error;
};

// Resets the recorder and the default atlas texture, zeroes the window and the render state,
// and gives the state the program's 20 MiB command arena (made once, reused) and a projection.
void gl_fixture_init(gl_fixture_t* f);

// The default atlas at 24 pixels: the Windows font paths in the Windows build, the DejaVu
// stand-ins in the host build. Built once per process.
gl_font_atlas_t* gl_fixture_default_atlas();

// Bytes of the 20 MiB main command arena.
const u64 gl_fixture_command_arena_size = 20971520;
