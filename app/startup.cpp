// The game's start-up after the window, and what to tell the player when a step fails.
#include "app/startup.h"
#include "app/game.h"
#include "base/errors.h"
#include "base/file.h"
#include "base/log.h"
#include "base/os.h"
#include "gl/batch.h"
#include "gl/d3d11/d3d11.h"
#include "text/font.h"
#include "window/window.h"
#include <stdarg.h>
#include <stdio.h>

const data_t game_font_files[2] = {DATA_LITERAL("C:\\Windows\\Fonts\\consola.ttf"),
                                   DATA_LITERAL("C:\\Windows\\Fonts\\Verdana.ttf")};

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

static char font_failure_line[2048];
static u64 font_failure_length;

// Appends to the font failure line; what does not fit is cut (the line stays terminated).
static void font_failure_append(const char* format, ...)
{
    u64 room = sizeof(font_failure_line) - font_failure_length;
    va_list arguments;
    va_start(arguments, format);
    int n = vsnprintf(font_failure_line + font_failure_length, room, format, arguments);
    va_end(arguments);
    if (n > 0) font_failure_length += (u64)n < room ? (u64)n : room - 1;
}

// Whether the font code would take the file: its check of one font, on an atlas of its own
// in memory here (nothing is built or baked). Only the check's verdict on the file counts:
// anything else it could report (memory, code points) is not the file's fault.
static bool font_file_usable(data_t file, data_t name)
{
    if (!file.bytes) return false;  // empty
    static u64 room[(sizeof(gl_font_t) + 64) / sizeof(u64)];
    gl_font_atlas_t scratch = {};
    scratch.memory = data_t{sizeof(room), 0, (u8*)room};
    i32 error = 0;
    log_set_quiet(1);
    gl_font_add(&scratch, file, 24.0f, gl_default_codepoints, gl_default_codepoint_count, 0, name, &error);
    log_set_quiet(0);
    return error != error_messages[error_gl_font_file_not_truetype].code;
}

const char* game_start_font_failure(const data_t* files, u32 count, i32 code)
{
    font_failure_length = 0;
    font_failure_line[0] = 0;
    for (u32 f = 0; f < count; f++) {
        int name_length = (int)files[f].used;
        const char* name = (const char*)files[f].bytes;
        const char* separator = font_failure_length ? "; " : "";
        i32 read_error = 0;
        data_t file = file_read_all(files[f], 0, &read_error);
        if (read_error) {
            char reason[256];
            u64 reason_length = os_error_text(file_system_error, (u8*)reason, sizeof(reason));
            if (reason_length == 0) {
                int n = snprintf(reason, sizeof(reason), "system error %u", (unsigned)file_system_error);
                reason_length = n > 0 ? (u64)n : 0;
            }
            font_failure_append("%sthe font file %.*s could not be read (%.*s)", separator, name_length,
                                name, (int)reason_length, reason);
            continue;
        }
        if (!font_file_usable(file, files[f])) {
            font_failure_append("%sthe font file %.*s is not a TrueType font the game can use", separator,
                                name_length, name);
        }
        if (file.bytes) os_memory_release(file.bytes, file.reserved);
    }
    if (font_failure_length == 0) {
        bool memory = code == error_messages[error_gl_font_atlas_memory].code ||
                      code == error_messages[error_gl_font_add_memory_full].code ||
                      code == error_messages[error_gl_font_atlas_bake_bitmap_full].code ||
                      code == error_messages[error_gl_font_atlas_bake_scratch].code;
        font_failure_append(memory ? "the fonts could not be loaded: not enough memory for their glyphs"
                                   : "the fonts could not be loaded");
    }
    font_failure_append(".");
    return font_failure_line;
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
        *render_error <= error_messages[error_gl_font_atlas_bake_stale].code)
        return game_start_font_failure(game_font_files, 2, *render_error);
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
