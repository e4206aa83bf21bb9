// The clipboard: the poem as Unicode text with Windows line ends.
#include "base/file.h"
#include "base/log.h"
#include "window/window_win32.h"

// How many times a copy asks for a clipboard that another program holds open: a program that
// copies or pastes holds it for well under the millisecond or two these take; one that holds it
// longer is not waited for at the cost of a frame. A count of asks rather than a time: on a
// busy machine a time is eaten by whatever else runs, and the number of asks stays what it is.
extern const u32 window_clipboard_tries = 64;
// The asks the last copy made (for the tests).
u32 window_clipboard_last_tries;

static bool window_clipboard_open(window_t* window)
{
    HWND owner = window ? window->handle : nullptr;
    for (u32 ask = 1; ask <= window_clipboard_tries; ask++) {
        window_clipboard_last_tries = ask;
        if (OpenClipboard(owner)) return true;
        // Sleep(1) lasts a whole timer tick (about 15.6 ms by default): give up the processor
        // without sleeping instead.
        if (ask < window_clipboard_tries) SwitchToThread();
    }
    return false;
}

// UTF-16 units of the text with every line break (CR LF, a lone CR or a lone LF, as the text
// layer draws them) as CR LF, written to `out` when it is not null (the caller made room by
// counting first).
static u64 window_clipboard_units(data_t text, u16* out, u64 capacity_units)
{
    u64 units = 0;
    u64 start = 0;
    for (u64 i = 0; i <= text.used; ++i) {
        bool line_end = i < text.used && (text.bytes[i] == '\n' || text.bytes[i] == '\r');
        if (i < text.used && !line_end) continue;
        // The piece before the line break.
        u64 end = i;
        if (line_end && text.bytes[i] == '\r' && i + 1 < text.used && text.bytes[i + 1] == '\n') ++i;
        i32 error = 0;
        u64 n = utf8_to_utf16(text.bytes + start, end - start, out ? out + units : nullptr,
                              out ? (capacity_units - units) * 2 : 0, &error);
        units += n;
        if (line_end) {
            if (out) {
                out[units] = '\r';
                out[units + 1] = '\n';
            }
            units += 2;
        }
        start = i + 1;
    }
    return units;
}

u32 window_clipboard_set_text(window_t* window, data_t text)
{
    if (text.used == 0 || !text.bytes) return 0;
    u64 units = window_clipboard_units(text, nullptr, 0);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)(units + 1) * 2);
    u16* wide = memory ? (u16*)GlobalLock(memory) : nullptr;
    if (!wide) {
        if (memory) GlobalFree(memory);
        log_append_literal("[WARNING] window_clipboard_set_text No memory for the text; nothing was copied.\n");
        return 0;
    }
    window_clipboard_units(text, wide, units);
    wide[units] = 0;
    GlobalUnlock(memory);

    if (!window_clipboard_open(window)) {
        GlobalFree(memory);
        log_append_literal("[WARNING] window_clipboard_set_text Another program holds the clipboard; "
                           "nothing was copied.\n");
        return 0;
    }
    if (!EmptyClipboard()) {
        CloseClipboard();
        GlobalFree(memory);
        log_append_literal("[WARNING] window_clipboard_set_text The clipboard could not be emptied; "
                           "nothing was copied.\n");
        return 0;
    }
    if (!SetClipboardData(CF_UNICODETEXT, memory)) {
        CloseClipboard();
        GlobalFree(memory);
        log_append_literal("[WARNING] window_clipboard_set_text The clipboard took no text; "
                           "it was left empty.\n");
        return 0;
    }
    CloseClipboard();  // the memory belongs to the system now
    return 1;
}
