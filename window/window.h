// The window layer: one top-level Win32 window whose client area is the frame buffer, the
// window record with the input state of the current frame, and the message pump.
//
// The record is owned by the caller (the frame loop keeps it on its stack for the whole run) and
// zeroed by window_create. This header compiles without <windows.h>: Win32 handles are opaque
// here, and only window/ creates or uses them (window/window_win32.h has the Win32 side).
//
// Coordinates: client pixels, origin at the bottom-left corner, y up. A mouse y is
// height - 1 - the system's y. A window position (x, y) is the client area's bottom-left corner
// measured from the monitor's bottom-left corner.
//
// Everything runs on the thread that created the window. Win32 re-enters the window procedure
// from inside SetWindowPos, ShowWindow, SetWindowPlacement and DispatchMessageW, so `width`,
// `height`, `client_x`, `client_y`, `resized`, the key bytes and `focused` can change during
// window_create, window_toggle_fullscreen and window_handle_messages.
#pragma once
#include "base/data.h"
#include "base/platform.h"
#include "window/window_access.h"

struct HWND__;
struct HINSTANCE__;
struct HICON__;  // HCURSOR

enum : u8 {
    window_event_mouse = 1,       // button press or release, or wheel step
    window_event_mouse_move = 2,
    window_event_key = 4,
};

// The program's own key codes (0..172); window_key_to_vk maps them to virtual keys.
enum : u8 {
    window_key_mouse_left = 1,
    window_key_mouse_right = 2,
    window_key_mouse_middle = 3,
    window_key_mouse_x1 = 4,
    window_key_mouse_x2 = 5,
    window_key_tab = 8,
    window_key_return = 10,         // both Enter keys
    window_key_escape = 22,
    window_key_space = 27,
    window_key_left = 32,           // the arrow keys
    window_key_up = 33,
    window_key_right = 34,
    window_key_down = 35,
    window_key_f2 = 100,
    window_key_control = 12,        // either Ctrl, as the system reports it
    window_key_c = 55,
    window_key_f12 = 110,
    window_key_left_control = 127,
    window_key_right_control = 128,
};
enum : u32 { window_key_count = 173 };

// One input event of the frame. Fields that do not belong to the event's kind are 0.
struct window_event_t {
    u8 kind;       // window_event_mouse, window_event_mouse_move or window_event_key
    u8 key;        // button 1..5, key code (Shift, Ctrl, Alt as their left/right codes 125..130),
                   // 0 for wheel and move events
    u8 key_state;  // bit 0 down, bit 1 auto-repeat (key events)
    u8 modifiers;  // held while the message was retrieved: 1 left Ctrl, 2 right Ctrl, 4 left Alt,
                   // 8 right Alt, 16 left Shift, 32 right Shift, 64 left Win, 128 right Win
    u32 scancode;  // key events: the physical scan code (see window_scancode_index)
    u32 time;      // message time, milliseconds
    // Mouse events: the position the message carried (y up), wheel steps.
    i32 mouse_x;
    i32 mouse_y;
    f32 wheel_x;
    f32 wheel_y;
    // Key events that produced a character.
    u32 codepoint;
    u8 utf8[4];
    u8 utf8_length;
};

struct window_t {
    u32 running;          // 1 from window_create; the frame loop clears it after close_requested
    u32 close_requested;  // WM_CLOSE, WM_DESTROY, WM_QUIT, Alt+F4; never cleared here
    u32 focused;          // 1 while the window has the keyboard focus
    u32 fullscreen;       // 1 while borderless fullscreen over the monitor
    u32 maximized;        // the framed window was maximised when fullscreen was entered
    i32 client_x;         // client area's left edge, pixels from the monitor's left edge
    i32 client_y;         // client area's bottom edge, pixels above the monitor's bottom edge
    i32 width;            // client size
    i32 height;
    // The framed window's client rectangle, kept while fullscreen.
    i32 windowed_x;
    i32 windowed_y;
    i32 windowed_width;
    i32 windowed_height;
    // 2: size or position changed since this frame's pump started; 1: changed during the
    // previous frame; 0: neither. The frame loop resizes the frame buffer while non-zero.
    u32 resized;
    u8 keys[256];           // state byte per key code (0..172 used)
    u8 scancode_keys[256];  // state byte per physical key, at window_scancode_index(scan code)
    // Characters typed in this frame: the first 32 code points and their UTF-8 forms.
    u32 text_codepoints[32];
    u32 text_count;
    u8 text_utf8[128];
    u8 text_utf8_lengths[32];  // 0 for a code point without a UTF-8 form
    u8 text_utf8_size;
    i32 mouse_x;
    i32 mouse_y;
    f32 wheel_x;  // steps of the last horizontal / vertical wheel message of this frame
    f32 wheel_y;
    window_event_t events[32];  // this frame's input events, in arrival order
    u32 event_count;
    HWND__* handle;
    HINSTANCE__* instance;
    HICON__* cursor_previous;  // what the frame loop's last SetCursor returned
    HICON__* cursor_arrow;
    HICON__* cursor_hand;
    HICON__* cursor_ibeam;
    HICON__* cursor_size_ns;
    HICON__* cursor_size_we;
    gl_platform_t gl;  // the window's Direct3D objects, owned by gl/d3d11/
    u32 double_click_time;    // milliseconds
    u32 wheel_scroll_lines;   // lines per wheel step
    u32 caret_blink_time;     // milliseconds; 0xffffffff when the caret does not blink
    i32 double_click_width;   // pixels
    i32 double_click_height;
    // Dots per inch of the window's monitor (96 at 100 % display scaling); 0 while unknown,
    // which counts as 96. Set at creation and by WM_DPICHANGED when the window moves to a
    // monitor of another scale.
    u32 dpi;
    // What a screen reader is told: the words and the poem of the last frame drawn, filled
    // by the game each frame (window/window_access.h).
    window_access_t access;
};

