// Shared helpers of the real-window tests: capturing the log, crafting key message parameters
// and running frames of the message pump.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "base/errors.h"
#include "base/log.h"
#include "window/window_win32.h"

inline std::string& window_test_log()
{
    static std::string log;
    return log;
}

inline void window_test_echo(const u8* message, u64 length) { window_test_log().append((const char*)message, length); }

inline std::string window_test_message(error_id id) { return error_messages[id].text; }

// lParam of a keyboard message: repeat count 1, the scan code, the extended bit, the context
// bit (Alt held), the previous state and the transition state.
inline LPARAM window_test_key_lparam(u32 scancode, bool extended, bool was_down, bool up, bool alt = false)
{
    u32 l = 1u | (scancode & 0xff) << 16 | (extended ? 1u << 24 : 0) | (alt ? 1u << 29 : 0) |
            (was_down ? 1u << 30 : 0) | (up ? 1u << 31 : 0);
    return (LPARAM)(u32)l;
}

inline void window_test_frames(window_t* window, u32 frames)
{
    for (u32 i = 0; i < frames; i++) window_handle_messages(window, 0);
}

// Client rectangle in screen pixels, y down, as the system sees it.
inline RECT window_test_client_on_screen(window_t* window)
{
    RECT client = {};
    GetClientRect(window->handle, &client);
    POINT top_left = {0, 0};
    ClientToScreen(window->handle, &top_left);
    return RECT{top_left.x, top_left.y, top_left.x + client.right, top_left.y + client.bottom};
}

// Tests with explicit numbers for the screen the test script starts: 1920 x 1080.
#define WINDOW_TEST_NEEDS_1920_BY_1080()                                                            \
    do {                                                                                            \
        if (GetSystemMetrics(SM_CXSCREEN) != 1920 || GetSystemMetrics(SM_CYSCREEN) != 1080)         \
            GTEST_SKIP() << "needs a 1920 x 1080 screen (xvfb-run -s \"-screen 0 1920x1080x24\")"; \
    } while (0)
