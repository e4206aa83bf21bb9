// The simulated system under the game: the window layer's platform side (pump, fullscreen,
// cursor, clipboard, waits) for the host build. What reaches the window is what Windows would
// send: messages only to a window with the focus or the capture, the click that activates a
// window arriving after its focus, releases outside the window lost without the capture, double
// clicks as WM_LBUTTONDBLCLK. The messages themselves go through the real input core.
#include "sim_system.h"
#include "base/log.h"
#include "window/window_input.h"
#include <string.h>

// Keeps the state of a simulated desktop and turns player actions into window input. The
// sim_system_ calls change the pointer, buttons, keys and focus at once and queue what the window
// should hear; window_handle_messages later delivers the queue in order through the input core.
// The core's answers set or drop the capture, which decides what later moves and releases reach
// the window. sim_system_reset has to come first, since it clears this shared state and sets up
// the window.
sim_system_t sim_system;

// Messages carry the plain Control and Alt codes, while keys_down records the left-hand codes as
// well.
static const u32 vk_control = 0x11, vk_menu = 0x12, vk_left_control = 0xa2, vk_left_menu = 0xa4;

void sim_system_reset(window_t* window, i32 monitor_width, i32 monitor_height, u32 dpi)
{
    sim_system = sim_system_t{};
    sim_system.window = window;
    sim_system.monitor_width = monitor_width;
    sim_system.monitor_height = monitor_height;
    sim_system.fullscreen = 1;
    // The size the window takes when it first leaves fullscreen: 1280 by 720 on a 1920 by 1080
    // monitor.
    sim_system.framed_width = monitor_width * 2 / 3;
    sim_system.framed_height = monitor_height * 2 / 3;
    sim_system.focused = 1;
    sim_system.cursor_x = monitor_width / 2;
    sim_system.cursor_y = monitor_height / 2;
    *window = window_t{};
    window->running = 1;
    window->focused = 1;
    window->fullscreen = 1;
    window->width = monitor_width;
    window->height = monitor_height;
    window->resized = 2;
    window->dpi = dpi;
    // The views only have to exist for the frame start; the recorder never uses them.
    static u8 views[2];
    window->gl.render_target_view = (ID3D11RenderTargetView*)(void*)&views[0];
    window->gl.depth_stencil_view = (ID3D11DepthStencilView*)(void*)&views[1];
}

// Hands out a zeroed slot for the caller to fill, or null when the queue is full, so callers that
// write to it must check. State changed before the call stays changed even if the item is lost.
static sim_item_t* sim_queue(u32 kind)
{
    if (sim_system.queue_count >= sim_queue_capacity) return nullptr;  // the queue is full: lost
    sim_item_t* item = &sim_system.queue[sim_system.queue_count++];
    *item = sim_item_t{};
    item->kind = kind;
    return item;
}

static i32 sim_client_width(void) { return sim_system.minimised ? 0 : sim_system.fullscreen ? sim_system.monitor_width : sim_system.framed_width; }
static i32 sim_client_height(void) { return sim_system.minimised ? 0 : sim_system.fullscreen ? sim_system.monitor_height : sim_system.framed_height; }

// The right and top edges are outside. Minimised, the client area is 0 by 0, so no position counts
// as inside.
static bool sim_inside(void)
{
    return sim_system.cursor_x >= 0 && sim_system.cursor_x < sim_client_width() && sim_system.cursor_y >= 0 &&
           sim_system.cursor_y < sim_client_height();
}

static u8 sim_modifiers(void)
{
    u8 m = 0;
    if (sim_system.keys_down[vk_control]) m |= 1;
    if (sim_system.keys_down[vk_menu]) m |= 4;
    return m;
}

// The buttons held, as a mouse message's wParam says.
static u64 sim_button_flags(void)
{
    u64 flags = 0;
    if (sim_system.buttons & 1) flags |= 0x01;
    if (sim_system.buttons & 2) flags |= 0x02;
    // The middle button is bit 4 here but 0x10 in wParam, where 0x04 and 0x08 stand for Shift and
    // Control.
    if (sim_system.buttons & 4) flags |= 0x10;
    return flags;
}

