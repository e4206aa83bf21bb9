// The message pump: keyboard, raw keyboard, character and mouse messages become this frame's
// key bytes, events and typed text; everything else goes to window_proc.
#include "window/window_win32.h"
#include "base/errors.h"
#include "base/file.h"
#include "base/log.h"

u16 window_pending_high_surrogate;

enum : u32 { window_event_capacity = 32 };

// Appends a zeroed event, or returns null when the frame's array is full.
static window_event_t* window_event_append(window_t* window)
{
    if (window->event_count >= window_event_capacity) return nullptr;
    window_event_t* event = &window->events[window->event_count++];
    *event = window_event_t{};
    return event;
}

static i32 window_flip_y(window_t* window, i32 y) { return window->height - 1 - y; }

window_point_t window_cursor_position(window_t* window)
{
    POINT point;
    if (!GetCursorPos(&point) || !ScreenToClient(window->handle, &point)) return {0, 0};
    return {point.x, window_flip_y(window, point.y)};
}

void window_event_set_modifiers(window_event_t* event)
{
    static const int keys[8] = {VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU,
                                VK_LSHIFT, VK_RSHIFT, VK_LWIN, VK_RWIN};
    u8 modifiers = 0;
    for (u32 i = 0; i < 8; i++)
        if (GetKeyState(keys[i]) & 0x8000) modifiers |= (u8)(1u << i);
    event->modifiers = modifiers;
}

static void window_mouse_button(window_t* window, u8 button, const MSG* message, u32 down)
{
    window->keys[button] = window_key_byte_button(window->keys[button], down);
    // The capture makes the release arrive even when it happens outside the window.
    if (down) SetCapture(window->handle);
    else ReleaseCapture();
    window->mouse_x = (i16)LOWORD(message->lParam);
    window->mouse_y = window_flip_y(window, (i16)HIWORD(message->lParam));
    if (window_event_t* event = window_event_append(window)) {
        event->kind = window_event_mouse;
        event->key = button;
        event->key_state = (u8)down;
        window_event_set_modifiers(event);
        event->mouse_x = window->mouse_x;
        event->mouse_y = window->mouse_y;
        event->time = (u32)message->time;
    }
}

void window_mouse_button_down(window_t* window, u8 button, const MSG* message)
{
    window_mouse_button(window, button, message, 1);
}

void window_mouse_button_up(window_t* window, u8 button, const MSG* message)
{
    window_mouse_button(window, button, message, 0);
}

static void window_handle_key(window_t* window, const MSG* message)
{
    LPARAM lparam = message->lParam;
    u32 down = (lparam & 0x80000000) ? 0 : 1;
    // A posted message can carry any wParam; only 0..255 are virtual keys.
    u8 code = message->wParam < 256 ? window_vk_to_key[message->wParam] : 0;
    u8 old = window->keys[code];

    u32 extended = (lparam >> 24) & 1;
    u32 scancode = (lparam >> 16) & 0xff;
    if (extended) {
        if (scancode != 0x45) scancode += 0xe000;  // an extended 0x45 is Num Lock, plain
    } else if (scancode == 0x45) {
        scancode = 0xe11d45;  // Pause
    } else if (scancode == 0x54) {
        scancode = 0xe037;  // Alt+Print Screen
    }
    // The system sends Print Screen's key-down without a matching state change: count every one.
    u8 state = window_key_byte_key(old, down, scancode == 0xe037);
    window->keys[code] = state;

    u32 left_right = 0;
    switch (message->wParam) {
    case VK_SHIFT: left_right = scancode == 0x2a ? VK_LSHIFT : VK_RSHIFT; break;
    case VK_CONTROL: left_right = extended ? VK_RCONTROL : VK_LCONTROL; break;
    case VK_MENU: left_right = extended ? VK_RMENU : VK_LMENU; break;
    }
    if (left_right) {
        code = window_vk_to_key[left_right];
        window->keys[code] = state;
    }

    if (message->message == WM_SYSKEYDOWN && message->wParam == VK_F4) window->close_requested = 1;

    if (window_event_t* event = window_event_append(window)) {
        event->kind = window_event_key;
        event->key = code;
        event->scancode = scancode;
        event->key_state = (u8)((state & 2) | down);
        event->time = (u32)message->time;
        window_event_set_modifiers(event);
    }
}

