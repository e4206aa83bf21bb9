// Holds the clipboard open, as a slow program does, for the clipboard test:
//   window_clipboard_holder HELD RELEASE
// opens the clipboard, sets the named event HELD, waits (at most 60 s) for the named event
// RELEASE and closes the clipboard. Exit code 0, or 2 when the clipboard could not be opened.
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 3) return 3;
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, argv[1]);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, argv[2]);
    if (!held || !release) return 3;
    // A window of its own owns the open clipboard, as in any program that copies.
    HWND owner = CreateWindowExW(0, L"STATIC", L"clipboard holder", 0, 0, 0, 1, 1, HWND_MESSAGE,
                                 nullptr, nullptr, nullptr);
    if (!OpenClipboard(owner)) return 2;
    SetEvent(held);
    WaitForSingleObject(release, 60000);
    CloseClipboard();
    return 0;
}
