// Sends WM_DPICHANGED to the game's window, as Windows does when the window moves to a
// monitor of another scale: quen_send_dpi_changed.exe DPI. The suggested rectangle is not
// passed (a pointer means nothing in another process): the game, fullscreen, does not read it.
// Exit code 0 when the window was found and took the message, 1 otherwise.
#include <windows.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    int dpi = atoi(argv[1]);
    HWND window = FindWindowW(L"simple_window", L"Quenmira");
    if (!window) return 1;
    DWORD_PTR result = 1;
    if (!SendMessageTimeoutW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), 0, SMTO_ABORTIFHUNG, 60000, &result))
        return 1;
    return result == 0 ? 0 : 1;
}
