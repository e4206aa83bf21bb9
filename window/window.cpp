// Window creation, borderless fullscreen and destruction.
#include "window/window_win32.h"
#include "base/errors.h"
#include "base/file.h"
#include "base/log.h"
#include <stdio.h>

static const wchar_t window_class_name[] = L"simple_window";

// The monitor the window is on: the one it overlaps most, or the nearest when it overlaps none
// (a window left off screen comes back to the monitor next to it).
bool window_monitor_info(HWND handle, RECT* monitor, RECT* work)
{
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &info)) return false;
    *monitor = info.rcMonitor;
    if (work) *work = info.rcWork;
    return true;
}

bool window_monitor_rect(HWND handle, RECT* rect) { return window_monitor_info(handle, rect, nullptr); }

static window_rect_t window_rect_of(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
static RECT window_rect_to_win32(window_rect_t rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// A screen rectangle in the workspace coordinates SetWindowPlacement reads.
static RECT window_workspace_rect(const RECT& screen, const RECT& monitor, const RECT& work)
{
    return window_rect_to_win32(
        window_rect_screen_to_workspace(window_rect_of(screen), window_rect_of(monitor), window_rect_of(work)));
}

// The DPI of the window's monitor. GetDpiForWindow came with Windows 10 1607; it is looked up
// so that an older system still starts the game, at 96 DPI.
static u32 window_dpi_of(HWND handle)
{
    typedef UINT(WINAPI * dpi_for_window_fn)(HWND);
    static dpi_for_window_fn dpi_for_window;
    static bool looked_up;
    if (!looked_up) {
        looked_up = true;
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (user32) dpi_for_window = (dpi_for_window_fn)(void*)GetProcAddress(user32, "GetDpiForWindow");
    }
    UINT dpi = dpi_for_window ? dpi_for_window(handle) : 0;
    return dpi ? dpi : 96;
}

// How far the framed window reaches beyond its client area on each side at `dpi`: caption and
// borders grow with the scale. AdjustWindowRectExForDpi came with Windows 10 1607; before it the
// system's own scale is the only one there is.
window_rect_t window_frame_for_dpi(u32 dpi)
{
    typedef BOOL(WINAPI * adjust_for_dpi_fn)(RECT*, DWORD, BOOL, DWORD, UINT);
    static adjust_for_dpi_fn adjust_for_dpi;
    static bool looked_up;
    if (!looked_up) {
        looked_up = true;
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (user32) adjust_for_dpi = (adjust_for_dpi_fn)(void*)GetProcAddress(user32, "AdjustWindowRectExForDpi");
    }
    RECT frame = {0, 0, 0, 0};
    if (!adjust_for_dpi || !adjust_for_dpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi ? dpi : 96))
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return window_rect_of(frame);
}

// Places the framed window's client area of width x height at (x, y), y up from the monitor's
// bottom edge (window_centered: centred), so that the whole window lies in the work area, and
// keeps that as the windowed rectangle. Returns the outer rectangle.
static RECT window_place_framed(window_t* window, HWND handle, const RECT& monitor, const RECT& work, i32 x,
                                i32 y, i32 width, i32 height)
{
    window_rect_t frame = window_frame_for_dpi(window_dpi_of(handle));
    window_rect_t client = window_framed_client(window_rect_of(monitor), window_rect_of(work), frame, x, y, width, height);
    window->windowed_x = client.left - monitor.left;
    window->windowed_y = monitor.bottom - client.bottom;
    window->windowed_width = client.right - client.left;
    window->windowed_height = client.bottom - client.top;
    return RECT{client.left + frame.left, client.top + frame.top, client.right + frame.right,
                client.bottom + frame.bottom};
}

bool window_fit_outer_rect(HWND handle, RECT* outer)
{
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromRect(outer, MONITOR_DEFAULTTONEAREST), &info)) return false;
    window_rect_t frame = window_frame_for_dpi(window_dpi_of(handle));
    i32 left = outer->left - frame.left, bottom = outer->bottom - frame.bottom;
    window_rect_t client = window_framed_client(
        window_rect_of(info.rcMonitor), window_rect_of(info.rcWork), frame, left - info.rcMonitor.left,
        info.rcMonitor.bottom - bottom, (outer->right - frame.right) - left, bottom - (outer->top - frame.top));
    *outer = RECT{client.left + frame.left, client.top + frame.top, client.right + frame.right,
                  client.bottom + frame.bottom};
    return true;
}