// Pixels per 96-DPI pixel on the window's monitor: exactly 1 at 96 DPI (and while the DPI is
// unknown), 1.25 at 120, 1.5 at 144, 2 at 192. The program is DPI-aware, so the system never
// stretches its frames: every length the program states in pixels is multiplied by this to
// keep the same physical size on every display.
inline f32 window_scale(const window_t* window)
{
    return window->dpi ? (f32)window->dpi / 96.0f : 1.0f;
}

// ---- Creation and fullscreen ----------------------------------------------------------------

enum : i32 { window_centered = 0x7fffffff };  // for x or y: centre on that axis
enum : u32 {
    window_fullscreen = 1,  // start as borderless fullscreen over the monitor
    window_maximized = 2,   // show the framed window maximised; dropped with window_fullscreen
    // width, height and any x, y not centred are 96-DPI pixels: they are multiplied by the
    // window's window_scale, and the framed size is kept inside the monitor's work area.
    window_dpi_scaled = 4,
};

// Window creation codes, in the caller's window error code (first failure wins).
enum : i32 {
    window_error_pointer_null = 1,    // "[ERROR] Window pointer is null.\n"
    window_error_register_class = 2,  // "[ERROR] RegisterClass failed.\n" (also: already registered)
    window_error_create_window = 3,   // "[ERROR] CreateWindow failed.\n"
};

// Zeroes *window, registers the class "simple_window", creates the window (WS_OVERLAPPEDWINDOW)
// with the UTF-8 title (cut to 1023 UTF-16 units; converted into the program-wide
// text_conversion_error), places its client area of width x height at (x, y) on the monitor, or
// over the whole monitor with window_fullscreen, shows it and registers for raw keyboard input.
// The windowed rectangle becomes (x, y, width, height) with centring resolved and fitted so that
// the whole framed window, caption included, lies in the work area (window_framed_client: a
// window larger than the work area is made smaller, one past its edge moved in), also when the
// window starts fullscreen; leaving fullscreen fits it again, on the monitor the window is on.
// On success `running` is 1, `resized` 2, and width/height/client_x/client_y hold what the
// system gave the window.
// With window_dpi_scaled the requested rectangle is in 96-DPI pixels (see the option); `dpi`
// is set in every case.
// Codes: 1 null window (nothing touched), 2 RegisterClassW failed (the record holds the module,
// cursors and settings, no window; a second window_create fails so while the first window
// lives), 3 CreateWindowExW failed (null handle, running 0). A failing raw input
// registration only logs a warning. Does nothing but flush the log when *error is non-zero.
// Always ends with log_flush("log.txt").
void window_create(window_t* window, data_t title, i32 width, i32 height, i32 x, i32 y,
                   u32 options, i32* error);

// Switches between borderless fullscreen over the window's monitor and the framed window at
// the windowed rectangle (maximised again when it was maximised on entering fullscreen). The
// window procedure stores the real client size and sets `resized`. Does nothing when the
// monitor cannot be read or the window was not created.
void window_toggle_fullscreen(window_t* window);

// Destroys the window and unregisters its class, so that a window can be created again. Call
// after gl_shutdown. The game's normal exit leaves the window to end with the process instead:
// under Wine without a window manager, destroying a shown window waits about two seconds. Leaves `handle` null (and close_requested
// set, by WM_DESTROY); safe to call twice.
void window_destroy(window_t* window);

// Sets the arrow cursor and keeps what SetCursor returned in `cursor_previous`.
void window_cursor_set_arrow(window_t* window);

