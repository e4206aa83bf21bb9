// The poem's file, Ctrl+C and F12: the steps the frame loop runs for them.
#include "app/keep.h"
#include "app/game.h"
#include "app/picture.h"
#include "base/file.h"
#include "base/log.h"
#include "gl/d3d11/d3d11.h"
#include "window/window.h"
#include <stdio.h>
#include <atomic>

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

// The writer's side: encode, write, and on failure take the cut file away; then give the
// memory back and say so. Touches nothing of the game's but the job.
static std::atomic<u32> keep_picture_done;

static void keep_picture_write(void* context)
{
    keep_picture_job_t* job = (keep_picture_job_t*)context;
    u8* rgb = job->memory.bytes;
    u64 rgb_bytes = (u64)job->width * job->height * 3;
    data_t scratch = {job->memory.reserved - rgb_bytes, 0, rgb + rgb_bytes};
    data_t path = {job->name_length, job->name_length, job->name};
    i32 error = 0;
    if (!picture_write_png(path, rgb, job->width, job->height, &scratch, &error)) {
        job->system_error = file_system_error;
        i32 ignored = 0;
        file_delete(path, &ignored);  // no empty or cut picture stays behind
    }
    job->error = error;
    os_memory_release(job->memory.bytes, job->memory.reserved);
    job->memory = data_t{0, 0, nullptr};
    keep_picture_done.store(1, std::memory_order_release);
}

// The game's side of a written picture: count it, or log its one warning.
static void keep_picture_outcome(const keep_picture_job_t* job)
{
    if (job->error == 0) {
        ++keep.pictures;
    } else if (job->error == picture_error_memory) {
        log_append_literal("[WARNING] keep_picture Not enough memory to encode the picture.\n");
    } else {
        file_system_error = job->system_error;
        poem_file_warn("Could not save the picture to", job->name, job->name_length);
    }
}

// Joins a finished writer (any writer when `wait`) and takes its outcome.
static void keep_picture_reap(bool wait)
{
    keep_picture_job_t* job = &keep.picture;
    if (!job->thread) return;
    if (!wait && !keep_picture_done.load(std::memory_order_acquire)) return;
    os_thread_join(job->thread);
    job->thread = nullptr;
    keep_picture_outcome(job);
}

bool keep_picture_busy(void) { return keep.picture.thread != nullptr && !keep_picture_done.load(std::memory_order_acquire); }

void keep_finish(void) { keep_picture_reap(true); }

void keep_picture(gl_t* gl, window_t* window)
{
    keep_picture_reap(false);
    if (!window_key_went_down(window->keys[window_key_f12])) return;
    if (window->width <= 0 || window->height <= 0) return;
    keep_picture_job_t* job = &keep.picture;
    if (job->thread) {
        ++keep.pictures_refused;
        log_append_literal("[WARNING] keep_picture The last picture is still being written; F12 was ignored.\n");
        return;
    }
    u64 pixels = (u64)window->width * (u64)window->height;
    u64 rgb_bytes = pixels * 3;
    // A block per picture, given back once the picture is written: the encoder's scratch for
    // a 3840 x 2160 frame is over 200 MiB, too much to keep for the next F12.
    data_t memory = data_arena_create(rgb_bytes + picture_scratch_bytes(pixels));
    if (!memory.bytes) {
        log_append_literal("[WARNING] keep_picture No memory for a picture of the screen.\n");
        return;
    }
    u32 width = 0, height = 0;
    if (!gl_frame_read_rgb(gl, memory.bytes, rgb_bytes, &width, &height)) {
        os_memory_release(memory.bytes, memory.reserved);
        log_append_literal("[WARNING] keep_picture The frame could not be read back for a picture.\n");
        return;
    }
    i32 error = 0;
    u32 length = poem_file_picture_name(&keep.file, job->name, sizeof(job->name), &error);
    if (length == 0) {
        os_memory_release(memory.bytes, memory.reserved);
        u8 name[600];
        int n = snprintf((char*)name, sizeof(name), "%.*s/%.*s %u.png", (int)keep.file.folder_length,
                         (const char*)keep.file.folder, (int)keep.file.stamp_length,
                         (const char*)keep.file.stamp, keep.file.picture_number);
        poem_file_warn("Could not save the picture to", name, n > 0 ? (u64)n : 0);
        return;
    }
    job->memory = memory;
    job->width = width;
    job->height = height;
    job->name_length = length;
    job->error = 0;
    job->system_error = 0;
    keep_picture_done.store(0, std::memory_order_relaxed);
    job->thread = os_thread_create(keep_picture_write, job);
    if (!job->thread) {
        // No second thread to be had: write it here, at the cost of this frame.
        keep_picture_write(job);
        keep_picture_outcome(job);
    }
}

void keep_poem(void)
{
    data_t poem = {game.poem.used, game.poem.used, game.poem.bytes};
    poem_file_save(&keep.file, poem);
}
