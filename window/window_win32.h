// The Win32 side of the window layer, for window/ itself and for tests that drive the real
// window: everything here needs <windows.h>, which portable code never includes.
#pragma once
#include <windows.h>
#include "window/window.h"

// The window procedure of the class "simple_window". Reaches the record through the window's
// extra bytes (index 0); messages that arrive before window_create stored it are answered as if
// no record existed. WM_CLOSE and WM_DESTROY only raise close_requested (the window stays);
// size and position changes update width, height, client_x, client_y and set resized = 2;
// focus gain refreshes the key bytes from the system, focus loss releases them; while
// fullscreen the whole window is client area and has no caption or borders.
LRESULT CALLBACK window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);

// The scan code of a raw keyboard record that carries no make code, from its virtual key and
// the keyboard layout. False for the virtual keys that stand for no physical key (the record
// is then ignored).
bool window_raw_vkey_scancode(u32 vkey, u32* scancode);

// The full monitor rectangle (not the work area) of the window's monitor; false, with *rect
// untouched, when the system cannot tell.
bool window_monitor_rect(HWND handle, RECT* rect);
// The same, and the monitor's work area (the monitor less the taskbar and docked bars) into
// *work unless it is null; both from one GetMonitorInfoW answer.
bool window_monitor_info(HWND handle, RECT* monitor, RECT* work);