// Shows a start-up failure in a message box that Enter closes. Shows nothing when standard
// error goes to a file or a pipe, or when QUENMIRA_NO_DIALOG is set, so scripts never wait.
void window_error_dialog(data_t text);

// ---- Clipboard ------------------------------------------------------------------------------

// Puts UTF-8 text on the clipboard as Unicode text (CF_UNICODETEXT), each line break as CR LF
// (a line break is CR LF, a lone CR or a lone LF, as text is drawn; bad UTF-8 becomes U+FFFD).
// The window owns the clipboard afterwards. Returns 1 on success. An empty text does nothing
// and returns 0. Every other failure returns 0 and logs one warning (base/log.h) saying which
// it was:
//   - no memory for the text: the clipboard keeps what it held;
//   - another program holds the clipboard open: asked 64 times in all (a millisecond or two),
//     yielding the processor between asks without sleeping, then given up; the clipboard
//     keeps what it held, and the next copy asks afresh;
//   - EmptyClipboard fails: the clipboard keeps what it held;
//   - SetClipboardData fails after EmptyClipboard succeeded: the clipboard is left empty.
u32 window_clipboard_set_text(window_t* window, data_t text);

// ---- Placement arithmetic (portable) ----------------------------------------------------------

// A rectangle in Win32's convention: screen pixels, y down, right and bottom exclusive.
struct window_rect_t {
    i32 left;
    i32 top;
    i32 right;
    i32 bottom;
};

// GetWindowPlacement and SetWindowPlacement give a top-level window's normal rectangle in
// workspace coordinates: from the top-left corner of its monitor's work area (the monitor less
// the taskbar and other docked bars), not the screen's. Both convert with the monitor and work
// rectangles of one GetMonitorInfoW answer; with no bar on the top or left they are the same.
window_rect_t window_rect_screen_to_workspace(window_rect_t rect, window_rect_t monitor, window_rect_t work);
window_rect_t window_rect_workspace_to_screen(window_rect_t rect, window_rect_t monitor, window_rect_t work);

// A length given in 96-DPI pixels on a display of `dpi` dots per inch, rounded to whole pixels
// (0 DPI counts as 96, so the length comes back unchanged).
i32 window_scale_length(i32 length, u32 dpi);

// The framed window's client size for a size of width x height 96-DPI pixels at `dpi`: each
// side scaled, then made no larger than the room the work area leaves for the client area
// (room_width x room_height: the work area less the frame). Each side is limited on its own.
void window_scaled_client_size(i32 width, i32 height, u32 dpi, i32 room_width, i32 room_height,
                               i32* out_width, i32* out_height);

// Where the framed window goes so that the whole of it, caption and borders included, lies in
// the monitor's work area. `frame` is how far the window reaches beyond its client area on each
// side (the frame of an empty client rectangle: left and top 0 or less, right and bottom 0 or
// more). The client area asked for is width x height with its bottom-left corner at (x, y) from
// the monitor's bottom-left corner, y up; window_centered for x or y centres the client area in
// the work area on that axis. A window larger than the work area is shrunk to it (its client
// area to at least one pixel), then the window is moved in just far enough; where a work area
// cannot hold even the frame, the window's top-left corner goes to the work area's, so that the
// caption stays on screen. Returns the client rectangle in screen coordinates (Win32's, y down).
window_rect_t window_framed_client(window_rect_t monitor, window_rect_t work, window_rect_t frame,
                                   i32 x, i32 y, i32 width, i32 height);

// ---- Message pump ---------------------------------------------------------------------------

enum : u32 {
    window_wait = 1,                  // block until the first message arrives
    window_wait_skip_mouse_move = 2,  // with window_wait: mouse moves do not end the wait
};

// Starts a new frame of input state (transition counts, repeat bits, events, text, wheel and
// `resized` 2 -> 1 -> 0 age) and handles every queued message of the thread: keyboard, raw
// keyboard, character and mouse messages here, everything else through window_proc. With
// options 0 it never blocks. WM_QUIT sets close_requested, also when it ends a wait. When the
// event array is full, a button or key event takes the place of the oldest mouse move; a mouse
// move that cannot coalesce is dropped with "window_handle_messages: dropped mouse move
// message.\n" in the log, and other events are dropped silently once no move is left. Key
// bytes, the mouse position and the typed text still update. The messages themselves are
// turned into input state by the portable core, window/window_input.h.
void window_handle_messages(window_t* window, u32 options);

// Sleeps until a message arrives for the thread or `milliseconds` pass, whichever is first
// (MsgWaitForMultipleObjectsEx on all input, counting messages already queued); handles none.
// The frame loop waits so while it cannot draw but must try again later.
void window_wait_message(window_t* window, u32 milliseconds);

struct window_point_t {
    i32 x;
    i32 y;
};
// The cursor in client pixels, y up; (0, 0) when the system cannot tell.
window_point_t window_cursor_position(window_t* window);

