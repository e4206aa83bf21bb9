// Window creation, borderless fullscreen and destruction.
#include "window/window_win32.h"
#include "base/errors.h"
#include "base/file.h"
#include "base/log.h"
#include <stdio.h>

static const wchar_t window_class_name[] = L"simple_window";

bool window_monitor_info(HWND handle, RECT* monitor, RECT* work)
{
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTOPRIMARY), &info)) return false;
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

// The outer rectangle of a framed window whose client area sits at (x, y), y up from the
// monitor's bottom edge.
static RECT window_framed_rect(const RECT& monitor, i32 x, i32 y, i32 width, i32 height)
{
    RECT rect;
    rect.left = monitor.left + x;
    rect.right = rect.left + width;
    rect.bottom = monitor.bottom - y;
    rect.top = rect.bottom - height;
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    return rect;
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
        // The same physical size on every display; the framed window (frame included) stays
        // inside the work area, so no part of it hides under the taskbar or off screen.
        RECT frame = {0, 0, 0, 0};
        AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
        i32 room_width = (work.right - work.left) - (frame.right - frame.left);
        i32 room_height = (work.bottom - work.top) - (frame.bottom - frame.top);
        window_scaled_client_size(width, height, window->dpi, room_width, room_height, &width, &height);
        if (x != window_centered) x = window_scale_length(x, window->dpi);
        if (y != window_centered) y = window_scale_length(y, window->dpi);
    }

    // A window larger than its monitor starts at the monitor's edge rather than off screen.
    if (x == window_centered) x = monitor_width > width ? (monitor_width - width) / 2 : 0;
    if (y == window_centered) y = monitor_height > height ? (monitor_height - height) / 2 : 0;
    window->windowed_x = x;
    window->windowed_y = y;
    window->windowed_width = width;
    window->windowed_height = height;

    RECT outer;
    if (options & window_fullscreen) {
        outer = monitor;
        window->fullscreen = 1;
        window->client_x = 0;
        window->client_y = 0;
        window->width = monitor_width;
        window->height = monitor_height;
    } else {
        outer = window_framed_rect(monitor, x, y, width, height);
        window->fullscreen = 0;
        window->client_x = x;
        window->client_y = y;
        window->width = width;
        window->height = height;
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
        window->client_x = window->windowed_x;
        window->client_y = window->windowed_y;
        window->width = window->windowed_width;
        window->height = window->windowed_height;
        placement.flags = 0;
        placement.showCmd = window->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
        RECT framed = window_framed_rect(monitor, window->windowed_x, window->windowed_y,
                                         window->windowed_width, window->windowed_height);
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
                RECT frame = {0, 0, 0, 0};
                AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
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
}

void window_destroy(window_t* window)
{
    if (!window || !window->handle) return;
    DestroyWindow(window->handle);
    window->handle = nullptr;
    UnregisterClassW(window_class_name, window->instance);
}
