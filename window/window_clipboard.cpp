// The clipboard: the poem as Unicode text with Windows line ends.
#include "base/file.h"
#include "window/window_win32.h"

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
    if (!memory) return 0;
    u16* wide = (u16*)GlobalLock(memory);
    if (!wide) {
        GlobalFree(memory);
        return 0;
    }
    window_clipboard_units(text, wide, units);
    wide[units] = 0;
    GlobalUnlock(memory);

    // Another program may hold the clipboard for a moment.
    BOOL open = FALSE;
    for (u32 attempt = 0; attempt < 10 && !open; ++attempt) {
        open = OpenClipboard(window ? window->handle : nullptr);
        if (!open) Sleep(1);
    }
    if (!open) {
        GlobalFree(memory);
        return 0;
    }
    u32 ok = 0;
    if (EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory)) ok = 1;
    CloseClipboard();
    // Once set, the memory belongs to the system.
    if (!ok) GlobalFree(memory);
    return ok;
}