static void sim_queue_mouse(u32 message)
{
    sim_item_t* item = sim_queue(sim_item_message);
    if (!item) return;
    item->message.message = message;
    item->message.wparam = sim_button_flags();
    // Client coordinates in the system's orientation, y down, as 16-bit halves.
    i32 x = sim_system.cursor_x;
    // Turns y over: in a client area 720 high, 0 becomes 719 and 719 becomes 0.
    i32 y = sim_client_height() - 1 - sim_system.cursor_y;
    // Under capture the pointer may be outside, so the halves can be negative. Going through u16
    // keeps the sign bits of x out of the y half: x = -5 is stored as 0xfffb.
    item->message.lparam = (i64)(((u32)(u16)(i16)y << 16) | (u16)(i16)x);
    item->message.time = sim_system.time_ms;
    item->message.modifiers = sim_modifiers();
    item->press_x = sim_system.cursor_x;
    item->press_y = sim_system.cursor_y;
}

// The focus flag changes here, not at delivery, so later actions in the same frame already act on
// the new focus. Asking for the state already held queues nothing.
static void sim_queue_focus(u32 gained)
{
    if (gained == sim_system.focused) return;
    sim_system.focused = gained;
    sim_queue(gained ? sim_item_focus_gained : sim_item_focus_lost);
    if (!gained) sim_system.capture = 0;  // deactivation ends the capture
}

void sim_system_move(i32 x, i32 y)
{
    sim_system.cursor_x = x;
    sim_system.cursor_y = y;
    // Focus is not needed for a move: a pointer over an unfocused window still sends one. The
    // position is stored either way.
    if (sim_system.capture || (sim_inside() && !sim_system.minimised)) sim_queue_mouse(window_message_mouse_move);
}

void sim_system_button(u32 button, u32 down)
{
    // button must be 1 to 3, as it also indexes the message tables; 1, 2, 3 give bits 1, 2, 4.
    u32 bit = 1u << (button - 1);
    static const u32 downs[3] = {window_message_left_down, window_message_right_down, window_message_middle_down};
    static const u32 ups[3] = {window_message_left_up, window_message_right_up, window_message_middle_up};
    if (down) {
        if (sim_system.buttons & bit) return;  // already held
        sim_system.buttons |= bit;
        bool ours = sim_system.capture || (sim_inside() && !sim_system.minimised);
        if (!ours) {
            // A click on another window takes the focus away.
            sim_queue_focus(0);
            // A press elsewhere breaks the pair, so the next press on the window cannot become a
            // double click.
            sim_system.last_down_time = 0;
            return;
        }
        if (!sim_system.focused) sim_queue_focus(1);  // the click that brings the window back
        u32 message = downs[button - 1];
        if (button == 1) {
            // Windows makes the second press of two, close in time and place, a double click;
            // the third is a plain press again.
            bool twice = sim_system.last_down_time != 0 &&
                         sim_system.time_ms - sim_system.last_down_time <= sim_double_click_ms &&
                         abs(sim_system.cursor_x - sim_system.last_down_x) <= 2 &&
                         abs(sim_system.cursor_y - sim_system.last_down_y) <= 2;
            if (twice) {
                message = window_message_left_double;
                sim_system.last_down_time = 0;
            } else {
                // 0 means no earlier press, so a press at time 0 is stored as 1. For three quick
                // presses, the first stores its time, the second becomes the double click and
                // clears it, and the third starts over.
                sim_system.last_down_time = sim_system.time_ms ? sim_system.time_ms : 1;
                sim_system.last_down_x = sim_system.cursor_x;
                sim_system.last_down_y = sim_system.cursor_y;
            }
        }
        sim_queue_mouse(message);
        return;
    }
    if (!(sim_system.buttons & bit)) return;
    // Cleared before the message is queued, so its wParam no longer lists the released button; a
    // press sets its bit first and does list it.
    sim_system.buttons &= ~bit;
    if (sim_system.capture || (sim_inside() && sim_system.focused && !sim_system.minimised))
        sim_queue_mouse(ups[button - 1]);
}

