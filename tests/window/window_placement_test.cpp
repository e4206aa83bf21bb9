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
