// What another program (or the player, through the system) does to the game's window, for the
// end-to-end tests:
//   quen_window_poke.exe size W H        the framed window's client area made W x H
//   quen_window_poke.exe steal-focus S   a window of its own takes the focus for S seconds
// It prints "ok" (with steal-focus: "focused", once its window has the focus) and exits with
// code 0, or exits with 1 when the game's window is not found or the focus was not taken.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static LRESULT CALLBACK poke_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(handle, message, wparam, lparam);
}

static void pump(DWORD milliseconds)
{
    DWORD until = GetTickCount() + milliseconds;
    while ((LONG)(until - GetTickCount()) > 0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
}

int main(int argc, char** argv)
{
    HWND game = FindWindowW(L"simple_window", L"Quenmira");
    if (!game) return 1;
    if (argc == 4 && strcmp(argv[1], "size") == 0) {
        RECT client = {0, 0, atoi(argv[2]), atoi(argv[3])};
        DWORD style = (DWORD)GetWindowLongW(game, GWL_STYLE);
        AdjustWindowRect(&client, style, FALSE);
        if (!SetWindowPos(game, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
            return 1;
        printf("ok\n");
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "steal-focus") == 0) {
        WNDCLASSW window_class = {};
        window_class.lpfnWndProc = poke_proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"quen_poke";
        RegisterClassW(&window_class);
        // A small window in the top-left corner, away from the words and the poem's first line.
        HWND own = CreateWindowExW(WS_EX_TOPMOST, L"quen_poke", L"poke", WS_POPUP | WS_VISIBLE, 0, 0, 60, 40,
                                   nullptr, nullptr, window_class.hInstance, nullptr);
        if (!own) return 1;
        SetForegroundWindow(own);
        SetFocus(own);
        pump(300);
        if (GetForegroundWindow() != own) return 1;
        printf("focused\n");
        fflush(stdout);
        pump((DWORD)(atof(argv[2]) * 1000));
        return 0;
    }
    return 1;
}
