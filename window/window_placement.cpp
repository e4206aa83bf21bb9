// Placement arithmetic of the window layer: portable, so that the host build tests it too.
#include "window/window.h"

static window_rect_t window_rect_offset(window_rect_t rect, i32 dx, i32 dy)
{
    return window_rect_t{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

window_rect_t window_rect_screen_to_workspace(window_rect_t rect, window_rect_t monitor, window_rect_t work)
{
    return window_rect_offset(rect, monitor.left - work.left, monitor.top - work.top);
}

window_rect_t window_rect_workspace_to_screen(window_rect_t rect, window_rect_t monitor, window_rect_t work)
{
    return window_rect_offset(rect, work.left - monitor.left, work.top - monitor.top);
}
