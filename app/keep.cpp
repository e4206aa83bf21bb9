// The poem's file, Ctrl+C and F12: the steps the frame loop runs for them.
#include "app/keep.h"
#include "app/game.h"
#include "app/picture.h"
#include "base/file.h"
#include "base/log.h"
#include "gl/command.h"
#include "text/text.h"
#include "gl/d3d11/d3d11.h"
#include "window/window.h"
#include <stdio.h>
#include <atomic>
#include <string.h>

keep_t keep;
void (*keep_picture_gate)(u32 turn);

// "<the system's folder><separator>Quenmira" in UTF-8 into `out`; its length, 0 when the
// system names no such folder.
static u32 keep_app_folder(u32 which, u8* out, u32 capacity)
{
    u16 wide[512];
    u32 units = os_known_folder(which, wide, 512);
    if (units == 0) return 0;
    i32 error = 0;
    u64 length = utf16_to_utf8(wide, units, out, capacity, &error);
    const char app[] = POEM_FILE_APP_FOLDER;
    if (error || length + 1 + sizeof(app) - 1 > capacity) return 0;
    // A folder at a drive's root ("E:\\") already ends in its separator.
    if (length == 0 || (out[length - 1] != '\\' && out[length - 1] != '/')) out[length++] = (u8)os_path_separator;
    memcpy(out + length, app, sizeof(app) - 1);
    return (u32)(length + sizeof(app) - 1);
}

void keep_start(void)
{
    u8 documents[512];
    u8 local[512];
    data_t places[3];
    u32 count = 0;
    u32 n = keep_app_folder(os_folder_documents, documents, sizeof(documents));
    if (n) places[count++] = data_t{n, n, documents};
    n = keep_app_folder(os_folder_local_app_data, local, sizeof(local));
    if (n) places[count++] = data_t{n, n, local};
    places[count++] = DATA_LITERAL(POEM_FILE_FOLDER);
    poem_file_start_places(&keep.file, places, count, os_local_time());
    keep.notice_length = 0;
}

// The notice wrapped to the window's width, as the poem is, and where it goes: its lines rest
// on the bottom margin, and the poem's lines end above them.
static poem_layout_t keep_notice_layout;

struct keep_notice_shape_t {
    data_t text;  // the wrapped lines
    f32 x, y;     // where the text command draws them
    f32 room;     // pixels from the bottom edge that the notice takes, margins included
};

static bool keep_notice_shape(keep_notice_shape_t* shape)
{
    if (keep.notice_length == 0 || !game.text_batch || !game.text_batch->atlas || !game.window) return false;
    const gl_font_t* font = game.text_batch->atlas->fonts;
    // The margin follows the display scale, as the poem's does.
    f32 margin = keep_notice_margin * (game.scale > 0.0f ? game.scale : 1.0f);
    keep_notice_layout.margin = margin;
    keep_notice_layout.top = 0.0f;
    keep_notice_layout.bottom = 0.0f;
    data_t notice = {keep.notice_length, keep.notice_length, keep.notice};
    // The notice is written over in place when what it says changes, and a poem's layout takes
    // the same memory grown to mean the same text grown: its earlier lines, whose breaks fell on
    // another text's spaces, would cut or drop this one's characters. It is laid out whole.
    keep_notice_layout.line_count = 0;
    shape->text = poem_layout_visible(&keep_notice_layout, font, notice, (f32)game.window->width, 1.0e9f);
    u32 lines = 1;
    for (u64 i = 0; i < shape->text.used; ++i) lines += shape->text.bytes[i] == '\n';
    // The lowest line's descenders rest on the margin, as the poem's first line hangs from the
    // top one; each line above is one line advance higher, as the text is drawn.
    f32 lift = (f32)(-font->descent) * font->scale;
    f32 advance = (f32)(font->ascent - font->descent + font->line_gap) * font->scale;
    shape->x = margin;
    shape->y = margin + lift + (f32)(lines - 1) * advance;
    shape->room = shape->y + (f32)font->ascent * font->scale + margin;
    return true;
}

f32 keep_notice_room(void)
{
    keep_notice_shape_t shape;
    return keep_notice_shape(&shape) ? shape.room : 0.0f;
}

void keep_notice_record(void)
{
    // Rebuilt only when a save's outcome may have changed it: after keep_poem.
    keep_notice_shape_t shape;
    if (!keep_notice_shape(&shape)) return;
    static const f32 dim[4] = {0.55f, 0.55f, 0.55f, 1.0f};
    gl_command_push_text(game.text_batch, shape.text, shape.x, shape.y, 0, dim);
}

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

// The writer's side: turn the mapped frame into RGB in a block of its own and say so, encode,
// write, and on failure take the cut file away; then give the memory back and say so. Touches
// nothing of the game's but the job.
static std::atomic<u32> keep_picture_frame_read;
static std::atomic<u32> keep_picture_done;

