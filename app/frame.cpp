// One frame of the game, in the order main has always run it.
#include "app/frame.h"
#include "app/game.h"
#include "app/keep.h"
#include "app/startup.h"
#include "base/file.h"
#include "base/log.h"
#include "base/os.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "gl/d3d11/d3d11.h"
#include "gl/frame.h"
#include "window/window.h"
#include <stdio.h>

static const f32 game_frame_clear_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};

static bool game_frame_mouse_inside(const window_t* window)
{
    return window->mouse_x >= 0 && window->mouse_x < window->width && window->mouse_y >= 0 &&
           window->mouse_y < window->height;
}

// Messages, closing and the keys that act on the window.
static void game_frame_input(game_loop_t* loop)
{
    window_t* window = loop->window;
    if (loop->waiting) {
        window_handle_messages(window, window_wait);
    } else {
        if (loop->wait_ms) window_wait_message(window, loop->wait_ms);
        window_handle_messages(window, 0);
    }
    loop->wait_ms = 0;
    // The closing frame is still drawn; the loop ends at its next test.
    if (window->close_requested) window->running = 0;
    if (window_key_went_down(window->keys[window_key_escape])) window_toggle_fullscreen(window);
}

// Makes the frame buffer follow the window. False when there is nothing to draw into.
static bool game_frame_buffer(game_loop_t* loop)
{
    window_t* window = loop->window;
    i32* error = loop->render_error;
    // A minimised window has no client area: resizing the swap chain to it fails, and drawing
    // into it shows nothing. The frame buffer waits for the restore, which sets `resized`.
    if (window->width <= 0 || window->height <= 0) return false;

    // Once set, the render error code stops every render call; it was logged where it was
    // set. Starting again from a new frame buffer keeps one failure from freezing the picture.
    if (*error != 0) {
        *error = 0;
        loop->frame_buffer_lost = 1;
    }
    if (window->resized || loop->frame_buffer_lost) {
        gl_resize_frame_buffer(loop->gl, error);
        loop->frame_buffer_lost = *error != 0 ? 1 : 0;
    }
    return loop->frame_buffer_lost == 0;
}

// The window moved to a display of another scale (WM_DPICHANGED): the text is baked again at
// the new size before anything is measured or drawn, and the game's lengths follow from the
// scale. A bake that fails (no memory, a device lost on the way) leaves the text and the
// lengths at the old scale; a later frame tries again, game_frame_bake_retry_frames later or
// as soon as a lost device is back. Only the first failed try is logged, until one succeeds.
static void game_frame_follow_scale(game_loop_t* loop)
{
    f32 scale = window_scale(loop->window);
    f32 current = game.scale > 0.0f ? game.scale : 1.0f;
    if (scale == current || !game.text_batch) return;
    if (loop->bake_wait > 0) {
        --loop->bake_wait;
        return;
    }
    u32 pixels = game_lengths(scale).text_pixels;
    if (pixels != game_lengths(current).text_pixels) {
        i32 error = 0;
        log_set_quiet(loop->bake_failed);
        gl_default_font_atlas_rebake(loop->gl, pixels, &error);
        log_set_quiet(0);
        loop->bake_failed = error != 0 || loop->gl->device_lost ? 1 : 0;
        if (loop->bake_failed) {
            loop->bake_wait = game_frame_bake_retry_frames;
            return;
        }
    }
    loop->bake_failed = 0;
    game.scale = scale;
}

// Frame start, the black clear, the game's drawing, one batch command per batch, submission.
static void game_frame_draw(game_loop_t* loop)
{
    gl_t* gl = loop->gl;
    i32* error = loop->render_error;
    gl_frame_start(gl, error);
    gl_command_push_clear(gl, game_frame_clear_color);
    game.poem_bottom = keep_notice_room();  // the poem's lines end above the notice
    if (loop->record) loop->record();
    else game_update();
    keep_notice_record();  // while the poem cannot be saved: where and why, at the bottom left
    // A batch command that does not fit is dropped; the next batch is still tried.
    for (u32 i = 0; i < gl->batch_count; ++i) gl_command_push_batch(gl, &gl->batches[i]);
    gl_frame_submit(gl, error);
}

// The cursor and Present end the frame.
static void game_frame_present(game_loop_t* loop)
{
    window_t* window = loop->window;
    // The window procedure leaves the cursor inside the client area to the loop.
    if (game_frame_mouse_inside(window)) window_cursor_set_arrow(window);
    gl_present(loop->gl);
    loop->gl->in_frame = 0;
}

// The log as it stands, to log.txt at once: a game killed later still leaves it.
static void game_frame_flush_log(void)
{
    file_error = 0;  // an earlier failed flush must not stop this one
    log_flush(DATA_LITERAL("log.txt"));
}