static void window_create_steps(window_t* window, data_t title, i32 width, i32 height, i32 x,
                                i32 y, u32 options, i32* error)
{
    *window = window_t{};
    window->instance = GetModuleHandleW(nullptr);
    window->cursor_arrow = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window->cursor_hand = LoadCursorW(nullptr, MAKEINTRESOURCEW(32649));  // IDC_HAND
    window->cursor_ibeam = LoadCursorW(nullptr, MAKEINTRESOURCEW(32513));  // IDC_IBEAM
    window->cursor_size_ns = LoadCursorW(nullptr, MAKEINTRESOURCEW(32645));  // IDC_SIZENS
    window->cursor_size_we = LoadCursorW(nullptr, MAKEINTRESOURCEW(32644));  // IDC_SIZEWE

    window->double_click_time = GetDoubleClickTime();
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &window->wheel_scroll_lines, 0);
    window->caret_blink_time = GetCaretBlinkTime();
    window->double_click_width = GetSystemMetrics(SM_CXDOUBLECLK);
    window->double_click_height = GetSystemMetrics(SM_CYDOUBLECLK);

    // One unit stays free for the terminator; a longer title is cut by the conversion.
    u16 title16[1024];
    u64 units = utf8_to_utf16(title.bytes, title.used, title16, sizeof(title16) - 2,
                              &text_conversion_error);
    title16[units] = 0;

    WNDCLASSW window_class = {};
    window_class.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    window_class.lpfnWndProc = window_proc;
    window_class.cbWndExtra = sizeof(window_t*);
    window_class.hInstance = window->instance;
    window_class.hCursor = window->cursor_arrow;
    // The program's icon (resource 1) for the title bar and the taskbar; null, so the system's
    // default, in an executable without one.
    window_class.hIcon = LoadIconW(window->instance, MAKEINTRESOURCEW(1));
    window_class.lpszClassName = window_class_name;
    if (!RegisterClassW(&window_class)) {
        error_report(error, error_window_register_class);
        return;
    }

    HWND handle = CreateWindowExW(0, window_class_name, (const wchar_t*)title16, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  nullptr, nullptr, window->instance, nullptr);
    if (!handle) {
        // Without a window nothing later can work; say so instead of letting the swap chain
        // creation fail with a message that points elsewhere.
        DWORD reason = GetLastError();
        error_report(error, error_window_create_window);
        // The system's reason on a line of its own: rare failures under load need it to be told apart.
        char line[80];
        int n = snprintf(line, sizeof(line), "[WARNING] CreateWindowExW's system error: %lu.\n", (unsigned long)reason);
        if (n > 0) log_append((const u8*)line, (u64)n);
        UnregisterClassW(window_class_name, window->instance);  // so a later attempt can register it
        return;
    }
    SetWindowLongPtrW(handle, 0, (LONG_PTR)window);
    window->dpi = window_dpi_of(handle);

    RECT monitor = {}, work = {};
    window_monitor_info(handle, &monitor, &work);
    i32 monitor_width = monitor.right - monitor.left;
    i32 monitor_height = monitor.bottom - monitor.top;

    if (options & window_dpi_scaled) {
        // The same physical size on every display (the placement below keeps it on screen).
        width = window_scale_length(width, window->dpi);
        height = window_scale_length(height, window->dpi);
        if (x != window_centered) x = window_scale_length(x, window->dpi);
        if (y != window_centered) y = window_scale_length(y, window->dpi);
    }

    // The framed window, caption included, lies whole in the work area: one larger than the work
    // area is made smaller, one that reaches past its edge is moved in. Kept as the windowed
    // rectangle also when the window starts fullscreen.
    RECT framed = window_place_framed(window, handle, monitor, work, x, y, width, height);

    RECT outer;
    if (options & window_fullscreen) {
        outer = monitor;
        window->fullscreen = 1;
        window->client_x = 0;
        window->client_y = 0;
        window->width = monitor_width;
        window->height = monitor_height;
    } else {
        outer = framed;
        window->fullscreen = 0;
        window->client_x = window->windowed_x;
        window->client_y = window->windowed_y;
        window->width = window->windowed_width;
        window->height = window->windowed_height;
    }

    window->handle = handle;
    window->running = 1;
    window->close_requested = 0;
    // The window procedure runs inside both calls and stores what the system really gave.
    SetWindowPos(handle, HWND_TOP, outer.left, outer.top, outer.right - outer.left,
                 outer.bottom - outer.top, 0);
    ShowWindow(handle, (options & window_maximized) ? SW_SHOWMAXIMIZED : SW_SHOW);

    RAWINPUTDEVICE device = {};
    device.usUsagePage = 1;  // generic desktop
    device.usUsage = 6;      // keyboard
    if (!RegisterRawInputDevices(&device, 1, sizeof(device))) error_report(error, error_warning_raw_input);
}

