/*
 * Creates a real Win32 window for a test and records it in the caller's window_t, which
 * test_window_close later uses to destroy it and empty the thread's message queue.
 */
#include <windows.h>
#include <string.h>

#include "tests/d3d11/test_window.h"

static LRESULT CALLBACK test_window_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l)
{
    return DefWindowProcW(hwnd, message, w, l);
}

bool test_window_open(window_t* window, i32 width, i32 height, bool show)
{
    // Cleared before anything can fail, so after a false return the handle is null and
    // test_window_close skips DestroyWindow.
    memset(window, 0, sizeof(*window));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = test_window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"quen_test_window";
    RegisterClassW(&wc);  // already registered by an earlier test: fine

    RECT rect = {0, 0, width, height};
    // Grows the client rectangle to the outer one; left and top go negative, so 8-pixel side
    // borders turn 0..1280 into -8..1288, 1296 wide.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    HWND hwnd = CreateWindowExW(0, L"quen_test_window", L"quen test", WS_OVERLAPPEDWINDOW, 0, 0,
                                rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                instance, nullptr);
    if (!hwnd) return false;
    if (show) ShowWindow(hwnd, SW_SHOW);
    RECT client;
    // Read back because Windows may grant a different size than requested.
    GetClientRect(hwnd, &client);
    window->handle = (HWND__*)hwnd;
    window->instance = (HINSTANCE__*)instance;
    window->width = client.right - client.left;
    window->height = client.bottom - client.top;
    window->running = 1;
    return true;
}

void test_window_close(window_t* window)
{
    if (window->handle) DestroyWindow((HWND)window->handle);
    window->handle = nullptr;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}
