// A window for host tests of the frame loop, in place of window/: its pump ages the frame's
// input state as the real pump does and then lets the test's script say what this frame's
// messages did; the fullscreen toggle switches between a 1920 x 1080 monitor and the 1280 x 720
// framed window and marks the change as the window procedure does. Every pump, toggle and
// cursor call is counted with the recorder's call count at that moment, so a test can place it
// among the render calls.
#pragma once
#include "window/window.h"

// What the messages of pump number `pump` (from 0) did to the window record.
typedef void scripted_window_script_fn(window_t* window, u32 pump);

const u32 scripted_window_max_calls = 256;

struct scripted_window_t {
    scripted_window_script_fn* script;  // null: no messages
    u32 pump_count;
    u32 pump_options[scripted_window_max_calls];
    u32 pump_at[scripted_window_max_calls];
    u32 toggle_count;
    u32 toggle_at[scripted_window_max_calls];
    u32 cursor_count;
    u32 cursor_at[scripted_window_max_calls];
    u32 clipboard_count;  // texts put on the clipboard (always accepted)
    u32 wait_count;       // timed waits for a message (they return at once)
    u32 wait_ms[scripted_window_max_calls];
};

extern scripted_window_t scripted_window;

// Forgets the counts and the script.
void scripted_window_reset();
