// The portable core of the window's input: what a keyboard, character or mouse message, a
// focus gain and a focus loss do to the window record's key bytes, events, mouse position and
// typed text. No Win32 here: the message pump (window_messages.cpp) and the window procedure
// (window_proc.cpp) read the system and hand their messages to these functions, then do what
// they are asked (take or release the mouse capture, translate, dispatch). The game's
// simulator hands them the messages its simulated player sends, so that the same code turns
// them into key bytes on the host.
#pragma once
#include "window/window.h"

// The window messages the core knows, by their Win32 numbers.
enum : u32 {
    window_message_quit = 0x0012,
    window_message_input = 0x00ff,
    window_message_key_down = 0x0100,
    window_message_key_up = 0x0101,
    window_message_char = 0x0102,
    window_message_sys_key_down = 0x0104,
    window_message_sys_key_up = 0x0105,
    window_message_mouse_move = 0x0200,
    window_message_left_down = 0x0201,
    window_message_left_up = 0x0202,
    window_message_left_double = 0x0203,
    window_message_right_down = 0x0204,
    window_message_right_up = 0x0205,
    window_message_right_double = 0x0206,
    window_message_middle_down = 0x0207,
    window_message_middle_up = 0x0208,
    window_message_middle_double = 0x0209,
    window_message_wheel = 0x020a,
    window_message_x_down = 0x020b,
    window_message_x_up = 0x020c,
    window_message_x_double = 0x020d,
    window_message_horizontal_wheel = 0x020e,
    window_message_user = 0x0400,
};

// The buttons still held, as a button message's wParam carries them (MK_LBUTTON, MK_RBUTTON,
// MK_MBUTTON, MK_XBUTTON1, MK_XBUTTON2).
enum : u32 { window_message_buttons_held = 0x01 | 0x02 | 0x10 | 0x20 | 0x40 };

// One message as the pump retrieved it.
struct window_message_t {
    u32 message;
    u64 wparam;
    i64 lparam;
    u32 time;
    u8 modifiers;            // held while the message was retrieved (window_event_t's bits)
    window_point_t wheel_at; // wheel messages: the position in client pixels, system y (down)
    u32 wheel_at_known;      // 0 when the system could not say where the wheel turned
};

// What the pump must do after the core has handled a message.
enum : u32 {
    window_input_capture = 1,          // take the mouse capture (a button went down)
    window_input_release_capture = 2,  // release it (the last held button went up)
    window_input_translate = 4,        // TranslateMessage: a key that may make a character
    window_input_dispatch = 8,         // not input: translate and dispatch to the window procedure
    window_input_raw = 16,             // raw input: the platform reads the record
};

// A new frame of input state: transition counts, repeat bits, events, typed text, wheel
// steps, and `resized` aged 2 -> 1 -> 0.
void window_input_frame_start(window_t* window);

// Handles one message (see window_handle_messages in window.h) and returns what the pump must
// do (window_input_*). A button press always counts as a press, whatever the key byte held:
// the byte can be stale (a press that brought the window back into focus finds it already
// down; a release that went to another window never arrived). A release of a button already
// up adds nothing. The capture is taken on every press and released once the message says no
// button is held any more, so that a release outside the window still arrives while another
// button is down. When the frame's event array is full, a button or key event takes the place
// of the oldest mouse move (a button event carries its own position).
u32 window_input_message(window_t* window, const window_message_t* message);

// The keyboard focus arrived with the pointer at `mouse` (client pixels, y up) and the keys
// held as `held` says (1 per key code 0..172 held now): held keys read as down without a
// transition, so none of them counts as pressed in this frame; mouse buttons only while the
// pointer is inside the client area.
void window_input_focus_gained(window_t* window, window_point_t mouse, const u8* held);
// The keyboard focus left: every key that was down reads as released in this frame.
void window_input_focus_lost(window_t* window, window_point_t mouse);
