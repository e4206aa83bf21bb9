// The game's start-up after the window exists, in its fixed order: the renderer with its
// 20 MiB command arena, the untextured batch, the text batch (which loads the fonts), the
// generator's seed, the word area, the 32 words, the 10 MiB poem arena and the introduction.
//
// When a step fails, the later ones are not taken: no word is spawned and the caller must not
// enter the frame loop. The caller then releases the renderer (gl_shutdown) and tells the
// player the summary; the technical lines logged on the way go to log.txt.
#pragma once
#include "base/data.h"

struct window_t;
struct gl_t;

// What the renderer is made with: alpha blending (straight alpha), no culling, no depth test.
// The frame loop makes it again with the same after a lost device.
const u32 game_gl_options = 4;  // gl_flag_alpha_blend

// Bytes of the render state's frame command arena (the poem arena's: poem_arena_size).
const u64 game_command_arena_size = 20971520;

struct game_start_t {
    u64 command_arena_size;  // 0: game_command_arena_size
    u64 poem_arena_size;     // 0: poem_arena_size (app/game.h)
    // Null, or told the name of each step as it ends (the start-up benchmark times them).
    void (*step_done)(const char* step);
};

// Starts the game on a created window (window->running set) into `gl` (zeroed by the caller)
// and the program-wide `game`. Returns null when the game can run, else one line that says
// what failed, for the player.
const char* game_start(window_t* window, gl_t* gl, i32* render_error, const game_start_t* options);

// The line for a failed gl_initialize: which step failed, by its code.
const char* game_start_render_failure(i32 code);

// The two font files the text batch reads (text/font.h, gl_default_font_atlas_create), in its
// order: the monospace font, then the proportional one.
extern const data_t game_font_files[2];

// The line for a text batch that failed on its fonts (render codes 32 to 40), in the player's
// words, naming every one of `files` that cannot be used:
//   the font file C:\Windows\Fonts\consola.ttf could not be read (<the system's reason>)
//   the font file <name> is not a TrueType font the game can use
// joined by "; " and ended with ".". The font code stops at the first file it cannot use, so
// each file is read and checked again here (the check's own log lines are held back: log.txt
// keeps the font code's line). When every file is usable the atlas itself failed (its memory,
// say), and the line says so. Held in a buffer of this file, valid until the next call.
const char* game_start_font_failure(const data_t* files, u32 count, i32 code);
