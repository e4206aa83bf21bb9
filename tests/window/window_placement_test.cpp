// Screen and workspace coordinates of a window's normal rectangle, over the desktops a player
// may have: no bar, a taskbar on each side, and a second monitor left of the primary one.
#include "window/window.h"
#include <gtest/gtest.h>

static bool same(window_rect_t a, window_rect_t b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(WindowPlacement, ScreenAndWorkspaceRectanglesConvertWithTheWorkArea)
{
    struct {
        const char* desktop;
        window_rect_t monitor, work, screen, workspace;
    } cases[] = {
        {"work area = monitor", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {312, 149, 1608, 908}, {312, 149, 1608, 908}},
        {"taskbar on top", {0, 0, 1920, 1080}, {0, 40, 1920, 1080}, {312, 149, 1608, 908}, {312, 109, 1608, 868}},
        {"taskbar on the left", {0, 0, 1920, 1080}, {62, 0, 1920, 1080}, {312, 149, 1608, 908}, {250, 149, 1546, 908}},
        {"taskbar at the bottom", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {312, 149, 1608, 908}, {312, 149, 1608, 908}},
        {"taskbar on the right", {0, 0, 1920, 1080}, {0, 0, 1858, 1080}, {312, 149, 1608, 908}, {312, 149, 1608, 908}},
        // The window covers the second monitor, which has its own taskbar on top.
        {"second monitor at negative x", {-1280, 0, 0, 1024}, {-1280, 30, 0, 1024}, {-1280, 0, 0, 1024}, {-1280, -30, 0, 994}},
        {"second monitor, bar on its left", {-1280, -200, 0, 824}, {-1220, -200, 0, 824}, {-1000, 100, -200, 600}, {-1060, 100, -260, 600}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        window_rect_t workspace = window_rect_screen_to_workspace(c.screen, c.monitor, c.work);
        EXPECT_TRUE(same(workspace, c.workspace)) << workspace.left << ", " << workspace.top << ", "
                                                  << workspace.right << ", " << workspace.bottom;
        EXPECT_TRUE(same(window_rect_workspace_to_screen(c.workspace, c.monitor, c.work), c.screen));
    }
}

// The framed window's 1280 x 720 at 96 DPI on displays of other scales: the same physical
// size, and never more than the room the work area leaves beside the frame.
TEST(WindowPlacement, ScaledClientSizeKeepsThePhysicalSizeInsideTheWorkArea)
{
    struct {
        u32 dpi;
        i32 room_width, room_height;
        i32 width, height;
    } cases[] = {
        {96, 1910, 1050, 1280, 720},
        {0, 1910, 1050, 1280, 720},    // unknown counts as 96
        {120, 1910, 1050, 1600, 900},
        {144, 1910, 1050, 1910, 1050}, // 1920 x 1080 does not fit beside the frame
        {144, 2550, 1400, 1920, 1080},
        {192, 3830, 2110, 2560, 1440},
        {192, 1910, 1050, 1910, 1050},
        {110, 1910, 1050, 1467, 825},  // 1466.67 and 825 rounded
        {96, 1000, 600, 1000, 600},    // a small desktop limits even 100 %
        {96, 0, -5, 1, 1},             // no room at all: one pixel
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        i32 width = 0, height = 0;
        window_scaled_client_size(1280, 720, c.dpi, c.room_width, c.room_height, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    // Positions scale too, halves away from zero.
    struct {
        i32 length;
        u32 dpi;
        i32 scaled;
    } lengths[] = {{10, 96, 10}, {10, 144, 15}, {-10, 144, -15}, {1, 144, 2}, {-1, 144, -2}, {7, 120, 9}, {320, 192, 640}};
    for (auto& l : lengths) EXPECT_EQ(window_scale_length(l.length, l.dpi), l.scaled) << l.length << " at " << l.dpi;
}

// The framed window, caption and borders included, always lies in the work area: after a scale
// change while fullscreen (the kept rectangle scaled past the screen), after the 1280 x 720 at
// 150 % and up is clamped on a 1080p screen, and on a monitor smaller than the window.
TEST(WindowPlacement, TheFramedWindowLiesWholeInTheWorkArea)
{
    const window_rect_t screen = {0, 0, 1920, 1080};
    const window_rect_t frame = {-8, -31, 8, 8};  // a caption of 23 pixels over a border of 8
    const i32 c = window_centered;
    struct {
        const char* what;
        window_rect_t monitor, work;
        i32 x, y, width, height;
        window_rect_t client;
    } cases[] = {
        {"centred at 100 %", screen, screen, c, c, 1280, 720, {320, 180, 1600, 900}},
        {"1920 x 1080 at 150 %, clamped: the caption comes down", screen, screen, c, c, 1920, 1080, {8, 31, 1912, 1072}},
        {"kept at 96 DPI, scaled to 144 while fullscreen", screen, screen, 480, 270, 1920, 1080, {8, 31, 1912, 1072}},
        {"kept at 96 DPI, scaled to 192 while fullscreen", screen, screen, 640, 360, 2560, 1440, {8, 31, 1912, 1072}},
        {"kept at 96 DPI, scaled to 120 while fullscreen", screen, screen, 400, 225, 1600, 900, {312, 31, 1912, 931}},
        {"at (0, 0): the frame comes inside", screen, screen, 0, 0, 640, 480, {8, 592, 648, 1072}},
        {"inside already: left where asked", screen, screen, 100, 100, 640, 480, {100, 500, 740, 980}},
        {"a monitor smaller than the window", {0, 0, 1024, 768}, {0, 0, 1024, 768}, c, c, 1280, 720, {8, 31, 1016, 751}},
        {"a taskbar at the bottom", screen, {0, 0, 1920, 1040}, c, c, 1280, 720, {320, 160, 1600, 880}},
        {"a taskbar on top, clamped", screen, {0, 40, 1920, 1080}, c, c, 1920, 1080, {8, 71, 1912, 1072}},
        {"a second monitor at negative x with its bar on top", {-1280, 0, 0, 1024}, {-1280, 30, 0, 1024}, c, c, 1280, 720,
         {-1272, 167, -8, 887}},
        {"a work area that cannot hold the frame: one pixel, caption first", {0, 0, 10, 20}, {0, 0, 10, 20}, c, c, 100, 100,
         {8, 31, 9, 32}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        window_rect_t got = window_framed_client(k.monitor, k.work, frame, k.x, k.y, k.width, k.height);
        EXPECT_TRUE(same(got, k.client)) << got.left << ", " << got.top << ", " << got.right << ", " << got.bottom;
    }

    // Every size and place a player's scale and desktop can give: the whole window is in the
    // work area, the client area is never larger than asked, and a window that fits keeps its
    // size.
    const window_rect_t works[] = {screen, {0, 0, 1920, 1040}, {62, 0, 1920, 1080}, {-1280, 30, 0, 1024}, {0, 0, 1366, 728}};
    const window_rect_t frames[] = {{0, 0, 0, 0}, {-8, -31, 8, 8}, {-12, -46, 12, 12}, {-16, -62, 16, 16}};
    for (const window_rect_t& work : works)
        for (const window_rect_t& f : frames)
            for (u32 dpi : {96u, 120u, 144u, 168u, 192u})
                for (i32 x : {c, -5000, -100, 0, 320, 1800, 5000})
                    for (i32 y : {c, -5000, 0, 180, 1000, 5000}) {
                        i32 w = window_scale_length(1280, dpi), h = window_scale_length(720, dpi);
                        window_rect_t monitor = {work.left, work.top < 0 ? work.top : 0, work.right, 1080};
                        window_rect_t got = window_framed_client(monitor, work, f, x, y, w, h);
                        window_rect_t outer = {got.left + f.left, got.top + f.top, got.right + f.right, got.bottom + f.bottom};
                        SCOPED_TRACE(testing::Message() << "work " << work.left << "," << work.top << " dpi " << dpi << " at "
                                                        << x << ", " << y << " frame " << f.top);
                        EXPECT_GE(outer.left, work.left);
                        EXPECT_GE(outer.top, work.top);
                        EXPECT_LE(outer.right, work.right);
                        EXPECT_LE(outer.bottom, work.bottom);
                        EXPECT_LE(got.right - got.left, w);
                        EXPECT_LE(got.bottom - got.top, h);
                        if (w + f.right - f.left <= work.right - work.left) {
                            EXPECT_EQ(got.right - got.left, w);
                        }
                        if (h + f.bottom - f.top <= work.bottom - work.top) {
                            EXPECT_EQ(got.bottom - got.top, h);
                        }
                    }
}
