// The two things the frame loop and the start-up ask of the system outside the message pump:
// the arrow cursor, and the message box of a failed start-up.
#include "window/window.h"
#include "base/file.h"
#include <stdlib.h>
#include <windows.h>

void window_cursor_set_arrow(window_t* window)
{
    window->cursor_previous = (HICON__*)SetCursor((HCURSOR)window->cursor_arrow);
}

// A script that reads standard error (a file or a pipe) must never wait on a box, and neither
// must anyone who sets QUENMIRA_NO_DIALOG.
static bool window_error_dialog_wanted(void)
{
    const char* off = getenv("QUENMIRA_NO_DIALOG");
    if (off && off[0]) return false;
    HANDLE error_output = GetStdHandle(STD_ERROR_HANDLE);
    if (error_output && error_output != INVALID_HANDLE_VALUE) {
        DWORD type = GetFileType(error_output);
        if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) return false;
    }
    return true;
}

void window_error_dialog(data_t text)
{
    if (!window_error_dialog_wanted()) return;
    static u16 units[8192];
    i32 conversion_error = 0;
    u64 count = utf8_to_utf16(text.bytes, text.used, units, sizeof(units) - 2, &conversion_error);
    units[count] = 0;
    // OK is the default button, so Enter closes the box.
    MessageBoxW(nullptr, (const wchar_t*)units, L"Quenmira",
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}
