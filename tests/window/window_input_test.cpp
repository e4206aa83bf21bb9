// The message pump's rules on a real window: messages are posted to its queue with crafted
// wParam / lParam, or produced by real focus changes and injected input, and one call of
// window_handle_messages is one frame.
#include <string.h>
#include "window_test.h"

namespace {

// Injected input and focus changes travel through Wine's server and the X server, which a busy
// machine slows many times over: the loops that wait for them are bounded by the wall clock,
// generously, only so that a lost message ends the test instead of hanging it.
const ULONGLONG window_test_hang_ms = 60000;

struct window_test_deadline_t {
    ULONGLONG start = GetTickCount64();
    bool open() const { return GetTickCount64() - start < window_test_hang_ms; }
};

// One window for the whole suite: destroying a window costs Wine about two seconds without a
// window manager (it waits for one to confirm the unmapping). Each test starts from idle keys.
struct WindowInput : testing::Test {
    static window_t window;

    static void SetUpTestSuite()
    {
        i32 error = 0;
        // The pointer stays away from the window, so no real mouse message gets in (releasing
        // the capture makes the system send a move to the window under the pointer).
        SetCursorPos(1910, 10);
        window_create(&window, DATA_LITERAL("input"), 640, 480, 100, 100, 0, &error);
        ASSERT_EQ(error, 0);
    }
    static void TearDownTestSuite() { window_destroy(&window); }

    void SetUp() override
    {
        ASSERT_NE(window.handle, nullptr);
        SetCursorPos(1910, 10);
        window_test_frames(&window, 2);
        memset(window.keys, 0, sizeof(window.keys));
        memset(window.scancode_keys, 0, sizeof(window.scancode_keys));
        window.close_requested = 0;
        window_pending_high_surrogate = 0;
        window_test_log().clear();
        log_set_echo(window_test_echo);
    }
    void TearDown() override { log_set_echo(nullptr); }