void sim_system_key(u32 vk, u32 down)
{
    u32 was = sim_system.keys_down[vk & 0xff];
    if (!down && !was) return;
    // Recorded even without the focus, so that the held keys are right when the window gets it
    // back.
    sim_system.keys_down[vk & 0xff] = (u8)down;
    if (vk == vk_control) sim_system.keys_down[vk_left_control] = (u8)down;
    if (vk == vk_menu) sim_system.keys_down[vk_left_menu] = (u8)down;
    if (!sim_system.focused || sim_system.minimised) return;
    sim_item_t* item = sim_queue(sim_item_message);
    if (!item) return;
    bool alt = sim_system.keys_down[vk_menu] != 0;
    // On Alt's own release the flag is already cleared, so the test on vk is what keeps that a
    // system message.
    item->message.message = alt || vk == vk_menu ? (down ? window_message_sys_key_down : window_message_sys_key_up)
                                                 : (down ? window_message_key_down : window_message_key_up);
    item->message.wparam = vk;
    // Keys without an entry of their own all share 0x10.
    u32 scancode = vk == vk_control ? 0x1d : vk == vk_menu ? 0x38 : vk == 0x1b ? 0x01 : vk == 0x7b ? 0x58 : vk == 0x43 ? 0x2e : 0x10;
    // Repeat count 1, scan code from bit 16, bit 30 for a key that was down, bits 30 and 31 for a
    // release. Control gives 0x001d0001 when pressed, 0x401d0001 on repeat and 0xc01d0001 when
    // released.
    u32 lparam = 1 | (scancode << 16) | (was ? 1u << 30 : 0) | (down ? 0 : 3u << 30);
    item->message.lparam = (i64)lparam;
    item->message.time = sim_system.time_ms;
    item->message.modifiers = sim_modifiers();
}

// Auto-repeat of the keys still held: another key-down, which says the key was down already.
void sim_system_repeat(u32 vk)
{
    // Since the key is already down, the message gets bit 30, which keeps repeats out of the F12
    // and copy counts in window_handle_messages.
    if (sim_system.keys_down[vk & 0xff]) sim_system_key(vk, 1);
}

void sim_system_focus(u32 gained)
{
    if (sim_system.minimised) return;
    sim_queue_focus(gained);
}

void sim_system_capture_lost(void) { sim_system.capture = 0; }

// Going down, the focus loss is queued before the empty size; coming back, the size is queued
// before the focus, so the window has its area again when input resumes.
void sim_system_minimise(u32 minimised)
{
    if (minimised == sim_system.minimised) return;
    if (minimised) sim_queue_focus(0);
    sim_system.minimised = minimised;
    sim_queue(sim_item_geometry);
    if (!minimised) sim_queue_focus(1);
}

// Clamped to between 1 and the monitor's size. While fullscreen or minimised the size is just
// remembered, and applies once the window is framed again.
void sim_system_size(i32 width, i32 height)
{
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (width > sim_system.monitor_width) width = sim_system.monitor_width;
    if (height > sim_system.monitor_height) height = sim_system.monitor_height;
    sim_system.framed_width = width;
    sim_system.framed_height = height;
    if (!sim_system.fullscreen && !sim_system.minimised) sim_queue(sim_item_geometry);
}

void sim_system_dpi(u32 dpi)
{
    sim_item_t* item = sim_queue(sim_item_dpi);
    if (item) item->dpi = dpi;
}

// ---------------------------------------------------------------------------------------------
// window/window.h, as the game's frame loop uses it

static void sim_geometry(window_t* window)
{
    // Read at delivery, not when the item was queued: a minimise and restore within one frame give
    // the final size twice.
    window->width = sim_client_width();
    window->height = sim_client_height();
    window->resized = 2;
}

