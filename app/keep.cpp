// The poem's file, Ctrl+C and F12: the steps the frame loop runs for them.
#include "app/keep.h"
#include "app/game.h"
#include "app/picture.h"
#include "base/file.h"
#include "base/log.h"
#include "gl/d3d11/d3d11.h"
#include "window/window.h"
#include <stdio.h>

keep_t keep;

void keep_start(void) { poem_file_start(&keep.file, DATA_LITERAL(POEM_FILE_FOLDER), os_local_time()); }

static bool keep_key_held_or_tapped(u8 state) { return (state & 1) != 0 || window_key_went_down(state); }

bool keep_copy_pressed(const window_t* window)
{
    const u8* keys = window->keys;
    bool control = keep_key_held_or_tapped(keys[window_key_control]) ||
                   keep_key_held_or_tapped(keys[window_key_left_control]) ||
                   keep_key_held_or_tapped(keys[window_key_right_control]);
    return control && window_key_went_down(keys[window_key_c]);
}

void keep_keys(window_t* window)
{
    if (!keep_copy_pressed(window)) return;
    data_t poem = {game.poem.used, game.poem.used, game.poem.bytes};
    if (window_clipboard_set_text(window, poem)) ++keep.copies;
}

void keep_picture(gl_t* gl, window_t* window)
{
    if (!window_key_went_down(window->keys[window_key_f12])) return;
    if (window->width <= 0 || window->height <= 0) return;
    u64 pixels = (u64)window->width * (u64)window->height;
    u64 rgb_bytes = pixels * 3;
    u64 need = rgb_bytes + picture_scratch_bytes(pixels);
    if (keep.picture_memory.reserved < need) {
        // A larger window than any picture before: give the old block back for a larger one.
        if (keep.picture_memory.bytes) os_memory_release(keep.picture_memory.bytes, keep.picture_memory.reserved);
        keep.picture_memory = data_arena_create(need);
        if (!keep.picture_memory.bytes) {
            keep.picture_memory = data_t{0, 0, nullptr};
            log_append_literal("[WARNING] keep_picture No memory for a picture of the screen.\n");
            return;
        }
    }
    u8* rgb = keep.picture_memory.bytes;
    u32 width = 0, height = 0;
    if (!gl_frame_read_rgb(gl, rgb, rgb_bytes, &width, &height)) {
        log_append_literal("[WARNING] keep_picture The frame could not be read back for a picture.\n");
        return;
    }
    data_t scratch = {keep.picture_memory.reserved - rgb_bytes, 0, rgb + rgb_bytes};
    u8 name[600];
    i32 error = 0;
    u32 length = poem_file_picture_name(&keep.file, name, sizeof(name), &error);
    if (length == 0) {
        int n = snprintf((char*)name, sizeof(name), "%.*s/%.*s %u.png", (int)keep.file.folder_length,
                         (const char*)keep.file.folder, (int)keep.file.stamp_length,
                         (const char*)keep.file.stamp, keep.file.picture_number);
        poem_file_warn("Could not save the picture to", name, n > 0 ? (u64)n : 0);
        return;
    }
    data_t path = {length, length, name};
    if (picture_write_png(path, rgb, width, height, &scratch, &error)) {
        ++keep.pictures;
        return;
    }
    if (error == picture_error_memory) {
        log_append_literal("[WARNING] keep_picture Not enough memory to encode the picture.\n");
    }
    i32 ignored = 0;
    u32 reason = file_system_error;
    file_delete(path, &ignored);  // no empty or cut picture stays behind
    file_system_error = reason;
    if (error != picture_error_memory) poem_file_warn("Could not save the picture to", name, length);
}

void keep_poem(void)
{
    data_t poem = {game.poem.used, game.poem.used, game.poem.bytes};
    poem_file_save(&keep.file, poem);
}
