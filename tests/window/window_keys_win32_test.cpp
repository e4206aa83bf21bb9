// The key table is written in numbers so that portable code can hold it; here every entry is
// checked against the system's own names for the virtual keys.
#include <gtest/gtest.h>
#include <windows.h>
#include "window/window_win32.h"

TEST(WindowKeyTables, EveryCodeMatchesTheSystemsVirtualKeyName)
{
    // The position in this list is the code, so the order matters as much as the names. Digits and
    // letters have no VK_ names; their virtual keys equal the ASCII values. VK_KANA and VK_HANGUL
    // are the same number, as are VK_HANJA and VK_KANJI, which gives the two shared entries. If
    // the list were shorter than window_key_count, the rest would be zero and fail against any
    // nonzero table entry.
    static const u32 expected[window_key_count] = {
        0, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2, VK_CANCEL, VK_BACK, VK_TAB,
        VK_CLEAR, VK_RETURN, VK_SHIFT, VK_CONTROL, VK_MENU, VK_PAUSE, VK_CAPITAL, VK_KANA, VK_HANGUL,
        VK_JUNJA, VK_FINAL, VK_HANJA, VK_KANJI, VK_ESCAPE, VK_CONVERT, VK_NONCONVERT, VK_ACCEPT,
        VK_MODECHANGE, VK_SPACE, VK_PRIOR, VK_NEXT, VK_END, VK_HOME, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN,
        VK_SELECT, VK_PRINT, VK_EXECUTE, VK_SNAPSHOT, VK_INSERT, VK_DELETE, VK_HELP,
        '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
        'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S',
        'T', 'U', 'V', 'W', 'X', 'Y', 'Z',
        VK_LWIN, VK_RWIN, VK_APPS, VK_SLEEP, VK_NUMPAD0, VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3,
        VK_NUMPAD4, VK_NUMPAD5, VK_NUMPAD6, VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9, VK_MULTIPLY, VK_DIVIDE,
        VK_ADD, VK_SUBTRACT, VK_SEPARATOR, VK_DECIMAL,
        VK_F1, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12, VK_F13,
        VK_F14, VK_F15, VK_F16, VK_F17, VK_F18, VK_F19, VK_F20, VK_F21, VK_F22, VK_F23, VK_F24,
        VK_NUMLOCK, VK_SCROLL, VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU,
        VK_BROWSER_BACK, VK_BROWSER_FORWARD, VK_BROWSER_REFRESH, VK_BROWSER_STOP, VK_BROWSER_SEARCH,
        VK_BROWSER_FAVORITES, VK_BROWSER_HOME, VK_VOLUME_MUTE, VK_VOLUME_DOWN, VK_VOLUME_UP,
        VK_MEDIA_NEXT_TRACK, VK_MEDIA_PREV_TRACK, VK_MEDIA_STOP, VK_MEDIA_PLAY_PAUSE, VK_LAUNCH_MAIL,
        VK_LAUNCH_MEDIA_SELECT, VK_LAUNCH_APP1, VK_LAUNCH_APP2,
        VK_OEM_PLUS, VK_OEM_MINUS, VK_OEM_COMMA, VK_OEM_PERIOD, VK_OEM_1, VK_OEM_2, VK_OEM_3, VK_OEM_4,
        VK_OEM_5, VK_OEM_6, VK_OEM_7, VK_OEM_8, VK_OEM_102, VK_OEM_CLEAR, VK_PROCESSKEY, VK_PACKET,
        VK_ATTN, VK_CRSEL, VK_EXSEL, VK_EREOF, VK_PLAY, VK_ZOOM, VK_NONAME, VK_PA1,
    };
    for (u32 code = 0; code < window_key_count; code++) EXPECT_EQ(window_key_to_vk[code], expected[code]) << "code " << code;
}

// Raw records without a make code: the layout gives the scan code (US layout under Xvfb).
TEST(WindowRawInput, ScanCodesOfVirtualKeys)
{
    // The navigation keys must come back with the E0 prefix. Without it, VK_PRIOR would give 0x49,
    // the scan code of 9 on the numeric keypad, and the two keys would share one slot. The
    // expected values depend on the active keyboard layout.
    struct {
        u32 vkey;
        u32 scancode;
    } cases[] = {
        {VK_ESCAPE, 0x01}, {'A', 0x1e},          {VK_LSHIFT, 0x2a},   {VK_PRIOR, 0xe049},
        {VK_NEXT, 0xe051}, {VK_END, 0xe04f},     {VK_HOME, 0xe047},   {VK_LEFT, 0xe04b},
        {VK_UP, 0xe048},   {VK_RIGHT, 0xe04d},   {VK_DOWN, 0xe050},   {VK_INSERT, 0xe052},
        {VK_DELETE, 0xe053},
    };
    for (auto& c : cases) {
        u32 scancode = 0;
        // Stops the test on failure, since the scan code is only meaningful when the call
        // succeeds.
        ASSERT_TRUE(window_raw_vkey_scancode(c.vkey, &scancode)) << std::hex << c.vkey;
        EXPECT_EQ(scancode, c.scancode) << std::hex << c.vkey;
        // The result must also fit the 256-entry index range: 0xe053 gives 124 + 0x43 = 191.
        EXPECT_LT(window_scancode_index(scancode), 256u) << std::hex << c.vkey;
    }
    // Virtual keys for which the lookup must report failure instead of handing back a scan code.
    // The last one, 0x100, lies just past the one-byte range of virtual keys.
    const u32 no_key[] = {0x0a, 0x0b, 0x5e, 0xb8, 0xb9, 0xc1, 0xd7, 0xe0, 0xfc, 0x100};
    for (u32 vkey : no_key) {
        u32 scancode = 0;
        // Only the return value is checked here; what the call leaves in scancode on failure is
        // not part of the test.
        EXPECT_FALSE(window_raw_vkey_scancode(vkey, &scancode)) << std::hex << vkey;
    }
}