// The device was lost in this frame: one line, and the next frame tries to make it again.
static void game_frame_device_lost(game_loop_t* loop)
{
    keep_picture_drop(loop->gl);  // its copy of the frame goes with the device
    u32 reason = loop->gl->device_lost;
    const char* name = gl_device_lost_reason_name(reason);
    char code[16];
    snprintf(code, sizeof(code), "0x%08X", (unsigned)reason);
    char line[160];
    int n = snprintf(line, sizeof(line),
                     "[WARNING] The graphics device was lost (%s); the game makes it again.\n",
                     name ? name : code);
    if (n > 0) log_append(line, (u64)n);
    game_frame_flush_log();
    loop->recover_attempts = 0;
    loop->recover_at = 0;
}

// While the device is lost: one try to make everything again when its time has come. True
// when the device is back (the frame buffer is made next, as after a resize).
static bool game_frame_recover(game_loop_t* loop)
{
    u64 frequency = 1;
    u64 now = game_clock_now(&frequency);
    if (loop->recover_attempts > 0 && now < loop->recover_at) {
        u64 left = (loop->recover_at - now) * 1000 / (frequency ? frequency : 1) + 1;
        loop->wait_ms = left < game_frame_recover_ms ? (u32)left : game_frame_recover_ms;
        return false;
    }
    i32* error = loop->render_error;
    *error = 0;
    // The loss is logged once; what each try meets on a device that is still gone is not.
    log_set_quiet(1);
    gl_device_recreate(loop->gl, game_gl_options, error);
    log_set_quiet(0);
    if (*error == 0 && !loop->gl->device_lost) {
        loop->recover_attempts = 0;
        loop->frame_buffer_lost = 1;
        loop->bake_wait = 0;  // a bake that met the lost device tries again at once
        return true;
    }
    *error = 0;
    ++loop->recover_attempts;
    loop->recover_at = now + frequency * game_frame_recover_ms / 1000;
    loop->wait_ms = game_frame_recover_ms;
    return false;
}

// A notice in a script the game's fonts lack (a user name, Windows' words in the player's
// language) has its characters added to the atlas before it is drawn; characters that no font
// has are drawn as the replacement mark. Each character is looked for once.
static void game_frame_follow_notice(game_loop_t* loop)
{
    if (keep.notice_length == 0 || !game.text_batch) return;
    i32 error = 0;
    data_t notice = {keep.notice_length, keep.notice_length, keep.notice};
    // What it found goes to log.txt at once: it happens once for each new character.
    if (gl_default_font_atlas_cover(loop->gl, notice, &error)) game_frame_flush_log();
}

bool game_frame(game_loop_t* loop)
{
    game_frame_input(loop);
    // Steps that act on this frame's keys before anything is drawn go here.
    keep_keys(loop->window);  // Ctrl+C copies the poem

    gl_t* gl = loop->gl;
    if (gl->device_lost && !game_frame_recover(loop)) {
        game.previous_counter = 0;  // the words wait where they were
        game_hold_presses();        // made on the frame still on screen
        return false;
    }
    if (!game_frame_buffer(loop)) {
        game_hold_presses();
        // Nothing drawn: sleep in the next pump until a message comes, and keep the game's
        // time still, so that the first frame afterwards takes one frame's time. A device
        // found lost on the way is made again from the next frame on instead.
        if (gl->device_lost) game_frame_device_lost(loop);
        else loop->waiting = 1;
        game.previous_counter = 0;
        return false;
    }
    loop->waiting = 0;

    game_frame_follow_scale(loop);
    game_frame_follow_notice(loop);
    if (gl->device_lost) {
        // The bake met a lost device: nothing is drawn on it, and the next frame makes it again.
        game_hold_presses();
        game_frame_device_lost(loop);
        return false;
    }
    // A failure that repeats frame after frame is logged by its first frame only.
    gl->frame_failed = 0;
    log_set_quiet(loop->trouble);
    game_frame_draw(loop);
    log_set_quiet(0);
    // Steps that read the finished frame back go here, before Present: the flip model drops
    // the back buffer's contents when it is presented.
    if (!gl->device_lost) keep_picture(gl, loop->window);  // F12 saves the frame as a picture
    if (loop->submitted) loop->submitted();
    game_frame_present(loop);
    // Steps that keep what this frame changed go here, after the frame is on screen.
    keep_poem();  // saves the poem when this frame's clicks changed it

    if (gl->device_lost) {
        game_frame_device_lost(loop);
        loop->trouble = 0;
        return false;
    }
    loop->trouble = gl->frame_failed;
    // Nothing paces a frame whose Present failed: wait for input or a frame's time.
    if (loop->trouble) loop->wait_ms = game_frame_trouble_ms;
    return !loop->trouble;
}
