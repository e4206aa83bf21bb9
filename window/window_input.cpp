// Keyboard, character and mouse messages, focus gain and loss: the window record's input state
// from the messages alone. Portable: the host build compiles it for the simulator and tests.
#include "window/window_input.h"
#include "base/errors.h"
#include "base/file.h"

u16 window_pending_high_surrogate;

enum : u32 { window_event_capacity = 32 };

static_assert(sizeof(((window_t*)nullptr)->events) / sizeof(window_event_t) == window_event_capacity,
              "the event array holds window_event_capacity events");

static i32 window_flip_y(const window_t* window, i32 y) { return window->height - 1 - y; }

// Appends a zeroed event, or returns null when the frame's array is full. An event that is
// not a move may take the place of the oldest move: a press or a key matters more to the
// frame than a position the pointer passed through.
static window_event_t* window_event_append(window_t* window, bool move)
{
    if (window->event_count >= window_event_capacity && !move) {
        for (u32 i = 0; i < window->event_count; i++) {
            if (window->events[i].kind != window_event_mouse_move) continue;
            for (u32 j = i + 1; j < window->event_count; j++) window->events[j - 1] = window->events[j];
            window->event_count--;
            break;
        }
    }
    if (window->event_count >= window_event_capacity) return nullptr;
    window_event_t* event = &window->events[window->event_count++];
    *event = window_event_t{};
    return event;
}

void window_input_frame_start(window_t* window)
{
    window->resized = window->resized == 2 ? 1 : 0;
    window->text_count = 0;
    window->text_utf8_size = 0;
    window->wheel_x = 0;
    window->wheel_y = 0;
    for (u32 i = 0; i < window_event_capacity; i++) window->events[i] = window_event_t{};
    window->event_count = 0;
    for (u32 code = 0; code < window_key_count; code++)
        window->keys[code] = window_key_byte_frame_start(window->keys[code]);
    for (u32 i = 0; i < 256; i++) window->scancode_keys[i] = window_key_byte_frame_start(window->scancode_keys[i]);
}

static u32 window_input_button(window_t* window, u8 button, const window_message_t* message, u32 down)
{
    window->keys[button] = window_key_byte_button(window->keys[button], down);
    window->mouse_x = (i16)(message->lparam & 0xffff);
    window->mouse_y = window_flip_y(window, (i16)((message->lparam >> 16) & 0xffff));
    if (window_event_t* event = window_event_append(window, false)) {
        event->kind = window_event_mouse;
        event->key = button;
        event->key_state = (u8)down;
        event->modifiers = message->modifiers;
        event->mouse_x = window->mouse_x;
        event->mouse_y = window->mouse_y;
        event->time = message->time;
    }
    // The capture makes the release arrive even when it happens outside the window; it is
    // kept while any button is still held, so that button's release arrives too.
    if (down) return window_input_capture;
    return (message->wparam & window_message_buttons_held) ? 0u : (u32)window_input_release_capture;
}

static void window_input_key(window_t* window, const window_message_t* message)
{
    i64 lparam = message->lparam;
    u32 down = (lparam & 0x80000000) ? 0 : 1;
    // A posted message can carry any wParam; only 0..255 are virtual keys.
    u8 code = message->wparam < 256 ? window_vk_to_key[message->wparam] : 0;
    u8 old = window->keys[code];

    u32 extended = (u32)(lparam >> 24) & 1;
    u32 scancode = (u32)(lparam >> 16) & 0xff;
    if (extended) {
        if (scancode != 0x45) scancode += 0xe000;  // an extended 0x45 is Num Lock, plain
    } else if (scancode == 0x45) {
        scancode = 0xe11d45;  // Pause
    } else if (scancode == 0x54) {
        scancode = 0xe037;  // Alt+Print Screen
    }
    // The system sends Print Screen's key-down without a matching state change: count every one.
    // Any other key-down says whether the key was down before (an auto-repeat): that, not the
    // byte, decides whether it is a press. The byte can be stale either way: a key pressed
    // just before the focus arrived reads down already, and one that went down while another
    // window had the focus reads up when its repeats come.
    bool force = scancode == 0xe037;
    u8 state;
    if (down && !force) {
        bool repeat = (lparam & 0x40000000) != 0;
        state = repeat ? (u8)((old & 0xfcu) | 2u | 1u) : (u8)(((old & 0xfcu) + 4u) | 1u);
    } else {
        state = window_key_byte_key(old, down, force);
    }
    window->keys[code] = state;

    // Shift, Ctrl and Alt also update their left or right key code.
    const u32 vk_shift = 0x10, vk_control = 0x11, vk_menu = 0x12;
    const u32 vk_left_shift = 0xa0, vk_right_shift = 0xa1, vk_left_control = 0xa2,
              vk_right_control = 0xa3, vk_left_menu = 0xa4, vk_right_menu = 0xa5, vk_f4 = 0x73;
    u32 left_right = 0;
    if (message->wparam == vk_shift) left_right = scancode == 0x2a ? vk_left_shift : vk_right_shift;
    else if (message->wparam == vk_control) left_right = extended ? vk_right_control : vk_left_control;
    else if (message->wparam == vk_menu) left_right = extended ? vk_right_menu : vk_left_menu;
    if (left_right) {
        code = window_vk_to_key[left_right];
        window->keys[code] = state;
    }

    if (message->message == window_message_sys_key_down && message->wparam == vk_f4) window->close_requested = 1;

    if (window_event_t* event = window_event_append(window, false)) {
        event->kind = window_event_key;
        event->key = code;
        event->scancode = scancode;
        event->key_state = (u8)((state & 2) | down);
        event->time = message->time;
        event->modifiers = message->modifiers;
    }
}

