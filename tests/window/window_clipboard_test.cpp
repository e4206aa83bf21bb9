// The clipboard under Wine: what the game puts there reads back as Unicode text with CR LF.
#include "window_test.h"
#include <stdio.h>

// window/window_clipboard.cpp: how many times a copy asks for a held clipboard, and how many
// times the last copy asked.
extern const u32 window_clipboard_tries;
extern u32 window_clipboard_last_tries;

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

// Another program holds the clipboard open (a helper beside this test's executable). A copy
// then gives up after a fixed number of asks (a few milliseconds, however busy the machine)
// instead of holding up the frame, logs one warning, and leaves the clipboard as it was; once
// the other program lets go, the next copy works at its first ask.
TEST(WindowClipboard, HeldByAnotherProgramWarnsOnceAndTheNextCopyWorks)
{
    window_t window = {};
    i32 error = 0;
    window_create(&window, DATA_LITERAL("clipboard test"), 320, 200, 0, 0, 0, &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(window_clipboard_set_text(&window, data_from_cstr("before")), 1u);

    char held_name[64], release_name[64];
    snprintf(held_name, sizeof(held_name), "quen_clipboard_held_%lu", GetCurrentProcessId());
    snprintf(release_name, sizeof(release_name), "quen_clipboard_release_%lu", GetCurrentProcessId());
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, held_name);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, release_name);
    ASSERT_TRUE(held && release);
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    while (n > 0 && exe[n - 1] != '\\' && exe[n - 1] != '/') --n;
    std::string command = "\"" + std::string(exe, n) + QUEN_CLIPBOARD_HOLDER + "\" " + held_name + " " + release_name;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process)) << command;
    HANDLE waits[2] = {held, process.hProcess};
    ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 30000), WAIT_OBJECT_0) << "the holder did not take the clipboard";

    window_test_log().clear();
    log_set_echo(window_test_echo);
    LARGE_INTEGER t0, t1, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t0);
    u32 copied = window_clipboard_set_text(&window, data_from_cstr("while held"));
    QueryPerformanceCounter(&t1);
    log_set_echo(nullptr);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(window_clipboard_last_tries, window_clipboard_tries);
    // A few milliseconds of asks: enough for a program that copies or pastes to let go, too
    // few to hold up a frame (an ask and a yield take some microseconds).
    EXPECT_GE(window_clipboard_tries, 16u);
    EXPECT_LE(window_clipboard_tries, 256u);
    EXPECT_EQ(window_test_log(),
              "[WARNING] window_clipboard_set_text Another program holds the clipboard; nothing was copied.\n");
    // For the record, not a limit: how long the copy waited.
    printf("a copy while another program holds the clipboard took %.2f ms\n",
           (double)(t1.QuadPart - t0.QuadPart) * 1000.0 / (double)frequency.QuadPart);

    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(held);
    CloseHandle(release);

    EXPECT_EQ(clipboard_text(), std::wstring(L"before"));  // kept what it held
    EXPECT_EQ(window_clipboard_set_text(&window, data_from_cstr("after")), 1u);
    EXPECT_EQ(window_clipboard_last_tries, 1u);
    EXPECT_EQ(clipboard_text(), std::wstring(L"after"));
    window_destroy(&window);
}

}  // namespace