static bool window_vkey_has_no_key(u32 vkey)
{
    return vkey == 0x0a || vkey == 0x0b || vkey == 0x5e || vkey == 0xb8 || vkey == 0xb9 ||
           (vkey >= 0xc1 && vkey <= 0xd7) || vkey == 0xe0 || vkey == 0xfc;
}

bool window_raw_vkey_scancode(u32 vkey, u32* scancode)
{
    if (vkey > 0xff || window_vkey_has_no_key(vkey)) return false;
    u8 code = window_vk_to_key[vkey];
    *scancode = MapVirtualKeyExA(window_key_to_vk[code], MAPVK_VK_TO_VSC_EX, nullptr);
    // Navigation keys are E0 keys. The system may already report the prefix; merging it
    // (rather than adding 0xE000 again) keeps the code inside scancode_keys either way.
    if ((code >= 28 && code <= 35) || code == 40 || code == 41) *scancode |= 0xe000;
    return true;
}

// Returns false when the record is not a keyboard or mouse record and should be dispatched.
static bool window_handle_raw_input(window_t* window, const MSG* message, u32* pause_pending)
{
    alignas(8) u8 buffer[48] = {};
    UINT size = sizeof(buffer);
    if (GetRawInputData((HRAWINPUT)message->lParam, RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER)) ==
        (UINT)-1)
        return false;
    const RAWINPUT* raw = (const RAWINPUT*)buffer;
    if (raw->header.dwType == RIM_TYPEMOUSE) return true;  // the mouse comes through messages
    if (raw->header.dwType != RIM_TYPEKEYBOARD) return false;

    const RAWKEYBOARD& keyboard = raw->data.keyboard;
    u32 down = (keyboard.Flags & RI_KEY_BREAK) ? 0 : 1;
    u32 scancode;
    if (keyboard.MakeCode != 0) {
        scancode = keyboard.MakeCode;
        if (keyboard.Flags & RI_KEY_E0) scancode += 0xe000;
        else if (keyboard.Flags & RI_KEY_E1) scancode += 0xe100;
        scancode = window_raw_scancode(scancode, pause_pending);
        if (!scancode) return true;
    } else if (!window_raw_vkey_scancode(keyboard.VKey, &scancode)) {
        return true;
    }

    u32 index = window_scancode_index(scancode);
    if (index < 256) window->scancode_keys[index] = window_key_byte_key(window->scancode_keys[index], down, 0);
    return true;
}

static void window_handle_char(window_t* window, const MSG* message)
{
    u32 codepoint;
    if (!window_utf16_unit((u16)message->wParam, &window_pending_high_surrogate, &codepoint)) return;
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
        event->time = (u32)message->time;
    }
}

static void window_handle_mouse_move(window_t* window, const MSG* message)
{
    window->mouse_x = (i16)LOWORD(message->lParam);
    window->mouse_y = window_flip_y(window, (i16)HIWORD(message->lParam));

    window_event_t* event = nullptr;
    if (window->event_count > 0 && window->events[window->event_count - 1].kind == window_event_mouse_move) {
        event = &window->events[window->event_count - 1];  // moves coalesce
        *event = window_event_t{};
    } else {
        event = window_event_append(window);
        if (!event) {
            i32 no_code = 0;  // a notice: it stores no code
            error_report(&no_code, error_notice_dropped_mouse_move);
            return;
        }
    }
    event->kind = window_event_mouse_move;
    window_event_set_modifiers(event);
    event->mouse_x = window->mouse_x;
    event->mouse_y = window->mouse_y;
    event->time = (u32)message->time;
}

