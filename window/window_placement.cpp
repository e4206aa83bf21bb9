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

i32 window_scale_length(i32 length, u32 dpi)
{
    if (dpi == 0 || dpi == 96) return length;
    i64 scaled = (i64)length * dpi;
    // Halves round away from zero, as MulDiv does.
    scaled = scaled >= 0 ? (scaled + 48) / 96 : -((-scaled + 48) / 96);
    if (scaled > INT32_MAX) return INT32_MAX;
    if (scaled < INT32_MIN) return INT32_MIN;
    return (i32)scaled;
}

void window_scaled_client_size(i32 width, i32 height, u32 dpi, i32 room_width, i32 room_height,
                               i32* out_width, i32* out_height)
{
    i32 w = window_scale_length(width, dpi);
    i32 h = window_scale_length(height, dpi);
    // A desktop too small for any frame still gets a window of one pixel.
    if (room_width < 1) room_width = 1;
    if (room_height < 1) room_height = 1;
    *out_width = w < room_width ? w : room_width;
    *out_height = h < room_height ? h : room_height;
}

// One axis of window_framed_client: the client area's start (asked for, unless `centred`) and
// length on an axis whose work area runs from `low` to `high`, for a frame reaching `before`
// and `after` beyond the client area.
static void window_fit_axis(i32 low, i32 high, i32 before, i32 after, bool centred, i64 start, i32 length,
                            i32* out_start, i32* out_length)
{
    i64 room = (i64)high - low - before - after;
    i64 size = length < room ? length : room;
    if (size < 1) size = 1;
    i64 outer = size + before + after;
    if (centred) start = low + ((i64)high - low - size) / 2;
    i64 outer_start = start - before;
    if (outer_start + outer > high) outer_start = high - outer;
    if (outer_start < low) outer_start = low;
    *out_start = (i32)(outer_start + before);
    *out_length = (i32)size;
}

window_rect_t window_framed_client(window_rect_t monitor, window_rect_t work, window_rect_t frame,
                                   i32 x, i32 y, i32 width, i32 height)
{
    i32 left, w, top, h;
    window_fit_axis(work.left, work.right, -frame.left, frame.right, x == window_centered,
                    (i64)monitor.left + x, width, &left, &w);
    // y counts up from the monitor's bottom edge to the client area's bottom edge.
    window_fit_axis(work.top, work.bottom, -frame.top, frame.bottom, y == window_centered,
                    (i64)monitor.bottom - y - height, height, &top, &h);
    return window_rect_t{left, top, left + w, top + h};
}