void window_handle_messages(window_t* window, u32 options)
{
    (void)options;
    window_input_frame_start(window);
    // Before the queued messages: a queued mouse message's older position wins.
    window->mouse_x = sim_system.cursor_x;
    window->mouse_y = sim_system.cursor_y;
    sim_system.delivered_press_count = 0;
    // The count is read again on each pass because delivering a dpi item can queue a geometry
    // item, which is then handled in this same loop.
    for (u32 i = 0; i < sim_system.queue_count; i++) {
        sim_item_t* item = &sim_system.queue[i];
        switch (item->kind) {
        case sim_item_message: {
            u32 todo = window_input_message(window, &item->message);
            // Capture begins at delivery, so moves and releases made before this call were judged
            // without it.
            if (todo & window_input_capture) sim_system.capture = 1;
            if (todo & window_input_release_capture) sim_system.capture = 0;
            if (item->message.message == window_message_left_down && window->width > 0 &&
                sim_system.delivered_press_count < sim_press_capacity) {
                sim_system.delivered_presses[sim_system.delivered_press_count][0] = item->press_x;
                sim_system.delivered_presses[sim_system.delivered_press_count][1] = item->press_y;
                sim_system.delivered_press_count++;
            }
            // Counts first presses, not repeats. With Alt held the key arrives as a system message
            // and is not counted.
            if (item->message.message == window_message_key_down && item->message.wparam == 0x7b &&
                !(item->message.lparam & (1 << 30)))
                sim_system.delivered_f12++;
            if (item->message.message == window_message_key_down && item->message.wparam == 0x43 &&
                !(item->message.lparam & (1 << 30)) && (item->message.modifiers & 1))
                sim_system.delivered_copy++;
            break;
        }
        case sim_item_focus_gained: {
            // Built from the state at delivery. The shift relies on the mouse codes starting at 1
            // in the order left, right, middle; codes after the middle button up to
            // window_key_mouse_x2 stay 0.
            u8 held[window_key_count] = {};
            for (u32 code = 1; code < window_key_count; code++) {
                u32 vk = window_key_to_vk[code];
                if (code >= window_key_mouse_left && code <= window_key_mouse_middle)
                    held[code] = (sim_system.buttons >> (code - 1)) & 1;
                else if (code > window_key_mouse_x2)
                    held[code] = sim_system.keys_down[vk];
            }
            window_input_focus_gained(window, window_point_t{sim_system.cursor_x, sim_system.cursor_y}, held);
            break;
        }
        case sim_item_focus_lost:
            window_input_focus_lost(window, window_point_t{sim_system.cursor_x, sim_system.cursor_y});
            break;
        case sim_item_geometry: sim_geometry(window); break;
        case sim_item_dpi: {
            // The framed window keeps its physical size; fullscreen keeps covering the monitor.
            u32 old = window->dpi ? window->dpi : 96;
            window->dpi = item->dpi;
            // Multiplied before dividing to keep the integer ratio: 1280 going from 96 to 144
            // becomes 1920, which sim_system_size then clamps to the monitor.
            sim_system.framed_width = sim_system.framed_width * (i32)item->dpi / (i32)old;
            sim_system.framed_height = sim_system.framed_height * (i32)item->dpi / (i32)old;
            sim_system_size(sim_system.framed_width, sim_system.framed_height);
            // Applied at once as well as queued, so items still waiting ahead of the queued
            // geometry meet the new size.
            if (!sim_system.fullscreen && !sim_system.minimised) sim_geometry(window);
            break;
        }
        }
    }
    sim_system.queue_count = 0;
}

// Takes effect immediately, without the queue, and is ignored while minimised. The framed size is
// kept apart, so leaving fullscreen brings it back.
void window_toggle_fullscreen(window_t* window)
{
    if (sim_system.minimised) return;
    sim_system.fullscreen = !sim_system.fullscreen;
    window->fullscreen = sim_system.fullscreen;
    sim_geometry(window);
}

void window_cursor_set_arrow(window_t* window) { (void)window; }

// Returns at once and moves no simulated time.
void window_wait_message(window_t* window, u32 milliseconds)
{
    (void)window;
    (void)milliseconds;
}

// Returns 1 when the text was copied. Empty text or a held clipboard returns 0 and leaves the
// earlier contents in place.
u32 window_clipboard_set_text(window_t* window, data_t text)
{
    (void)window;
    if (text.used == 0) return 0;
    if (sim_system.clipboard_held) {
        log_append_literal("[WARNING] window_clipboard_set_text Another program holds the clipboard; nothing was copied.\n");
        return 0;
    }
    sim_system.clipboard.assign((const char*)text.bytes, (size_t)text.used);
    return 1;
}
