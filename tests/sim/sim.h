// The game's simulator: the real frame loop (game_frame), the real input core of the window
// (window/window_input.h), the real poem file, pictures and log, on the render layer's recorder
// and a simulated system (window, focus, capture, double clicks, clipboard, files that fail),
// driven by a seeded list of what a player and a machine do, with every invariant checked after
// every frame.
//
// A game is a case: a seed, the monitor, the display scale, a number of frames and a list of
// events, each at a frame. sim_generate makes a case from a seed; sim_run plays it and stops at
// the first broken invariant; sim_shrink cuts a failing case down to the fewest events that
// still break the same invariant; a case is saved as text (sim_case_write) and replayed from
// it (tests/sim/cases/ holds the regression cases the tests replay).
#pragma once
#include "base/types.h"
#include <string>
#include <vector>

enum sim_kind : u8 {
    sim_pace,           // a: milliseconds a frame takes from now on
    sim_stall,          // a: milliseconds more for this frame (the process stopped)
    sim_move,           // a, b: the pointer to client pixels (y up); may be outside
    sim_word,           // a: slot, b, c: percent across and up its box in the last frame drawn
    sim_down,           // a: button 1 left, 2 right, 3 middle
    sim_up,             // a: button
    sim_key,            // a: virtual key, b: 1 down, 0 up
    sim_focus,          // a: 1 the window gets the focus back, 0 another window takes it
    sim_capture_lost,   // another window takes the mouse capture
    sim_minimise,
    sim_restore,
    sim_size,           // a, b: the framed window's new client size
    sim_dpi,            // a: the monitor's new dots per inch
    sim_lose,           // a: the device is lost at the next 0 Present, 1 Map, 2 ResizeBuffers
    sim_recreate_fail,  // a: the next a tries to make the device fail
    sim_place,          // a: place 0..2, b: 0 fine, 1 blocked, 2 removed, 3 read-only, 4 full, 5 offline
    sim_bake_fail,      // the next texture made fails
    sim_clipboard,      // a: 1 another program holds the clipboard, 0 lets it go
    sim_writer,         // a: the picture's writer may go on to 1 reading, 2 writing, 3 done
    sim_close,          // Alt+F4
    sim_kind_count
};

struct sim_event_t {
    u32 frame;
    u8 kind;
    i32 a, b, c;
};

struct sim_case_t {
    u64 seed;
    i32 monitor_width;
    i32 monitor_height;
    u32 dpi;
    u32 frames;
    std::vector<sim_event_t> events;  // ordered by frame; same-frame events in list order
};

struct sim_result_t {
    bool failed;
    u32 frame;              // where the invariant broke
    std::string invariant;  // its name
    std::string detail;     // what was seen
    u64 digest;             // of every frame's poem and drawing and the files at the end
    f64 seconds_played;     // simulated player time
    u32 frames_run;
};

struct sim_options_t {
    // An invariant made to break on purpose at this frame (the simulator's own test), or null.
    const char* break_invariant;
    u32 break_frame;
    bool quiet;  // no line on standard error for a failure
};

sim_case_t sim_generate(u64 seed);
sim_result_t sim_run(const sim_case_t& game, const sim_options_t* options);
// The fewest events (and frames) found within `seconds` that still break `invariant` (played
// with `options`, which may be null).
sim_case_t sim_shrink(const sim_case_t& game, const std::string& invariant, f64 seconds,
                      const sim_options_t* options = nullptr);

bool sim_case_write(const sim_case_t& game, const char* path, const sim_result_t* result);
bool sim_case_read(const char* path, sim_case_t* game);
std::string sim_event_text(const sim_event_t& event);
