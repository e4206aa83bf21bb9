// The simulated system under the game (tests/sim/sim_system.cpp): the physical state of the
// pointer, buttons, keys, focus and capture, and the messages waiting for the game's pump.
#pragma once
#include "window/window_input.h"
#include <stdlib.h>
#include <string>

enum : u32 {
    sim_item_message = 1,     // a queued window message
    sim_item_focus_gained,    // WM_SETFOCUS, sent while the pump runs
    sim_item_focus_lost,      // WM_KILLFOCUS
    sim_item_geometry,        // WM_SIZE: minimised, restored or resized
    sim_item_dpi,             // WM_DPICHANGED
};

struct sim_item_t {
    u32 kind;
    window_message_t message;
    i32 press_x, press_y;  // the pointer when the message was made (client pixels, y up)
    u32 dpi;
};

const u32 sim_queue_capacity = 512;
const u32 sim_press_capacity = 64;
const u32 sim_double_click_ms = 500;

struct sim_system_t {
    window_t* window;
    i32 monitor_width, monitor_height;
    i32 framed_width, framed_height;
    u32 fullscreen;
    u32 minimised;
    u32 focused;
    u32 capture;
    i32 cursor_x, cursor_y;  // client pixels, y up
    u32 buttons;             // bit 0 left, 1 right, 2 middle
    u8 keys_down[256];       // by virtual key
    u32 time_ms;
    u32 last_down_time;      // of the last left press that may start a double click; 0 none
    i32 last_down_x, last_down_y;
    sim_item_t queue[sim_queue_capacity];
    u32 queue_count;
    // What the last pump delivered: each WM_LBUTTONDOWN (not a double click's second press)
    // where it was made, F12 presses and Ctrl+C presses (no repeats).
    i32 delivered_presses[sim_press_capacity][2];
    u32 delivered_press_count;
    u32 delivered_f12;
    u32 delivered_copy;
    u32 clipboard_held;
    std::string clipboard;
};

extern sim_system_t sim_system;

void sim_system_reset(window_t* window, i32 monitor_width, i32 monitor_height, u32 dpi);
void sim_system_move(i32 x, i32 y);
void sim_system_button(u32 button, u32 down);
void sim_system_key(u32 vk, u32 down);
void sim_system_repeat(u32 vk);
void sim_system_focus(u32 gained);
void sim_system_capture_lost(void);
void sim_system_minimise(u32 minimised);
void sim_system_size(i32 width, i32 height);
void sim_system_dpi(u32 dpi);