void window_create(window_t* window, data_t title, i32 width, i32 height, i32 x, i32 y,
                   u32 options, i32* error)
{
    if (options & window_fullscreen) options &= ~(u32)window_maximized;
    if (*error == 0) {
        if (!window) error_report(error, error_window_pointer_null);
        else window_create_steps(window, title, width, height, x, y, options, error);
    }
    log_flush(DATA_LITERAL("log.txt"));
}

void window_toggle_fullscreen(window_t* window)
{
    if (!window || !window->handle) return;
    HWND handle = window->handle;
    RECT monitor, work;
    if (!window_monitor_info(handle, &monitor, &work)) return;

    u32 was_fullscreen = window->fullscreen;
    // Set before SetWindowPlacement: the frame calculation it triggers must see the new mode.
    window->fullscreen = was_fullscreen ? 0 : 1;

    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    if (was_fullscreen) {
        // The windowed rectangle may no longer fit: kept at another scale (WM_DPICHANGED while
        // fullscreen scales it), or on another monitor. The whole window goes on this one's work
        // area.
        RECT framed = window_place_framed(window, handle, monitor, work, window->windowed_x, window->windowed_y,
                                          window->windowed_width, window->windowed_height);
        window->client_x = window->windowed_x;
        window->client_y = window->windowed_y;
        window->width = window->windowed_width;
        window->height = window->windowed_height;
        placement.flags = 0;
        placement.showCmd = window->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
        placement.rcNormalPosition = window_workspace_rect(framed, monitor, work);
    } else {
        GetWindowPlacement(handle, &placement);
        if (placement.showCmd == SW_SHOWMAXIMIZED) {
            // The maximised size is not worth keeping: restoring goes back to the last normal one.
            window->maximized = 1;
        } else if (placement.showCmd == SW_SHOWMINIMIZED) {
            // The record holds the minimised window's empty client area far off screen; the
            // last normal rectangle is the placement's.
            if (placement.flags & WPF_RESTORETOMAXIMIZED) {
                window->maximized = 1;
            } else {
                RECT outer = window_rect_to_win32(window_rect_workspace_to_screen(
                    window_rect_of(placement.rcNormalPosition), window_rect_of(monitor), window_rect_of(work)));
                RECT frame = window_rect_to_win32(window_frame_for_dpi(window_dpi_of(handle)));
                window->windowed_x = outer.left - frame.left - monitor.left;
                window->windowed_y = monitor.bottom - (outer.bottom - frame.bottom);
                window->windowed_width = (outer.right - frame.right) - (outer.left - frame.left);
                window->windowed_height = (outer.bottom - frame.bottom) - (outer.top - frame.top);
                window->maximized = 0;
            }
        } else {
            window->windowed_x = window->client_x;
            window->windowed_y = window->client_y;
            window->windowed_width = window->width;
            window->windowed_height = window->height;
            window->maximized = 0;
        }
        window->width = monitor.right - monitor.left;
        window->height = monitor.bottom - monitor.top;
        window->client_x = 0;
        window->client_y = 0;
        placement.showCmd = SW_SHOWNORMAL;
        placement.rcNormalPosition = window_workspace_rect(monitor, monitor, work);
    }
    SetWindowPlacement(handle, &placement);
    // The frame follows the mode only when the system asks the window for it again, which a
    // placement of the same rectangle does not do (a framed window made as large as the
    // monitor, going fullscreen or coming back): ask for it always.
    SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void window_destroy(window_t* window)
{
    if (!window || !window->handle) return;
    DestroyWindow(window->handle);
    window->handle = nullptr;
    UnregisterClassW(window_class_name, window->instance);
}
