// The window procedure: geometry, focus, closing, and the frameless look of fullscreen.
// Keyboard, character and mouse messages never get here; the pump handles them.
#include "window/window_win32.h"
#include "window/window_input.h"

static void window_geometry_update(window_t* window, HWND handle)
{
    RECT client = {};
    GetClientRect(handle, &client);
    window->width = client.right;
    window->height = client.bottom;
    window->resized = 2;

    POINT corner = {0, client.bottom};  // the client area's bottom-left corner
    ClientToScreen(handle, &corner);
    RECT monitor = {};
    window_monitor_rect(handle, &monitor);
    window->client_x = corner.x - monitor.left;
    window->client_y = monitor.bottom - corner.y;
}

static u8 window_async_down(int virtual_key) { return (GetAsyncKeyState(virtual_key) & 0x8000) ? 1 : 0; }

// Keys held while the focus arrives are down but carry no transition, so they do not read as
// pressed in this frame (window_input_focus_gained); the physical keys are read here.
static void window_focus_gained(window_t* window)
{
    u8 held[window_key_count] = {};
    for (u32 code = 1; code < window_key_count; code++) held[code] = window_async_down(window_key_to_vk[code]);
    window_input_focus_gained(window, window_cursor_position(window), held);

    for (u32 i = 0; i < window_scancode_count; i++) {
        u32 scancode = window_scancodes[i];
        // The system's convention differs from the physical one for these two.
        u32 query = scancode;
        if (scancode == 0x45) query = 0xe045;
        else if (scancode == 0xe11d45) query = 0x45;
        UINT virtual_key = MapVirtualKeyExA(query, MAPVK_VSC_TO_VK_EX, nullptr);
        window->scancode_keys[window_scancode_index(scancode)] = window_async_down((int)virtual_key);
    }
}

// The window moved to a monitor of another scale (or the scale changed). The framed window
// takes the rectangle the system suggests, which keeps its physical size, moved and shrunk
// where need be so that the whole of it stays in the work area (while the player drags it
// across monitors, as suggested: the drag decides where it goes); fullscreen keeps covering its
// monitor, and the framed rectangle it keeps for later is scaled to the new DPI (the way back
// fits it to the screen). The game sees the new `dpi` in its next frame and bakes its text at
// the new size.
static void window_dpi_changed(window_t* window, HWND handle, u32 dpi, const RECT* suggested)
{
    u32 old = window->dpi ? window->dpi : 96;
    if (dpi == 0) dpi = 96;
    window->dpi = dpi;
    if (window->fullscreen) {
        window->windowed_x = MulDiv(window->windowed_x, (int)dpi, (int)old);
        window->windowed_y = MulDiv(window->windowed_y, (int)dpi, (int)old);
        window->windowed_width = MulDiv(window->windowed_width, (int)dpi, (int)old);
        window->windowed_height = MulDiv(window->windowed_height, (int)dpi, (int)old);
        return;
    }
    if (suggested && !IsIconic(handle)) {
        RECT outer = *suggested;
        GUITHREADINFO gui = {};
        gui.cbSize = sizeof(gui);
        bool dragged = GetGUIThreadInfo(GetCurrentThreadId(), &gui) && (gui.flags & GUI_INMOVESIZE);
        if (!dragged && !IsZoomed(handle)) window_fit_outer_rect(handle, &outer);
        // The geometry update runs inside and stores the client size the system gave.
        SetWindowPos(handle, nullptr, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT CALLBACK window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until window_create stored it: messages sent during CreateWindowExW find none.
    window_t* window = (window_t*)GetWindowLongPtrW(handle, 0);
    switch (message) {
    case WM_CLOSE:
    case WM_DESTROY:
        // Not passed on: the system never destroys the window, the frame loop decides.
        if (window) window->close_requested = 1;
        if (message == WM_DESTROY) window_access_end();  // accessible objects held elsewhere go quiet
        return 0;
    case WM_MOVE:
    case WM_SIZE:
    case WM_WINDOWPOSCHANGED:
        if (window) window_geometry_update(window, handle);
        return 0;
    case WM_DPICHANGED:
        if (window) {
            window_dpi_changed(window, handle, LOWORD(wparam), (const RECT*)lparam);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (window) window_focus_gained(window);
        return 0;
    case WM_KILLFOCUS:
        if (window) window_input_focus_lost(window, window_cursor_position(window));
        return 0;
    case WM_SETCURSOR:
        // Inside the client area the frame loop sets the cursor every frame.
        if (LOWORD(lparam) == HTCLIENT) return 1;
        break;
    case WM_NCCALCSIZE:
        // No frame: the whole window is client area. A minimised window keeps the system's
        // empty client area, so that the frame loop sees there is nothing to draw into.
        if (window && window->fullscreen && !IsIconic(handle)) return 0;
        break;
    case WM_NCHITTEST:
        if (window && window->fullscreen) return HTCLIENT;  // no caption, no sizing borders
        break;
    case WM_SYSCOMMAND:
        if (wparam == SC_KEYMENU) return 0;  // Alt and F10 open no menu loop
        break;
    case WM_GETOBJECT: {
        // Screen readers: the client area's accessible object (window/window_access.h).
        u32 handled = 0;
        i64 result = window_access_get_object(window, handle, (u64)wparam, (i64)lparam, &handled);
        if (handled) return (LRESULT)result;
        break;
    }
    }
    return DefWindowProcW(handle, message, wparam, lparam);
}