    void post(UINT message, WPARAM wparam, LPARAM lparam) { ASSERT_TRUE(PostMessageW(window.handle, message, wparam, lparam)); }
    void key(UINT message, WPARAM vk, u32 scancode, bool extended, bool was_down)
    {
        bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
        post(message, vk, window_test_key_lparam(scancode, extended, was_down, up, message == WM_SYSKEYDOWN || message == WM_SYSKEYUP));
    }
    void frame() { window_handle_messages(&window, 0); }
    i32 flipped(i32 y) const { return window.height - 1 - y; }
};

window_t WindowInput::window;

TEST_F(WindowInput, PressAndReleaseInOneFrameCountTwoTransitions)
{
    post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    post(WM_LBUTTONUP, 0, MAKELPARAM(12, 20));
    frame();
    EXPECT_EQ(window.keys[window_key_mouse_left], 8);
    EXPECT_FALSE(window_key_pressed(window.keys[window_key_mouse_left]));
    ASSERT_EQ(window.event_count, 2u);
    EXPECT_EQ(window.events[0].kind, window_event_mouse);
    EXPECT_EQ(window.events[0].key, window_key_mouse_left);
    EXPECT_EQ(window.events[0].key_state, 1);
    EXPECT_EQ(window.events[0].mouse_x, 10);
    EXPECT_EQ(window.events[0].mouse_y, flipped(20));
    EXPECT_EQ(window.events[1].key_state, 0);
    EXPECT_EQ(window.events[1].mouse_x, 12);
    EXPECT_EQ(GetCapture(), nullptr);  // taken on the press, given back on the release

    frame();
    EXPECT_EQ(window.keys[window_key_mouse_left], 0);
    EXPECT_EQ(window.event_count, 0u);
}

TEST_F(WindowInput, EscapeStrokeInsideOneFrameWentDown)
{
    key(WM_KEYDOWN, VK_ESCAPE, 0x01, false, false);
    key(WM_KEYUP, VK_ESCAPE, 0x01, false, true);
    frame();
    EXPECT_EQ(window.keys[window_key_escape], 8);
    EXPECT_TRUE(window_key_went_down(window.keys[window_key_escape]));
    frame();
    EXPECT_FALSE(window_key_went_down(window.keys[window_key_escape]));
}

TEST_F(WindowInput, HeldEscapeIsPressedOnceThenRepeats)
{
    key(WM_KEYDOWN, VK_ESCAPE, 0x01, false, false);
    frame();
    EXPECT_EQ(window.keys[window_key_escape], 5);
    EXPECT_TRUE(window_key_pressed(window.keys[window_key_escape]));
    EXPECT_TRUE(window_key_went_down(window.keys[window_key_escape]));
    ASSERT_EQ(window.event_count, 1u);
    EXPECT_EQ(window.events[0].kind, window_event_key);
    EXPECT_EQ(window.events[0].key, window_key_escape);
    EXPECT_EQ(window.events[0].key_state, 1);
    EXPECT_EQ(window.events[0].scancode, 0x01u);
    EXPECT_EQ(GetCapture(), nullptr);

    for (int repeat = 0; repeat < 2; repeat++) {
        key(WM_KEYDOWN, VK_ESCAPE, 0x01, false, true);
        frame();
        EXPECT_EQ(window.keys[window_key_escape], 3);
        EXPECT_FALSE(window_key_pressed(window.keys[window_key_escape]));
        EXPECT_FALSE(window_key_went_down(window.keys[window_key_escape]));  // toggles once
        ASSERT_EQ(window.event_count, 1u);
        EXPECT_EQ(window.events[0].key_state, 3);
    }

    key(WM_KEYUP, VK_ESCAPE, 0x01, false, true);
    frame();
    EXPECT_EQ(window.keys[window_key_escape], 4);
    EXPECT_TRUE(window_key_released(window.keys[window_key_escape]));
    EXPECT_FALSE(window_key_went_down(window.keys[window_key_escape]));
    frame();
    EXPECT_EQ(window.keys[window_key_escape], 0);
}

TEST_F(WindowInput, ModifierKeysSetTheGenericAndTheSidedCode)
{
    struct {
        const char* name;
        UINT down_message;
        WPARAM vk;
        u32 scancode;
        bool extended;
        u8 generic, sided;
        u32 event_scancode;
    } cases[] = {
        {"left Shift", WM_KEYDOWN, VK_SHIFT, 0x2a, false, 11, 125, 0x2a},
        {"right Shift", WM_KEYDOWN, VK_SHIFT, 0x36, false, 11, 126, 0x36},
        {"left Ctrl", WM_KEYDOWN, VK_CONTROL, 0x1d, false, 12, 127, 0x1d},
        {"right Ctrl", WM_KEYDOWN, VK_CONTROL, 0x1d, true, 12, 128, 0xe01d},
        {"left Alt", WM_SYSKEYDOWN, VK_MENU, 0x38, false, 13, 129, 0x38},
        {"right Alt", WM_SYSKEYDOWN, VK_MENU, 0x38, true, 13, 130, 0xe038},
    };
    for (auto& c : cases) {
        key(c.down_message, c.vk, c.scancode, c.extended, false);
        frame();
        EXPECT_EQ(window.keys[c.generic], 5) << c.name;
        EXPECT_EQ(window.keys[c.sided], 5) << c.name;
        ASSERT_EQ(window.event_count, 1u) << c.name;
        EXPECT_EQ(window.events[0].key, c.sided) << c.name;
        EXPECT_EQ(window.events[0].scancode, c.event_scancode) << c.name;

        key(c.down_message == WM_KEYDOWN ? WM_KEYUP : WM_SYSKEYUP, c.vk, c.scancode, c.extended, true);
        frame();
        EXPECT_EQ(window.keys[c.generic], 4) << c.name;
        EXPECT_EQ(window.keys[c.sided], 4) << c.name;
        frame();
    }
}

TEST_F(WindowInput, ScanCodeConventionsOfKeyMessages)
{
    struct {
        const char* name;
        UINT message;
        WPARAM vk;
        u32 scancode;
        bool extended;
        u8 code;
        u32 event_scancode;
        u8 byte;
    } cases[] = {
        {"Num Lock is the plain 0x45 though extended", WM_KEYDOWN, VK_NUMLOCK, 0x45, true, 123, 0x45, 5},
        {"Pause is 0xE11D45", WM_KEYDOWN, VK_PAUSE, 0x45, false, 14, 0xe11d45, 5},
        {"Insert is an E0 key", WM_KEYDOWN, VK_INSERT, 0x52, true, 40, 0xe052, 5},
        {"Print Screen's release alone still counts", WM_KEYUP, VK_SNAPSHOT, 0x37, true, 39, 0xe037, 4},
        {"Alt+Print Screen's 0x54 is Print Screen", WM_SYSKEYUP, VK_SNAPSHOT, 0x54, false, 39, 0xe037, 4},
        {"a release of a key that is up changes nothing", WM_KEYUP, 'A', 0x1e, false, 53, 0x1e, 0},
        {"a virtual key above 255 counts as no key", WM_KEYDOWN, 0x1234, 0x1e, false, 0, 0x1e, 5},
    };
    for (auto& c : cases) {
        key(c.message, c.vk, c.scancode, c.extended, c.message == WM_KEYUP || c.message == WM_SYSKEYUP);
        frame();
        EXPECT_EQ(window.keys[c.code], c.byte) << c.name;
        ASSERT_GE(window.event_count, 1u) << c.name;
        EXPECT_EQ(window.events[0].key, c.code) << c.name;
        EXPECT_EQ(window.events[0].scancode, c.event_scancode) << c.name;
        // Back to idle for the next case; key messages never touch the scan-code bytes.
        memset(window.keys, 0, sizeof(window.keys));
        for (u32 i = 0; i < 256; i++) EXPECT_EQ(window.scancode_keys[i], 0) << c.name << " slot " << i;
        frame();
    }
}

TEST_F(WindowInput, AltF4RequestsClosing)
{
    key(WM_KEYDOWN, VK_F4, 0x3e, false, false);  // F4 without Alt is just a key
    frame();
    EXPECT_EQ(window.close_requested, 0u);
    key(WM_KEYUP, VK_F4, 0x3e, false, true);
    frame();

    key(WM_SYSKEYDOWN, VK_MENU, 0x38, false, false);
    key(WM_SYSKEYDOWN, VK_F4, 0x3e, false, false);
    frame();
    EXPECT_EQ(window.close_requested, 1u);
    EXPECT_TRUE(IsWindow(window.handle));
    ASSERT_EQ(window.event_count, 2u);
    EXPECT_EQ(window.events[1].key, 102);  // F4
}

TEST_F(WindowInput, ADoubleClickIsOneClick)
{
    post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
    post(WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
    frame();
    // The class asks for double clicks: the second press arrives as WM_LBUTTONDBLCLK, which is
    // dispatched, not recorded.
    post(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(30, 30));
    frame();
    EXPECT_EQ(window.keys[window_key_mouse_left], 0);
    EXPECT_EQ(window.event_count, 0u);
    // Its release finds the button already up: no transition, so nothing reads as a press,
    // whichever frame it falls into; the event still tells of it.
    post(WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
    frame();
    EXPECT_EQ(window.keys[window_key_mouse_left], 0);
    EXPECT_FALSE(window_key_went_down(window.keys[window_key_mouse_left]));
    ASSERT_EQ(window.event_count, 1u);
    EXPECT_EQ(window.events[0].key_state, 0);
}

TEST_F(WindowInput, SurrogateHalvesMakeOneCharacterOnTheLatestKeyEvent)
{
    key(WM_KEYDOWN, VK_F5, 0x3f, false, false);  // a key that makes no character of its own
    post(WM_CHAR, 0xd83d, 0);
    post(WM_CHAR, 0xde00, 0);
    frame();
    ASSERT_EQ(window.text_count, 1u);
    EXPECT_EQ(window.text_codepoints[0], 0x1f600u);
    EXPECT_EQ(window.text_utf8_lengths[0], 4);
    EXPECT_EQ(window.text_utf8_size, 4);
    EXPECT_EQ(memcmp(window.text_utf8, "\xf0\x9f\x98\x80", 4), 0);
    ASSERT_EQ(window.event_count, 1u);
    const window_event_t& event = window.events[0];
    EXPECT_EQ(event.kind, window_event_key);
    EXPECT_EQ(event.key, 103);  // F5
    EXPECT_EQ(event.codepoint, 0x1f600u);
    EXPECT_EQ(event.utf8_length, 4);
    EXPECT_EQ(memcmp(event.utf8, "\xf0\x9f\x98\x80", 4), 0);
    EXPECT_EQ(window_pending_high_surrogate, 0);

    // The halves may fall into two frames: the high one waits for the low one.
    post(WM_CHAR, 0xd83d, 0);
    frame();
    EXPECT_EQ(window.text_count, 0u);
    EXPECT_EQ(window_pending_high_surrogate, 0xd83d);
    post(WM_CHAR, 0xde00, 0);
    frame();
    ASSERT_EQ(window.text_count, 1u);
    EXPECT_EQ(window.text_codepoints[0], 0x1f600u);
    EXPECT_EQ(window.event_count, 0u);  // no event to attach to: the text arrays only
}

TEST_F(WindowInput, TypedTextKeepsTheFirst32Characters)
{
    post(WM_CHAR, 'a', 0);
    post(WM_CHAR, 0x7ff, 0);
    post(WM_CHAR, 0xffff, 0);
    post(WM_CHAR, 0xdc00, 0);  // a low half alone: no UTF-8 form
    frame();
    ASSERT_EQ(window.text_count, 4u);
    const u8 lengths[4] = {1, 2, 3, 0};
    EXPECT_EQ(memcmp(window.text_utf8_lengths, lengths, 4), 0);
    EXPECT_EQ(window.text_utf8_size, 6);
    EXPECT_EQ(memcmp(window.text_utf8, "a\xdf\xbf\xef\xbf\xbf", 6), 0);
    EXPECT_GT(window.text_codepoints[3], 0x10ffffu);

    key(WM_KEYDOWN, VK_F6, 0x40, false, false);
    for (u32 i = 0; i < 33; i++) post(WM_CHAR, 0x800 + i, 0);  // 3 bytes each
    frame();
    EXPECT_EQ(window.text_count, 32u);
    EXPECT_EQ(window.text_utf8_size, 96);
    EXPECT_EQ(window.text_codepoints[31], 0x81fu);
    EXPECT_EQ(window.events[0].codepoint, 0x820u);  // the 33rd still reaches the latest event
}

TEST_F(WindowInput, MouseMovesCoalesceAndYIsFlipped)
{
    for (i32 i = 0; i < 40; i++) post(WM_MOUSEMOVE, 0, MAKELPARAM(i, 2 * i));
    frame();
    ASSERT_EQ(window.event_count, 1u);
    EXPECT_EQ(window.events[0].kind, window_event_mouse_move);
    EXPECT_EQ(window.events[0].mouse_x, 39);
    EXPECT_EQ(window.events[0].mouse_y, flipped(78));
    EXPECT_EQ(window.mouse_x, 39);
    EXPECT_EQ(window.mouse_y, flipped(78));
    EXPECT_EQ(window_test_log(), "");

    // The top row of the client area is height - 1, the bottom row 0.
    post(WM_MOUSEMOVE, 0, MAKELPARAM(5, 0));
    frame();
    EXPECT_EQ(window.mouse_y, window.height - 1);
    post(WM_MOUSEMOVE, 0, MAKELPARAM(5, window.height - 1));
    frame();
    EXPECT_EQ(window.mouse_y, 0);
    post(WM_MOUSEMOVE, 0, MAKELPARAM(-3, -2));  // captured moves may lie outside
    frame();
    EXPECT_EQ(window.mouse_x, -3);
    EXPECT_EQ(window.mouse_y, window.height + 1);

    // A move between two others of a different kind starts a new event.
    post(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    key(WM_KEYDOWN, VK_F8, 0x42, false, false);
    post(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    post(WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));
    key(WM_KEYUP, VK_F8, 0x42, false, true);
    frame();
    ASSERT_EQ(window.event_count, 4u);
    EXPECT_EQ(window.events[2].kind, window_event_mouse_move);
    EXPECT_EQ(window.events[2].mouse_x, 4);
}

TEST_F(WindowInput, TheCursorIsReadBeforeTheQueuedMessages)
{
    POINT screen = {10, 20};
    ClientToScreen(window.handle, &screen);
    SetCursorPos(screen.x, screen.y);
    window_point_t cursor = window_cursor_position(&window);
    EXPECT_EQ(cursor.x, 10);
    EXPECT_EQ(cursor.y, flipped(20));

    window_test_frames(&window, 3);  // the system's own move to (10, 20), then nothing
    EXPECT_EQ(window.mouse_x, 10);
    EXPECT_EQ(window.mouse_y, flipped(20));

    // A queued move is older than the cursor, yet handled later: its position wins.
    post(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    frame();
    EXPECT_EQ(window.mouse_x, 1);
    EXPECT_EQ(window.mouse_y, flipped(1));
    frame();  // no messages: the cursor again
    EXPECT_EQ(window.mouse_x, 10);
    EXPECT_EQ(window.mouse_y, flipped(20));

    SetCursorPos(1910, 10);  // outside, to the right: beyond the client area
    window_test_frames(&window, 2);
    EXPECT_GE(window.mouse_x, window.width);
}

const WPARAM keys_without_characters[] = {
    VK_F1,  VK_F2,  VK_F3,  VK_F4,  VK_F5,  VK_F6,  VK_F7,     VK_F8,   VK_F9,     VK_F10,  VK_F11,
    VK_F12, VK_F13, VK_F14, VK_F15, VK_F16, VK_F17, VK_F18,    VK_F19,  VK_F20,    VK_F21,  VK_F22,
    VK_F23, VK_F24, VK_INSERT, VK_HOME, VK_END, VK_PRIOR, VK_NEXT, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN,
};

TEST_F(WindowInput, ThirtyTwoEventsAtMost)
{
    for (u32 i = 0; i < 31; i++) key(WM_KEYDOWN, keys_without_characters[i], 0x10 + i, false, false);
    post(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    for (i32 i = 2; i <= 6; i++) post(WM_MOUSEMOVE, 0, MAKELPARAM(i, i));
    key(WM_KEYDOWN, VK_UP, 0x48, true, false);
    frame();
    // The array was full with the move: the key took the move's place (a key or a button
    // matters more than a position the pointer passed through).
    ASSERT_EQ(window.event_count, 32u);
    EXPECT_EQ(window.events[30].kind, window_event_key);
    EXPECT_EQ(window.events[31].kind, window_event_key);
    EXPECT_EQ(window.events[31].key, window_vk_to_key[VK_UP]);
    EXPECT_EQ(window.mouse_x, 6);
    EXPECT_EQ(window.mouse_y, flipped(6));
    EXPECT_EQ(window.keys[window_vk_to_key[VK_UP]], 5);
    EXPECT_EQ(window_test_log(), "");
}

TEST_F(WindowInput, AMoveThatFindsTheArrayFullIsReported)
{
    for (u32 i = 0; i < 32; i++) key(WM_KEYDOWN, keys_without_characters[i], 0x10 + i, false, false);
    post(WM_MOUSEMOVE, 0, MAKELPARAM(7, 8));
    post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 8));  // dropped without a message
    frame();
    EXPECT_EQ(window.event_count, 32u);
    EXPECT_EQ(window.events[31].kind, window_event_key);
    EXPECT_EQ(window.mouse_x, 7);
    EXPECT_EQ(window.mouse_y, flipped(8));
    EXPECT_EQ(window.keys[window_key_mouse_left], 5);
    EXPECT_EQ(window_test_log(), window_test_message(error_notice_dropped_mouse_move));
}

TEST_F(WindowInput, ButtonsAndWheels)
{
    struct {
        const char* name;
        UINT down, up;
        WPARAM wparam;
        u8 code;
    } buttons[] = {
        {"right", WM_RBUTTONDOWN, WM_RBUTTONUP, 0, window_key_mouse_right},
        {"middle", WM_MBUTTONDOWN, WM_MBUTTONUP, 0, window_key_mouse_middle},
        {"X1", WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), window_key_mouse_x1},
        {"X2", WM_XBUTTONDOWN, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), window_key_mouse_x2},
    };
    for (auto& b : buttons) {
        post(b.down, b.wparam, MAKELPARAM(3, 4));
        // A second press message is a press too: the byte may be stale, the message is not.
        post(b.down, b.wparam, MAKELPARAM(3, 4));
        frame();
        EXPECT_EQ(window.keys[b.code], 9) << b.name;
        ASSERT_EQ(window.event_count, 2u) << b.name;
        EXPECT_EQ(window.events[0].key, b.code) << b.name;
        EXPECT_EQ(GetCapture(), window.handle) << b.name;
        post(b.up, b.wparam, MAKELPARAM(3, 4));
        frame();
        EXPECT_EQ(window.keys[b.code], 4) << b.name;
        EXPECT_EQ(GetCapture(), nullptr) << b.name;
        frame();
    }

    // An X button the system does not have changes nothing.
    post(WM_XBUTTONDOWN, MAKEWPARAM(0, 3), MAKELPARAM(3, 4));
    frame();
    EXPECT_EQ(window.event_count, 0u);
    for (u32 code = 0; code < 256; code++) EXPECT_EQ(window.keys[code], 0) << code;

    // Wheels carry screen positions.
    POINT screen = {10, 20};
    ClientToScreen(window.handle, &screen);
    post(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(i16)240), MAKELPARAM(screen.x, screen.y));
    post(WM_MOUSEHWHEEL, MAKEWPARAM(0, (WORD)(i16)-60), MAKELPARAM(screen.x, screen.y));
    frame();
    EXPECT_EQ(window.wheel_y, 2.0f);
    EXPECT_EQ(window.wheel_x, -0.5f);
    ASSERT_EQ(window.event_count, 2u);
    EXPECT_EQ(window.events[0].kind, window_event_mouse);
    EXPECT_EQ(window.events[0].key, 0);
    EXPECT_EQ(window.events[0].wheel_y, 2.0f);
    EXPECT_EQ(window.events[0].wheel_x, 0.0f);
    EXPECT_EQ(window.events[0].mouse_x, 10);
    EXPECT_EQ(window.events[0].mouse_y, flipped(20));
    EXPECT_EQ(window.events[1].wheel_x, -0.5f);
    EXPECT_EQ(window.events[1].wheel_y, 0.0f);
    frame();
    EXPECT_EQ(window.wheel_x, 0.0f);
    EXPECT_EQ(window.wheel_y, 0.0f);
}

TEST_F(WindowInput, QuitAndOtherMessages)
{
    post(WM_USER, 1, 2);  // taken off the queue, nothing else
    frame();
    EXPECT_EQ(window.event_count, 0u);
    EXPECT_EQ(window.close_requested, 0u);

    PostQuitMessage(0);
    frame();
    EXPECT_EQ(window.close_requested, 1u);

    // Waiting: GetMessageW reports WM_QUIT by returning 0; it still asks for closing.
    window.close_requested = 0;
    PostQuitMessage(0);
    window_handle_messages(&window, window_wait);
    EXPECT_EQ(window.close_requested, 1u);
}

TEST_F(WindowInput, WaitingReturnsAfterTheFirstMessage)
{
    post(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    post(WM_KEYDOWN, VK_F7, window_test_key_lparam(0x41, false, false, false));
    window_handle_messages(&window, window_wait);
    EXPECT_EQ(window.event_count, 2u);

    // Skipping moves: the moves are dispatched, the key ends the wait.
    post(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    post(WM_KEYUP, VK_F7, window_test_key_lparam(0x41, false, true, true));
    window_handle_messages(&window, window_wait | window_wait_skip_mouse_move);
    ASSERT_EQ(window.event_count, 1u);
    EXPECT_EQ(window.events[0].kind, window_event_key);
    EXPECT_EQ(window.keys[window_vk_to_key[VK_F7]], 4);
}

void window_test_send_mouse(DWORD flags)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

// The real thing: two quick clicks from the system's mouse make one press and two releases.
TEST_F(WindowInput, ARealDoubleClickIsOneClick)
{
    POINT inside = {200, 200};
    ClientToScreen(window.handle, &inside);
    SetCursorPos(inside.x, inside.y);
    for (u32 i = 0; i < 2; i++) {
        window_test_send_mouse(MOUSEEVENTF_LEFTDOWN);
        window_test_send_mouse(MOUSEEVENTF_LEFTUP);
    }
    u32 presses = 0, releases = 0, pressed_frames = 0;
    for (window_test_deadline_t d; d.open() && releases < 2;) {
        Sleep(5);
        frame();
        for (u32 e = 0; e < window.event_count; e++) {
            if (window.events[e].kind != window_event_mouse || window.events[e].key != window_key_mouse_left) continue;
            if (window.events[e].key_state & 1) presses++;
            else releases++;
        }
        if (window_key_pressed(window.keys[window_key_mouse_left])) pressed_frames++;
    }
    SetCursorPos(1910, 10);
    EXPECT_EQ(releases, 2u);
    EXPECT_EQ(presses, 1u);
    EXPECT_LE(pressed_frames, 1u);
}

// ---- Real focus changes ---------------------------------------------------------------------

// Another thread's window takes the foreground; the system tells our window when our thread next
// looks at its queue, that is inside the pump, as when the user switches to another program.
struct other_window_thread_t {
    HANDLE thread;
    DWORD id;
};

DWORD WINAPI window_test_other_window(void*)
{
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 1700, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(other, SW_SHOW);
    SetForegroundWindow(other);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    DestroyWindow(other);
    return 0;
}

other_window_thread_t window_test_take_foreground()
{
    other_window_thread_t t = {};
    t.thread = CreateThread(nullptr, 0, window_test_other_window, nullptr, 0, &t.id);
    return t;
}

void window_test_end_thread(other_window_thread_t t)
{
    while (!PostThreadMessageW(t.id, WM_QUIT, 0, 0)) Sleep(1);
    WaitForSingleObject(t.thread, (DWORD)window_test_hang_ms);
    CloseHandle(t.thread);
}

// Pumps frames until `focused` becomes `focused`; false after window_test_hang_ms.
bool window_test_frames_until_focus(window_t* window, u32 focused)
{
    for (window_test_deadline_t d; d.open();) {
        window_handle_messages(window, 0);
        if (window->focused == focused) return true;
        Sleep(5);
    }
    return false;
}

// Brings the window back to the foreground. Wine's X11 driver may still be settling the other
// window's focus events and take the first request back, so the request is repeated.
bool window_test_regain_focus(window_t* window)
{
    for (window_test_deadline_t d; d.open();) {
        SetForegroundWindow(window->handle);
        for (u32 i = 0; i < 40; i++) {
            window_handle_messages(window, 0);
            if (window->focused && GetFocus() == window->handle) return true;
            Sleep(5);
        }
    }
    return false;
}

TEST_F(WindowInput, FocusLossReleasesHeldKeys)
{
    ASSERT_EQ(window.focused, 1u);
    post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    key(WM_KEYDOWN, 'A', 0x1e, false, false);
    frame();
    ASSERT_EQ(window.keys[window_key_mouse_left], 5);
    ASSERT_EQ(window.keys[53], 5);
    window.scancode_keys[0x1e] = 1;  // as raw input would have left it

    other_window_thread_t other = window_test_take_foreground();
    ASSERT_TRUE(window_test_frames_until_focus(&window, 0));
    // The frame whose pump saw the focus go reads the held keys as released.
    EXPECT_EQ(window.keys[window_key_mouse_left], 4);
    EXPECT_TRUE(window_key_released(window.keys[window_key_mouse_left]));
    EXPECT_EQ(window.keys[53], 4);
    EXPECT_EQ(window.scancode_keys[0x1e], 4);
    frame();
    EXPECT_EQ(window.keys[window_key_mouse_left], 0);

    // Regaining the focus asks the system which keys are down: none here.
    ASSERT_TRUE(window_test_regain_focus(&window));
    EXPECT_EQ(window.keys[window_key_mouse_left], 0);
    window_test_end_thread(other);
    ReleaseCapture();  // the button's release never came
}

void window_test_send_key(WORD vk, WORD scancode, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scancode;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof(input));
}

TEST_F(WindowInput, AKeyHeldWhileTheFocusArrivesIsDownButNotPressed)
{
    other_window_thread_t other = window_test_take_foreground();
    ASSERT_TRUE(window_test_frames_until_focus(&window, 0));
    window_test_send_key(VK_ESCAPE, 0x01, false);  // goes to the other window
    for (window_test_deadline_t d; d.open() && !(GetAsyncKeyState(VK_ESCAPE) & 0x8000);) Sleep(5);
    EXPECT_TRUE(GetAsyncKeyState(VK_ESCAPE) & 0x8000) << "the injected key never reached the system";

    ASSERT_TRUE(window_test_regain_focus(&window));
    EXPECT_EQ(window.keys[window_key_escape], 1);
    EXPECT_FALSE(window_key_pressed(window.keys[window_key_escape]));
    EXPECT_EQ(window.scancode_keys[window_scancode_index(0x01)], 1);
    EXPECT_EQ(window.keys[window_key_mouse_left], 0);

    // The other window goes before the key comes up: Wine's X11 driver may still hand the focus
    // back to it for a moment, and the release would then go there instead of to us.
    window_test_end_thread(other);
    ASSERT_TRUE(window_test_regain_focus(&window));
    EXPECT_EQ(window.keys[window_key_escape] & 1, 1) << "the held key was lost with the other window";
    window_test_send_key(VK_ESCAPE, 0x01, true);
    for (window_test_deadline_t d; d.open() && window.keys[window_key_escape] != 4;) {
        frame();
        Sleep(5);
    }
    EXPECT_EQ(window.keys[window_key_escape], 4);
}

// The left button held down outside the client area while the focus arrives: the system says
// it is down, but it belongs to no click of ours, so the refreshed byte reads idle.
TEST_F(WindowInput, AButtonHeldOutsideWhileTheFocusArrivesIsNotDown)
{
    other_window_thread_t other = window_test_take_foreground();
    ASSERT_TRUE(window_test_frames_until_focus(&window, 0));
    SetCursorPos(1910, 10);  // outside our window and the other one
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &input, sizeof(input));
    for (window_test_deadline_t d; d.open() && !(GetAsyncKeyState(VK_LBUTTON) & 0x8000);) Sleep(5);
    EXPECT_TRUE(GetAsyncKeyState(VK_LBUTTON) & 0x8000) << "the injected button never reached the system";

    window_test_end_thread(other);
    ASSERT_TRUE(window_test_regain_focus(&window));
    EXPECT_EQ(window.keys[window_key_mouse_left], 0);
    EXPECT_FALSE(window_key_pressed(window.keys[window_key_mouse_left]));

    input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof(input));
    for (window_test_deadline_t d; d.open() && (GetAsyncKeyState(VK_LBUTTON) & 0x8000);) Sleep(5);
    frame();
}

