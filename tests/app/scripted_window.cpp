/*
 * Fakes the window calls by changing the given window_t and noting what happened in one global,
 * scripted_window. Counts run on past 256 while the arrays keep only the first 256 entries, so a
 * count can exceed what was stored. The record carries over until scripted_window_reset zeroes it,
 * script pointer included, so a test sets its script after the reset.
 */
#include "scripted_window.h"
#include "recorder.h"
#include <string.h>

scripted_window_t scripted_window;

void scripted_window_reset() { memset(&scripted_window, 0, sizeof(scripted_window)); }

static void scripted_window_count(u32* count, u32* at)
{
    if (*count < scripted_window_max_calls) at[*count] = recorder.call_count;
    (*count)++;
}

void window_handle_messages(window_t* window, u32 options)
{
    u32 pump = scripted_window.pump_count;
    if (pump < scripted_window_max_calls) scripted_window.pump_options[pump] = options;
    scripted_window_count(&scripted_window.pump_count, scripted_window.pump_at);
    // A toggle's 2 becomes 1 at the next pump and 0 at the one after.
    window->resized = window->resized == 2 ? 1 : 0;
    for (u32 code = 0; code < window_key_count; code++)
        window->keys[code] = window_key_byte_frame_start(window->keys[code]);
    // Runs last, so what the script writes is not aged until the next pump.
    if (scripted_window.script) scripted_window.script(window, pump);
}

void window_toggle_fullscreen(window_t* window)
{
    scripted_window_count(&scripted_window.toggle_count, scripted_window.toggle_at);
    window->fullscreen = !window->fullscreen;
    window->width = window->fullscreen ? 1920 : 1280;
    window->height = window->fullscreen ? 1080 : 720;
    window->resized = 2;
}

void window_cursor_set_arrow(window_t* window)
{
    scripted_window_count(&scripted_window.cursor_count, scripted_window.cursor_at);
}

u32 window_clipboard_set_text(window_t* window, data_t text)
{
    if (text.used == 0) return 0;
    scripted_window.clipboard_count++;
    return 1;
}

void window_wait_message(window_t* window, u32 milliseconds)
{
    if (scripted_window.wait_count < scripted_window_max_calls)
        scripted_window.wait_ms[scripted_window.wait_count] = milliseconds;
    scripted_window.wait_count++;
}
