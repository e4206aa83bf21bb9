// The window record: one per window, owned by the caller (the frame loop keeps it on its stack),
// zeroed by window_create. Portable declaration: Win32 handles are opaque here, and only
// window/ creates or uses them.
//
// Coordinates: client pixels, origin at the bottom-left corner, y up.
#pragma once
#include "base/types.h"
#include "gl/d3d11/gl_platform.h"

struct HWND__;
struct HINSTANCE__;
struct HICON__;  // HCURSOR

enum : u8 {
    window_event_mouse = 1,       // button press or release, or wheel step
    window_event_mouse_move = 2,
    window_event_key = 4,
};

// The program's own key codes (0..172); window_key_to_vk maps them to virtual keys.
enum : u8 {
    window_key_mouse_left = 1,
    window_key_mouse_right = 2,
    window_key_mouse_middle = 3,
    window_key_mouse_x1 = 4,
    window_key_mouse_x2 = 5,
    window_key_escape = 22,
};

struct window_event_t {
    u8 kind;
    u8 key;
    u8 key_state;  // bit 0 down, bit 1 auto-repeat
    u8 modifiers;
    u32 scancode;
    u32 time;
    union {
        struct {
            i32 mouse_x;
            i32 mouse_y;
            f32 wheel_x;
            f32 wheel_y;
        };
        struct {
            u32 codepoint;
            u8 utf8[4];
            u8 utf8_length;
        };
    };
};

struct window_t {
    u32 running;
    u32 close_requested;
    u32 focused;
    u32 fullscreen;
    u32 maximized;
    i32 client_x;
    i32 client_y;
    i32 width;
    i32 height;
    i32 windowed_x;
    i32 windowed_y;
    i32 windowed_width;
    i32 windowed_height;
    u32 resized;
    u8 keys[256];
    u8 scancode_keys[256];
    u32 text_codepoints[32];
    u32 text_count;
    u8 text_utf8[128];
    u8 text_utf8_lengths[32];
    u8 text_utf8_size;
    i32 mouse_x;
    i32 mouse_y;
    f32 wheel_x;
    f32 wheel_y;
    window_event_t events[32];
    u32 event_count;
    HWND__* handle;
    HINSTANCE__* instance;
    HICON__* cursor_previous;
    HICON__* cursor_arrow;
    HICON__* cursor_hand;
    HICON__* cursor_ibeam;
    HICON__* cursor_size_ns;
    HICON__* cursor_size_we;
    gl_platform_t gl;
    u32 double_click_time;
    u32 wheel_scroll_lines;
    u32 caret_blink_time;
    i32 double_click_width;
    i32 double_click_height;
};

// Key state byte: bit 0 down now, bit 1 auto-repeat this frame, bits 2..7 transitions this
// frame (in steps of 4). Pressed this frame: down and at least one transition.
inline bool window_key_pressed(u8 state) { return (state & 1) != 0 && (state & 0xfc) != 0; }
inline bool window_key_released(u8 state) { return (state & 1) == 0 && (state & 0xfc) != 0; }
