// The program's whole renderer lifecycle in one process that returns from main as the game
// does: a shown window, gl_initialize, the two batches with the atlas texture, frames of the
// game loop that draw text and present (the frame buffer made again on the way), gl_shutdown,
// and the window left to end with the process. ctest reads the exit code, which must be 0.
// (A process that returned with the swap chain and its window alive crashed in Wine's exit
// now and then with 139; the swap chain's last release, after its views, prevents it.)
#include "app/frame.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "gl/d3d11/d3d11.h"
#include "tests/d3d11/test_window.h"

static window_t window;
static gl_t gl;
static gl_batch_t* text;

static void record_poem(void)
{
    const f32 white[4] = {1, 1, 1, 1};
    gl_command_push_text(text, DATA_LITERAL("a poem\nof two lines"), 20, 400, 0, white);
}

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
    text = gl_text_batch_create(&gl, 10000, 10000, nullptr, nullptr, nullptr, 24, nullptr, &error);
    if (error) return 4;

    game_loop_t loop = {&window, &gl, &error, record_poem, nullptr, 0, 0};
    for (int frame = 0; frame < 20; frame++) {
        if (frame == 0 || frame == 10) window.resized = 2;
        if (!game_frame(&loop)) return 5;
    }
    gl_shutdown(&gl, &error);
    return 0;
}
