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

// How far the framed window (WS_OVERLAPPEDWINDOW) reaches beyond its client area on each side
// at `dpi` (AdjustWindowRectExForDpi of an empty rectangle; AdjustWindowRectEx where the system
// has no per-DPI frames). The window's frame is the one at the DPI the system gives the window
// (GetDpiForWindow), which window/ uses for it.
window_rect_t window_frame_for_dpi(u32 dpi);
// Moves the framed window's outer rectangle `outer` (shrinking it where it is larger) so that
// it lies whole in the work area of the monitor nearest to it (window_framed_client), with the
// window's frame. False, with *outer untouched, when the monitor cannot be read.
bool window_fit_outer_rect(HWND handle, RECT* outer);
