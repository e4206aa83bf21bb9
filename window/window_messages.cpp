// The message pump: keyboard, character and mouse messages go to the portable core
// (window_input.cpp), which makes this frame's key bytes, events and typed text; raw keyboard
// records are read here; everything else goes to window_proc.
#include "window/window_win32.h"
#include "window/window_input.h"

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

static void window_dispatch(const MSG* message)
{
    TranslateMessage(message);
    DispatchMessageW(message);
}

static void window_handle_message(window_t* window, const MSG* message, u32* pause_pending)
{
    // A message for another window of this thread is that window's, whatever its number: COM's
    // apartment window carries the calls of other processes (screen readers asking the
    // accessible objects) as window messages (WM_USER under Wine), which the input core would
    // drop or read as the game's input.
    if (message->hwnd && message->hwnd != window->handle) {
        DispatchMessageW(message);
        return;
    }
    window_message_t portable = {};
    portable.message = message->message;
    portable.wparam = (u64)message->wParam;
    portable.lparam = (i64)message->lParam;
    portable.time = (u32)message->time;
    window_event_t modifiers = {};
    window_event_set_modifiers(&modifiers);
    portable.modifiers = modifiers.modifiers;
    if (message->message == WM_MOUSEWHEEL || message->message == WM_MOUSEHWHEEL) {
        // The message carries screen coordinates.
        POINT point = {(i16)LOWORD(message->lParam), (i16)HIWORD(message->lParam)};
        if (ScreenToClient(window->handle, &point)) {
            portable.wheel_at = window_point_t{point.x, point.y};
            portable.wheel_at_known = 1;
        }
    }
    u32 todo = window_input_message(window, &portable);
    if (todo & window_input_capture) SetCapture(window->handle);
    if (todo & window_input_release_capture) ReleaseCapture();
    if (todo & window_input_translate) TranslateMessage(message);
    if (todo & window_input_dispatch) window_dispatch(message);
    if ((todo & window_input_raw) && !window_handle_raw_input(window, message, pause_pending)) window_dispatch(message);
}

void window_handle_messages(window_t* window, u32 options)
{
    window_access_announce(window);  // screen readers hear what the last frame changed
    window_input_frame_start(window);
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
