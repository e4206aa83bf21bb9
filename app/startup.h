// The game's start-up after the window exists, in its fixed order: the renderer with its
// 20 MiB command arena, the untextured batch, the text batch (which loads the fonts), the
// generator's seed, the word area, the 32 words, the 10 MiB poem arena and the introduction.
//
// When a step fails, the later ones are not taken: no word is spawned and the caller must not
// enter the frame loop. The caller then releases the renderer (gl_shutdown) and reports the
// summary with the messages logged on the way.
#pragma once
#include "base/types.h"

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
