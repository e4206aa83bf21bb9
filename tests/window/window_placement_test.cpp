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