static void window_input_char(window_t* window, const window_message_t* message)
{
    u32 codepoint;
    if (!window_utf16_unit((u16)message->wparam, &window_pending_high_surrogate, &codepoint)) return;
    u8 utf8[4] = {};
    u8 length = utf8_encode_code_point(codepoint, utf8);

    if (window->text_count < 32) {
        u32 i = window->text_count;
        window->text_codepoints[i] = codepoint;
        for (u32 b = 0; b < length; b++) window->text_utf8[window->text_utf8_size + b] = utf8[b];
        window->text_utf8_lengths[i] = length;
        window->text_utf8_size = (u8)(window->text_utf8_size + length);
        window->text_count = i + 1;
    }
    // Normally the key event that produced the character.
    if (window->event_count > 0) {
        window_event_t* event = &window->events[window->event_count - 1];
        event->codepoint = codepoint;
        for (u32 b = 0; b < 4; b++) event->utf8[b] = utf8[b];
        event->utf8_length = length;
        event->time = message->time;
    }
}

static void window_input_mouse_move(window_t* window, const window_message_t* message)
{
    window->mouse_x = (i16)(message->lparam & 0xffff);
    window->mouse_y = window_flip_y(window, (i16)((message->lparam >> 16) & 0xffff));

    window_event_t* event = nullptr;
    if (window->event_count > 0 && window->events[window->event_count - 1].kind == window_event_mouse_move) {
        event = &window->events[window->event_count - 1];  // moves coalesce
        *event = window_event_t{};
    } else {
        event = window_event_append(window, true);
        if (!event) {
            i32 no_code = 0;  // a notice: it stores no code
            error_report(&no_code, error_notice_dropped_mouse_move);
            return;
        }
    }
    event->kind = window_event_mouse_move;
    event->modifiers = message->modifiers;
    event->mouse_x = window->mouse_x;
    event->mouse_y = window->mouse_y;
    event->time = message->time;
}

static void window_input_wheel(window_t* window, const window_message_t* message, bool horizontal)
{
    f32 steps = (f32)(i16)((message->wparam >> 16) & 0xffff) / 120.0f;
    if (horizontal) window->wheel_x = steps;
    else window->wheel_y = steps;

    if (window_event_t* event = window_event_append(window, false)) {
        event->kind = window_event_mouse;
        event->modifiers = message->modifiers;
        event->time = message->time;
        if (message->wheel_at_known) {
            event->mouse_x = message->wheel_at.x;
            event->mouse_y = window_flip_y(window, message->wheel_at.y);
        }
        if (horizontal) event->wheel_x = steps;
        else event->wheel_y = steps;
    }
}

u32 window_input_message(window_t* window, const window_message_t* message)
{
    switch (message->message) {
    case window_message_quit: window->close_requested = 1; return 0;
    case window_message_key_down:
    case window_message_key_up:
    case window_message_sys_key_down:
    case window_message_sys_key_up:
        window_input_key(window, message);
        return window_input_translate;  // queues the WM_CHAR this key makes
    case window_message_char: window_input_char(window, message); return 0;
    case window_message_input: return window_input_raw;
    case window_message_mouse_move: window_input_mouse_move(window, message); return 0;
    case window_message_left_down: return window_input_button(window, window_key_mouse_left, message, 1);
    case window_message_left_up: return window_input_button(window, window_key_mouse_left, message, 0);
    case window_message_right_down: return window_input_button(window, window_key_mouse_right, message, 1);
    case window_message_right_up: return window_input_button(window, window_key_mouse_right, message, 0);
    case window_message_middle_down: return window_input_button(window, window_key_mouse_middle, message, 1);
    case window_message_middle_up: return window_input_button(window, window_key_mouse_middle, message, 0);
    case window_message_x_down:
    case window_message_x_up: {
        // Only XBUTTON1 and XBUTTON2 exist; anything else would index past the button codes.
        u32 x = (u32)(message->wparam >> 16) & 0xffff;
        if (x != 1 && x != 2) return 0;
        u8 button = (u8)(window_key_mouse_middle + x);
        return window_input_button(window, button, message, message->message == window_message_x_down);
    }
    case window_message_wheel: window_input_wheel(window, message, false); return 0;
    case window_message_horizontal_wheel: window_input_wheel(window, message, true); return 0;
    case window_message_user: return 0;
    default: return window_input_dispatch;  // double clicks included
    }
}

void window_input_focus_gained(window_t* window, window_point_t mouse, const u8* held)
{
    window->mouse_x = mouse.x;
    window->mouse_y = mouse.y;
    window->keys[0] = 0;
    bool inside = mouse.x >= 0 && mouse.x < window->width && mouse.y >= 0 && mouse.y < window->height;
    for (u32 code = window_key_mouse_left; code <= window_key_mouse_x2; code++)
        window->keys[code] = inside && held[code] ? 1 : 0;
    for (u32 code = window_key_mouse_x2 + 1; code < window_key_count; code++) window->keys[code] = held[code] ? 1 : 0;
    window->text_count = 0;
    window->text_utf8_size = 0;
    window->focused = 1;
}

void window_input_focus_lost(window_t* window, window_point_t mouse)
{
    for (u32 code = 0; code < window_key_count; code++)
        window->keys[code] = window_key_byte_focus_lost(window->keys[code]);
    for (u32 i = 0; i < 256; i++) window->scancode_keys[i] = window_key_byte_focus_lost(window->scancode_keys[i]);
    window->text_count = 0;
    window->text_utf8_size = 0;
    window->mouse_x = mouse.x;
    window->mouse_y = mouse.y;
    window->focused = 0;
}