// Real keyboard input: the modifiers come from the system key state, and the physical key
// state from raw input.
TEST_F(WindowInput, InjectedKeysCarryModifiersAndReachTheScanCodeStates)
{
    ASSERT_TRUE(window_test_regain_focus(&window));
    window_test_send_key(VK_LSHIFT, 0x2a, false);
    window_test_send_key('A', 0x1e, false);
    window_event_t a = {};
    bool raw = false;
    for (window_test_deadline_t d; d.open() && !(a.key && raw);) {
        Sleep(5);
        frame();
        for (u32 e = 0; e < window.event_count; e++)
            if (window.events[e].key == 53) a = window.events[e];
        raw = (window.scancode_keys[0x1e] & 1) && (window.scancode_keys[0x2a] & 1);
    }
    window_test_send_key('A', 0x1e, true);
    window_test_send_key(VK_LSHIFT, 0x2a, true);
    for (window_test_deadline_t d; d.open() && ((window.keys[53] | window.keys[125] | window.scancode_keys[0x1e]) & 1);) {
        Sleep(5);
        frame();
    }
    ASSERT_EQ(a.key, 53) << "the key never arrived";
    EXPECT_EQ(a.scancode, 0x1eu);
    EXPECT_EQ(a.key_state, 1);
    EXPECT_EQ(a.modifiers, 16);  // left Shift
    EXPECT_EQ(window.keys[53] & 1, 0);
    EXPECT_EQ(window.keys[125] & 1, 0);
    EXPECT_TRUE(raw) << "no raw keyboard input arrived";
    EXPECT_EQ(window.scancode_keys[0x1e] & 1, 0);
    EXPECT_EQ(window.scancode_keys[0x2a] & 1, 0);
}

}  // namespace
