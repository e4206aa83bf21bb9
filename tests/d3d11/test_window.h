// A plain Win32 window for the renderer's tests: a framed window whose client area is
// width x height, with the window record's handle and size filled in (the rest zero).
// Hidden unless `show`: Wine without a window manager waits two seconds for the unmap of a
// shown window when it goes, and read-back needs no screen.
#pragma once
#include "window/window.h"

bool test_window_open(window_t* window, i32 width, i32 height, bool show = false);
void test_window_close(window_t* window);
