// The window's portable input core: messages straight into the record, as the pump hands them
// over, with no window. Both builds.
#include "window/window_input.h"
#include <gtest/gtest.h>

static window_message_t message(u32 id, u64 wparam, i64 lparam)
{
    window_message_t m = {};
    m.message = id;
    m.wparam = wparam;
    m.lparam = lparam;
    return m;
}

static i64 at(i32 x, i32 y) { return (i64)(((u32)(u16)y << 16) | (u16)x); }

struct WindowInputCore : ::testing::Test {
    window_t window = {};
    void SetUp() override
    {
        window.width = 640;
        window.height = 480;
        window_input_frame_start(&window);
    }
    u32 send(u32 id, u64 wparam, i64 lparam)
    {
        window_message_t m = message(id, wparam, lparam);
        return window_input_message(&window, &m);
    }
};

// The byte can be stale: a press always counts, a release of a button already up adds nothing,
// and a double click's second press (dispatched, not recorded) makes no press of its own.
TEST_F(WindowInputCore, ButtonBytesFollowTheMessagesNotTheirOwnPast)
{
    struct Case {
        const char* name;
        u8 before;
        u32 id;
        u8 after;
        u32 todo;
    } cases[] = {
        {"a press on a byte left down by a focus gain", 1, window_message_left_down, 5, window_input_capture},
        {"a press on a byte left down by a lost release", 1, window_message_left_down, 5, window_input_capture},
        {"a release of a button already up", 0, window_message_left_up, 0, window_input_release_capture},
        {"a double click's second press", 8, window_message_left_double, 8, window_input_dispatch},
        {"a plain press", 0, window_message_left_down, 5, window_input_capture},
    };
    for (const Case& c : cases) {
        window.keys[window_key_mouse_left] = c.before;
        EXPECT_EQ(send(c.id, 0, at(10, 10)), c.todo) << c.name;
        EXPECT_EQ(window.keys[window_key_mouse_left], c.after) << c.name;
    }
}

// Left held, a right click, the left released outside: the right button's release keeps the
// capture while the left is held, so the left release still arrives.
TEST_F(WindowInputCore, TheCaptureStaysWhileAnyButtonIsHeld)
{
    const u64 left_held = 0x01, right_held = 0x02;
    EXPECT_EQ(send(window_message_left_down, left_held, at(10, 10)), window_input_capture);
    EXPECT_EQ(send(window_message_right_down, left_held | right_held, at(10, 10)), window_input_capture);
    EXPECT_EQ(send(window_message_right_up, left_held, at(10, 10)), 0u) << "the left button is still held";
    EXPECT_EQ(send(window_message_left_up, 0, at(-40, 700)), window_input_release_capture);
    EXPECT_EQ(window.keys[window_key_mouse_left], 8);
}

// A key-down that says the key was down already is an auto-repeat, never a press, also when the
// byte reads "up" (the key went down while another window had the focus).
TEST_F(WindowInputCore, ARepeatedKeyDownIsNoPressEvenOnAnUpByte)
{
    const i64 f12 = 1 | (0x58 << 16), was_down = 0x40000000, up = (i64)0xC0000000;
    send(window_message_key_down, 0x7b, f12 | was_down);
    EXPECT_FALSE(window_key_went_down(window.keys[window_key_f12]));
    send(window_message_key_up, 0x7b, f12 | up);
    EXPECT_FALSE(window_key_went_down(window.keys[window_key_f12]));
    window_input_frame_start(&window);
    send(window_message_key_down, 0x7b, f12);
    EXPECT_TRUE(window_key_went_down(window.keys[window_key_f12]));
}

// The focus arrives with the left button held (the click that brings the window back): the byte
// reads down without a transition, and the press that follows is a press.
TEST_F(WindowInputCore, TheClickThatBringsTheWindowBackIsAPress)
{
    u8 held[window_key_count] = {};
    held[window_key_mouse_left] = 1;
    window_input_focus_lost(&window, window_point_t{5, 5});
    window_input_frame_start(&window);
    window_input_focus_gained(&window, window_point_t{100, 100}, held);
    EXPECT_FALSE(window_key_went_down(window.keys[window_key_mouse_left]));
    send(window_message_left_down, 0x01, at(100, 379));
    EXPECT_TRUE(window_key_went_down(window.keys[window_key_mouse_left]));
    ASSERT_EQ(window.event_count, 1u);
    EXPECT_EQ(window.events[0].key_state, 1);
}

// A full event array: a press takes the place of the oldest mouse move, so no press is lost to
// positions the pointer passed through.
TEST_F(WindowInputCore, APressTakesAMovesPlaceInAFullFrame)
{
    // Moves and key releases in turn, so that no two moves coalesce: 16 of each.
    for (i32 i = 0; i < 16; ++i) {
        send(window_message_mouse_move, 0, at(i, 1));
        send(window_message_key_up, 0x41, 1 | (0x1e << 16) | (i64)0xC0000000);
    }
    ASSERT_EQ(window.event_count, 32u);
    send(window_message_left_down, 0x01, at(300, 200));
    ASSERT_EQ(window.event_count, 32u);
    EXPECT_EQ(window.events[0].kind, window_event_key) << "the oldest move made room";
    const window_event_t& last = window.events[31];
    EXPECT_EQ(last.kind, window_event_mouse);
    EXPECT_EQ(last.key, window_key_mouse_left);
    EXPECT_EQ(last.mouse_x, 300);
}
