// The clipboard under Wine: what the game puts there reads back as Unicode text with CR LF.
#include "window_test.h"

namespace {

std::wstring clipboard_text()
{
    std::wstring text;
    if (!OpenClipboard(nullptr)) return L"(clipboard not opened)";
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data) {
        const wchar_t* p = (const wchar_t*)GlobalLock(data);
        if (p) text = p;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

TEST(WindowClipboard, TextGoesAsUnicodeWithCrLf)
{
    window_t window = {};
    i32 error = 0;
    window_create(&window, DATA_LITERAL("clipboard test"), 320, 200, 0, 0, 0, &error);
    ASSERT_EQ(error, 0);
    struct {
        const char* utf8;
        const wchar_t* expected;
    } cases[] = {
        {"quen mi ra .\nthe sky ", L"quen mi ra .\r\nthe sky "},
        {".\n,\n", L".\r\n,\r\n"},
        {"already\r\nthere\n", L"already\r\nthere\r\n"},
        // A lone CR breaks the line as the text is drawn, so it goes as CR LF too.
        {"lone\rcr", L"lone\r\ncr"},
        {"a\n\rb\r", L"a\r\n\r\nb\r\n"},
        {"\r\r\n", L"\r\n\r\n"},
        {"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x98\x80", L"caf\u00e9 \u2026 \U0001F600"},
        {"bad \xc3( byte", L"bad \uFFFD( byte"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(window_clipboard_set_text(&window, data_from_cstr(c.utf8)), 1u) << c.utf8;
        EXPECT_EQ(clipboard_text(), std::wstring(c.expected)) << c.utf8;
    }
    // Nothing to copy: the clipboard keeps what it held.
    EXPECT_EQ(window_clipboard_set_text(&window, data_t{0, 0, nullptr}), 0u);
    EXPECT_EQ(clipboard_text(), std::wstring(L"bad \uFFFD( byte"));
    window_destroy(&window);
}

}  // namespace
