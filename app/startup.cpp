// The game's start-up after the window, and what to tell the player when a step fails.
#include "app/startup.h"
#include "app/game.h"
#include "base/errors.h"
#include "gl/batch.h"
#include "gl/d3d11/d3d11.h"
#include "window/window.h"

const char* game_start_render_failure(i32 code)
{
    switch (code) {
    case 0: return nullptr;
    case 1: return "Direct3D 11 could not be set up: it was given no window.";
    case 2: return "Direct3D 11 could not be set up: no Direct3D 11.1 device, hardware or WARP, could be created.";
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        return "Direct3D 11 could not be set up: the device lacks the Direct3D 11.1 or DXGI 1.2 interfaces the game needs.";
    case 8: return "Direct3D 11 could not be set up: the swap chain for the window could not be created.";
    case 9:
    case 10:
    case 11:
        return "Direct3D 11 could not be set up: the blend, rasterizer or depth-stencil state could not be created.";
    case 12: return "Direct3D 11 could not be set up: the texture samplers could not be created.";
    default: return "Direct3D 11 could not be set up.";
    }
}

static void game_start_step(const game_start_t* options, const char* step)
{
    if (options && options->step_done) options->step_done(step);
}

static_assert(game_gl_options == gl_flag_alpha_blend, "the renderer blends, nothing else");

const char* game_start(window_t* window, gl_t* gl, i32* render_error, const game_start_t* options)
{
    u64 command_size = options && options->command_arena_size ? options->command_arena_size : game_command_arena_size;
    u64 poem_size = options && options->poem_arena_size ? options->poem_arena_size : poem_arena_size;
    game.window = window;

    // The renderer and its command list.
    gl_initialize(window, game_gl_options, render_error);
    if (*render_error != 0) return game_start_render_failure(*render_error);
    gl->window = window;
    gl->commands = data_arena_create(command_size);
    if (!gl->commands.bytes)
        return "the memory for the frame's drawing commands could not be reserved.";
    gl_projection_update(gl);
    game_start_step(options, "gl_initialize");

    // The untextured batch, then the text batch, which loads the fonts.
    game.shape_batch = gl_batch_create(gl, 1000, 1000, nullptr, nullptr, render_error);
    game_start_step(options, "gl_batch_create");
    // The text at the window's display scale: 24 pixels at 96 DPI.
    game.scale = window_scale(window);
    u32 text_pixels = game_lengths(game.scale).text_pixels;
    game.text_batch = gl_text_batch_create(gl, 10000, 10000, nullptr, nullptr, nullptr, text_pixels,
                                           nullptr, render_error);
    game_start_step(options, "gl_text_batch_create");
    if (*render_error >= error_messages[error_gl_font_file_unreadable].code &&
        *render_error <= error_messages[error_gl_font_atlas_memory].code)
        return "the fonts could not be loaded.";
    if (*render_error != 0 || !game.shape_batch || !game.text_batch) return "the renderer could not be set up.";

    // The poem's memory before any word: a game that cannot keep its poem does not start.
    game.poem = data_arena_create(poem_size);
    if (!game.poem.bytes) return "the memory for the poem could not be reserved.";

    // The generator, the word area, the 32 words, the introduction.
    u64 seed_state = 0, seed_sequence = 0;
    random_get_entropy(&seed_state, 8);
    random_get_entropy(&seed_sequence, 8);
    random_seed(&game.random, seed_state, seed_sequence);
    word_area_update();
    for (u32 s = 0; s < word_slot_count; ++s) word_spawn(s);
    game.intro = 1;
    game_start_step(options, "words spawned");
    return nullptr;
}