// The writer's pace: it rests after each burst of work for twice as long. It shares the
// machine's cores with the game (and under Wine with its renderer, which draws on the CPU), so
// a writer that never rests makes the frames beside it late.
struct keep_pace_t {
    u64 frequency;
    u64 burst;    // counter ticks of work before a rest
    u64 started;  // when the current burst began
};

static keep_pace_t keep_pace_start(void)
{
    u64 frequency = os_performance_frequency();
    return keep_pace_t{frequency, frequency * keep_picture_burst_ms / 1000, os_performance_counter()};
}

// Set when the game is ending: nothing is left to share the cores with, and the player waits.
static std::atomic<u32> keep_picture_hurry;

// Called between steps: rests when the burst is over. A burst that took much longer than its
// share (the process was stopped, or the machine stalled) earns no longer rest than a full
// one: the picture is not held up for the stall's sake.
static void keep_pace(keep_pace_t* pace)
{
    if (keep_picture_gate) return;  // the simulator decides when the writer moves on
    u64 worked = os_performance_counter() - pace->started;
    if (worked < pace->burst || keep_picture_hurry.load(std::memory_order_relaxed)) return;
    if (worked > 2 * pace->burst) worked = 2 * pace->burst;
    os_sleep_ms((u32)(worked * keep_picture_rest_per_work * 1000 / pace->frequency));
    pace->started = os_performance_counter();
}

static void keep_picture_write(void* context)
{
    keep_picture_job_t* job = (keep_picture_job_t*)context;
    if (keep_picture_gate) keep_picture_gate(keep_writer_turn_start);
    u64 rgb_bytes = (u64)job->width * job->height * 3;
    // A block per picture, given back once the picture is written: the pixels and the
    // encoder's scratch for a 3840 x 2160 frame are about 60 MiB, too much to keep for the
    // next F12.
    job->memory = data_arena_create(rgb_bytes + picture_scratch_bytes((u64)job->width * job->height));
    u8* rgb = job->memory.bytes;
    keep_pace_t pace = keep_pace_start();
    for (u32 y = 0; rgb && y < job->height; y += keep_picture_rows_per_step) {
        u32 rows = job->height - y < keep_picture_rows_per_step ? job->height - y : keep_picture_rows_per_step;
        picture_rgb_from_rgba(job->frame.rgba + (u64)y * job->frame.pitch, job->frame.pitch, job->width, rows,
                              job->frame.encode, rgb + (u64)y * job->width * 3);
        keep_pace(&pace);
    }
    keep_picture_frame_read.store(1, std::memory_order_release);
    if (keep_picture_gate) keep_picture_gate(keep_writer_turn_read);
    data_t path = {job->name_length, job->name_length, job->name};
    i32 error = 0;
    if (!rgb) {
        error = picture_error_memory;
    } else {
        data_t scratch = {job->memory.reserved - rgb_bytes, 0, rgb + rgb_bytes};
        picture_png_t png;
        if (picture_png_begin(&png, path, rgb, job->width, job->height, &scratch, &error)) {
            while (picture_png_rows(&png, keep_picture_rows_per_step)) keep_pace(&pace);
            picture_png_end(&png);
        }
        if (error) job->system_error = file_system_error;
        os_memory_release(job->memory.bytes, job->memory.reserved);
    }
    if (error) {
        i32 ignored = 0;
        file_delete(path, &ignored);  // no empty or cut picture stays behind
    }
    job->error = error;
    job->memory = data_t{0, 0, nullptr};
    if (keep_picture_gate) keep_picture_gate(keep_writer_turn_done);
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
        poem_file_warn(&keep.file, "Could not save the picture to", job->name, job->name_length);
    }
    // A picture not written leaves its number to the next one.
    if (job->error != 0 && keep.file.picture_number == job->number) --keep.file.picture_number;
}

// Joins a finished writer (any writer when `wait`) and takes its outcome. A writer that is done
// has read the copy long ago: the copy goes too, or the next frame would hand it to a writer
// again and write the same picture twice.
static void keep_picture_reap(gl_t* gl, bool wait)
{
    keep_picture_job_t* job = &keep.picture;
    if (!job->thread) return;
    if (!wait && !keep_picture_done.load(std::memory_order_acquire)) return;
    os_thread_join(job->thread);
    job->thread = nullptr;
    if (job->captured) {
        gl_frame_capture_release(gl);
        job->captured = 0;
    }
    keep_picture_outcome(job);
}

// The warning of a frame that could not be copied or read back: no picture from it.
static void keep_picture_warn_unreadable(void)
{
    log_append_literal("[WARNING] keep_picture The frame could not be read back for a picture.\n");
}

