// Prints where the game's window is, as Windows sees it: quen_window_rect.exe prints
//   outer L T R B client L T R B work L T R B
// the whole window (caption and borders included, GetWindowRect), its client area on the
// screen, and the work area of its monitor, in screen pixels (y down). Wine draws no frame
// without a window manager, so the X window shows only the client area: the caption's place is
// Windows' own answer. Exit code 0 when the window was found, 1 otherwise.
#include <windows.h>
#include <stdio.h>

int main()
{
    HWND window = FindWindowW(L"simple_window", L"Quenmira");
    if (!window) return 1;
    RECT outer, client;
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return 1;
    POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    MapWindowPoints(window, nullptr, corners, 2);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info)) return 1;
    printf("outer %ld %ld %ld %ld client %ld %ld %ld %ld work %ld %ld %ld %ld\n", outer.left, outer.top,
           outer.right, outer.bottom, corners[0].x, corners[0].y, corners[1].x, corners[1].y, info.rcWork.left,
           info.rcWork.top, info.rcWork.right, info.rcWork.bottom);
    return 0;
}