static void window_handle_wheel(window_t* window, const MSG* message, bool horizontal)
{
    f32 steps = (f32)(i16)HIWORD(message->wParam) / 120.0f;
    if (horizontal) window->wheel_x = steps;
    else window->wheel_y = steps;

    if (window_event_t* event = window_event_append(window)) {
        event->kind = window_event_mouse;
        window_event_set_modifiers(event);
        event->time = (u32)message->time;
        // The message carries screen coordinates.
        POINT point = {(i16)LOWORD(message->lParam), (i16)HIWORD(message->lParam)};
        if (ScreenToClient(window->handle, &point)) {
            event->mouse_x = point.x;
            event->mouse_y = window_flip_y(window, point.y);
        }
        if (horizontal) event->wheel_x = steps;
        else event->wheel_y = steps;
    }
}

static void window_dispatch(const MSG* message)
{
    TranslateMessage(message);
    DispatchMessageW(message);
}

static void window_handle_message(window_t* window, const MSG* message, u32* pause_pending)
{
    switch (message->message) {
    case WM_QUIT: window->close_requested = 1; break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        window_handle_key(window, message);
        TranslateMessage(message);  // queues the WM_CHAR this key makes
        break;
    case WM_CHAR: window_handle_char(window, message); break;
    case WM_INPUT:
        if (!window_handle_raw_input(window, message, pause_pending)) window_dispatch(message);
        break;
    case WM_MOUSEMOVE: window_handle_mouse_move(window, message); break;
    case WM_LBUTTONDOWN: window_mouse_button_down(window, window_key_mouse_left, message); break;
    case WM_LBUTTONUP: window_mouse_button_up(window, window_key_mouse_left, message); break;
    case WM_RBUTTONDOWN: window_mouse_button_down(window, window_key_mouse_right, message); break;
    case WM_RBUTTONUP: window_mouse_button_up(window, window_key_mouse_right, message); break;
    case WM_MBUTTONDOWN: window_mouse_button_down(window, window_key_mouse_middle, message); break;
    case WM_MBUTTONUP: window_mouse_button_up(window, window_key_mouse_middle, message); break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP: {
        // Only XBUTTON1 and XBUTTON2 exist; anything else would index past the button codes.
        u32 x = HIWORD(message->wParam);
        if (x != XBUTTON1 && x != XBUTTON2) break;
        u8 button = (u8)(window_key_mouse_middle + x);
        if (message->message == WM_XBUTTONDOWN) window_mouse_button_down(window, button, message);
        else window_mouse_button_up(window, button, message);
        break;
    }
    case WM_MOUSEWHEEL: window_handle_wheel(window, message, false); break;
    case WM_MOUSEHWHEEL: window_handle_wheel(window, message, true); break;
    case WM_USER: break;
    default: window_dispatch(message); break;  // double clicks included
    }
}

void window_handle_messages(window_t* window, u32 options)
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
    u32 pause_pending = 0;  // the E1 1D half of Pause; lives for one call

    MSG message;
    bool have_message;
    if (options & window_wait) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (options & window_wait_skip_mouse_move) {
            while (got > 0 && message.message == WM_MOUSEMOVE) {
                window_dispatch(&message);
                got = GetMessageW(&message, nullptr, 0, 0);
            }
        }
        // GetMessageW returns 0 for WM_QUIT, -1 on failure.
        if (got == 0) window->close_requested = 1;
        have_message = got > 0;
    } else {
        have_message = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0;
    }

    // Before the queued messages: a queued mouse message's older position wins.
    window_point_t mouse = window_cursor_position(window);
    window->mouse_x = mouse.x;
    window->mouse_y = mouse.y;

    while (have_message) {
        window_handle_message(window, &message, &pause_pending);
        have_message = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0;
    }
}