// Sets event->modifiers from the system key state of the left/right Ctrl, Alt, Shift and Win.
void window_event_set_modifiers(window_event_t* event);

// The high half of a character that arrived as two WM_CHAR surrogates (0 when none). It
// outlives a pump: the low half may come in the next frame.
extern u16 window_pending_high_surrogate;

// ---- Key codes and scan codes (portable tables) ---------------------------------------------

// The Windows virtual key of each key code 0..172. Key codes 16/17 share 0x15 and 20/21 share
// 0x19.
extern const u8 window_key_to_vk[window_key_count];
// The inverse: key code of each virtual key, 0 for keys without one; 0x15 gives 16, 0x19 gives 20.
extern const u8 window_vk_to_key[256];

// Scan codes: plain codes below 0x80, 0xE000 + code for E0-prefixed keys, 0xE11D45 for Pause.
// Num Lock is the plain 0x45; Print Screen is 0xE037.
enum : u32 { window_scancode_count = 154 };
extern const u32 window_scancodes[window_scancode_count];  // the physical keys refreshed at focus gain
// Slot of a scan code in scancode_keys: the code below 0xE010, code - 0xDF94 below 0xE11D45
// (0xE010 -> 124), code - 0xE11C6B from there (Pause -> 218). 256 or more: not stored.
u32 window_scancode_index(u32 scancode);

// Reading a raw keyboard record that carries a make code: turns the record's code (make code
// plus 0xE000 / 0xE100 for the E0 / E1 prefix) into a scan code, following the Pause sequence
// E1 1D, 45 through *pause_pending and dropping the fake Shift codes that accompany some
// extended keys. Returns 0 when the record is to be ignored.
u32 window_raw_scancode(u32 code, u32* pause_pending);

// ---- Key state byte ---------------------------------------------------------------------------
// Bit 0 down now, bit 1 auto-repeat this frame, bits 2..7 transitions this frame (in steps of
// 4, wrapping after 63). Pressed this frame: down and at least one transition. A press and a
// release inside one frame leave 8.

inline bool window_key_pressed(u8 state) { return (state & 1) != 0 && (state & 0xfc) != 0; }
inline bool window_key_released(u8 state) { return (state & 1) == 0 && (state & 0xfc) != 0; }
// A press happened in this frame, whether or not the key is still down: down with at least one
// transition, or two transitions or more (8: pressed and released; 12: released, pressed,
// released). A touchpad tap or a quick key stroke sends press and release inside one frame's
// messages; this is the test for keys whose press acts (a click, a toggle). A release alone
// (4) is no press.
inline bool window_key_went_down(u8 state)
{
    u32 transitions = (u32)state >> 2;
    return ((state & 1) != 0 && transitions >= 1) || transitions >= 2;
}

// A keyboard or raw keyboard message: a transition when the down state changes (or always,
// with force_transition: Print Screen sends no key-down the system would report), the repeat
// bit for a down while already down.
inline u8 window_key_byte_key(u8 old, u32 down, u32 force_transition)
{
    u32 was_down = old & 1u;
    u32 changed = force_transition ? 1u : (was_down ^ down);
    u32 repeat = (was_down && down) ? 2u : 0u;
    return (u8)(((old & 0xfcu) + 4u * changed) | repeat | down);
}
// A mouse button message. A press is always a transition, whatever the byte held: the byte can
// be stale (the press that brings the window back into focus finds the button already down, and
// a release that went to another window never arrived), and the system sends a press only for
// a real one. A release of a button that is already up (the second release of a double click,
// whose press arrives as WM_LBUTTONDBLCLK and is not recorded) adds nothing, so it never makes a
// press out of nothing. Buttons have no auto-repeat.
inline u8 window_key_byte_button(u8 old, u32 down)
{
    u32 changed = down ? 1u : (old & 1u);
    return (u8)(((old & 0xfcu) + 4u * changed) | down);
}
// Start of a frame: only the down state stays.
inline u8 window_key_byte_frame_start(u8 old) { return (u8)(old & 1u); }
// Focus loss: a key that was down reads as released in this frame, every other key as idle.
inline u8 window_key_byte_focus_lost(u8 old) { return (u8)((old & 1u) * 4u); }

// ---- Typed text ---------------------------------------------------------------------------------

// Takes one UTF-16 unit of a WM_CHAR. A high surrogate is kept in *pending_high and gives no
// code point (returns false). A low surrogate combines with *pending_high (0 when none, which
// gives a value far above U+10FFFF) and clears it. Any other unit is the code point itself.
// Its UTF-8 form comes from utf8_encode_code_point (base/file.h).
bool window_utf16_unit(u16 unit, u16* pending_high, u32* codepoint);
