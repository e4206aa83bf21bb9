// The program's whole renderer lifecycle in one process that returns from main: a shown
// window, gl_initialize, the two batches with the atlas texture, frames that draw text and
// present, gl_shutdown, the window destroyed. ctest reads the exit code, which must be 0.
// (A process that returned with the swap chain and its window alive crashed in Wine's exit
// now and then with 139; the swap chain's last release, after its views, prevents it.)
#include <string.h>

#include "gl/batch.h"
#include "gl/command.h"
#include "gl/d3d11/d3d11.h"
#include "gl/frame.h"
#include "tests/d3d11/test_window.h"

static window_t window;
static gl_t gl;

int main()
{
    if (!test_window_open(&window, 640, 480, true)) return 2;
    i32 error = 0;
    gl_initialize(&window, gl_flag_alpha_blend, &error);
    if (error) return 3;
    gl.window = &window;
    gl.commands = data_arena_create(20971520);
    gl_projection_update(&gl);
    gl_batch_create(&gl, 1000, 1000, nullptr, nullptr, &error);
    gl_batch_t* text = gl_text_batch_create(&gl, 10000, 10000, nullptr, nullptr, nullptr, 24,
                                            nullptr, &error);
    if (error) return 4;

    const f32 black[4] = {0, 0, 0, 1};
    const f32 white[4] = {1, 1, 1, 1};
    for (int frame = 0; frame < 20 && error == 0; frame++) {
        if (frame == 0 || frame == 10) gl_resize_frame_buffer(&gl, &error);
        gl_frame_start(&gl, &error);
        gl_command_push_clear(&gl, black);
        gl_command_push_text(text, DATA_LITERAL("a poem\nof two lines"), 20, 400, 0, white);
        for (u32 i = 0; i < gl.batch_count; i++) gl_command_push_batch(&gl, &gl.batches[i]);
        gl_frame_submit(&gl, &error);
        gl_present(&gl);
        gl.in_frame = 0;
    }
    if (error) return 5;
    gl_shutdown(&gl, &error);
    test_window_close(&window);
    return 0;
}