// A copy that will not become a picture: released, its empty file deleted, one warning.
static void keep_picture_give_up(gl_t* gl)
{
    keep_picture_job_t* job = &keep.picture;
    gl_frame_capture_release(gl);
    job->captured = 0;
    data_t path = {job->name_length, job->name_length, job->name};
    i32 ignored = 0;
    file_delete(path, &ignored);
    if (keep.file.picture_number == job->number) --keep.file.picture_number;
    keep_picture_warn_unreadable();
}

// Moves a picture on by one step: a copy the writer has read is released; a copy the device
// has finished goes to the writer. Waits for the device (and then for the writer's reading)
// when `wait`.
static void keep_picture_advance(gl_t* gl, bool wait)
{
    keep_picture_job_t* job = &keep.picture;
    if (!job->captured) return;
    if (job->thread) {
        // Only the reading needs the copy: the writer may go on encoding.
        if (wait && keep_picture_gate) keep_picture_gate(keep_writer_turn_wait);
        while (!keep_picture_frame_read.load(std::memory_order_acquire)) {
            if (!wait) return;
            os_sleep_ms(1);
        }
        gl_frame_capture_release(gl);
        job->captured = 0;
        return;
    }
    bool wait_for_device = wait || job->waited_frames >= keep_picture_wait_frames;
    i32 ready = gl_frame_capture_map(gl, wait_for_device ? 1 : 0, &job->frame);
    if (ready == 0) {
        ++job->waited_frames;
        return;
    }
    if (ready < 0) {
        keep_picture_give_up(gl);
        return;
    }
    job->width = job->frame.width;
    job->height = job->frame.height;
    job->error = 0;
    job->system_error = 0;
    keep_picture_frame_read.store(0, std::memory_order_relaxed);
    keep_picture_done.store(0, std::memory_order_relaxed);
    job->thread = os_thread_create(keep_picture_write, job);
    if (!job->thread) {
        // No second thread to be had: write it here, at the cost of this frame.
        keep_picture_write(job);
        gl_frame_capture_release(gl);
        job->captured = 0;
        keep_picture_outcome(job);
    }
}

bool keep_picture_writer_done(void) { return keep_picture_done.load(std::memory_order_acquire) != 0; }

bool keep_picture_busy(void) { return keep.picture.captured || keep.picture.thread != nullptr; }

void keep_finish(gl_t* gl)
{
    keep_picture_hurry.store(1, std::memory_order_relaxed);
    keep_picture_advance(gl, true);  // the copy to the writer
    keep_picture_advance(gl, true);  // the writer done, the copy released
    keep_picture_reap(gl, true);
    keep_picture_hurry.store(0, std::memory_order_relaxed);
}

void keep_picture_drop(gl_t* gl)
{
    keep_picture_job_t* job = &keep.picture;
    if (!job->captured) return;
    if (job->thread) keep_picture_advance(gl, true);
    else keep_picture_give_up(gl);
}

void keep_picture(gl_t* gl, window_t* window)
{
    keep_picture_reap(gl, false);
    keep_picture_advance(gl, false);
    if (!window_key_went_down(window->keys[window_key_f12])) return;
    if (window->width <= 0 || window->height <= 0) return;
    keep_picture_job_t* job = &keep.picture;
    if (keep_picture_busy()) {
        ++keep.pictures_refused;
        log_append_literal("[WARNING] keep_picture The last picture is still being written; F12 was ignored.\n");
        return;
    }
    if (!gl_frame_capture(gl)) {
        keep_picture_warn_unreadable();
        return;
    }
    i32 error = 0;
    u32 length = poem_file_picture_name(&keep.file, job->name, sizeof(job->name), &error);
    if (length == 0) {
        gl_frame_capture_release(gl);
        u8 name[600];
        // The folder that could not take it (the first place when none could).
        u32 place = keep.file.place < keep.file.place_count ? keep.file.place : 0;
        const poem_file_place_t* folder = &keep.file.places[place];
        int n = snprintf((char*)name, sizeof(name), "%.*s%c%.*s %u.png", (int)folder->length,
                         (const char*)folder->path, os_path_separator, (int)keep.file.stamp_length,
                         (const char*)keep.file.stamp, keep.file.picture_number + 1);
        poem_file_warn(&keep.file, "Could not save the picture to", name, n > 0 ? (u64)n : 0);
        return;
    }
    job->name_length = length;
    job->number = keep.file.picture_number;
    job->waited_frames = 0;
    job->captured = 1;
}

void keep_poem(void)
{
    data_t poem = {game.poem.used, game.poem.used, game.poem.bytes};
    poem_file_save(&keep.file, poem);
    keep.notice_length = poem_file_notice(&keep.file, keep.notice, sizeof(keep.notice));
}
