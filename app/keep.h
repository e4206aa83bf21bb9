// What the player keeps: the poem's file, the poem on the clipboard (Ctrl+C) and pictures of
// the screen (F12). Per-frame steps that the frame loop calls at fixed points:
//
//   keep_start            at start-up, after the window exists: the names from the local time
//   keep_keys             after the message pump: Ctrl+C copies the poem (nothing when empty)
//   keep_picture          after submission, before Present: F12 has the device copy the
//                         frame; a later frame hands the copy to the picture's writer
//   keep_picture_drop     when the device is lost: a picture not yet handed over is given up
//   keep_poem             after Present: saves the poem when this frame's clicks changed it
//   keep_finish           at exit: finishes a picture still on its way
//   keep_notice_record    after the game's drawing: while the poem cannot be saved, a dim
//                         notice at the bottom left says where and why (poem_file_notice),
//                         wrapped to the window's width, in the text batch; the poem's lines
//                         end above it (keep_notice_room, read before the game's drawing)
//
// Nothing here stops the game: play goes on after any failure. A failed save logs one warning
// until a save succeeds again, flushed to log.txt at once; a failed picture logs a warning
// every time: one naming the file is flushed at once, while the read-back and memory ones
// stay in the log until it is next flushed (at the latest at exit).
//
// A picture is the one piece of work done off the game's thread, and no frame waits for it.
// F12 has the device copy the frame before Present (which drops the buffer) and makes the
// picture's (empty) file. Each later frame asks, without waiting, whether the copy has reached
// memory the CPU can read; once it has, a writer thread takes the mapped pixels, turns them
// into RGB in a block of its own, says so (the game's thread then releases the copy), encodes
// the PNG a few rows at a time, resting between bursts, writes it and gives the block back.
// Encoding a 1920 x 1080 frame takes about 70 ms of work, too long for a frame. One picture
// is on its way at a time: F12 meanwhile is refused with a line in the log. The game's thread
// learns the outcome at a later frame's keep_picture (or keep_finish) and logs the warning of a
// failed picture there, so the log and the poem's file stay the game thread's alone.
#pragma once
#include "app/poem_file.h"
#include "gl/d3d11/d3d11.h"

struct window_t;
struct gl_t;

// One picture on its way to its file. The writer thread owns the job from the hand-over until
// it says it is done (an atomic flag in app/keep.cpp); the game's thread reads the outcome
// only after that.
struct keep_picture_job_t {
    gl_frame_pixels_t frame;  // the device's copy of the frame, mapped; the writer reads it
    data_t memory;          // the frame's pixels, then the PNG encoder's scratch; given back when written
    u32 width;
    u32 height;
    u8 name[600];           // the picture's file, already made (empty) by poem_file_picture_name
    u32 name_length;
    u32 number;             // the picture's number in its name
    i32 error;              // the writer's outcome: 0, a file code, or picture_error_memory
    u32 system_error;       // the system's reason for a file code (the writer's file_system_error)
    u32 captured;           // a copy of the frame is held, from F12 until the writer has read it
    u32 waited_frames;      // frames that found the copy not yet done
    void* thread;           // the writer; null when none is running or unreaped
};

struct keep_t {
    poem_file_t file;
    keep_picture_job_t picture;
    u32 copies;              // Ctrl+C presses that put the poem on the clipboard
    u32 pictures;            // pictures written
    u32 pictures_refused;    // F12 presses while a picture was still being written
    u8 notice[256];          // the line shown while the poem cannot be saved
    u32 notice_length;       // 0: nothing to show
};

// Pixels between the notice and the window's left and bottom edges (times the display scale).
const f32 keep_notice_margin = 10.0f;
extern keep_t keep;

void keep_start(void);
// Ctrl held (or pressed in this frame) and C pressed in this frame.
bool keep_copy_pressed(const window_t* window);
void keep_keys(window_t* window);
// Frames a copy may find the device busy before one frame waits for it.
const u32 keep_picture_wait_frames = 30;
// The writer's pace: it turns the frame into RGB and encodes it this many rows at a time,
// looking at the clock between steps, and after working for keep_picture_burst_ms it rests
// keep_picture_rest_per_work times as long. Measured under Wine at 1920 x 1080
// (app_picture_timing): without rests the frames beside the writer came up to 2.5 x the median
// frame; with them, about as late as frames without F12, and the picture is written in about
// 0.6 s.
const u32 keep_picture_rows_per_step = 4;
const u32 keep_picture_burst_ms = 2;
const u32 keep_picture_rest_per_work = 2;
// A seam for the game's simulator, never set by the game: when set, the writer calls it at
// each of its turns and goes on when it returns, and never rests. The simulator decides there,
// frame by frame, how far the writer has come, so that a replay meets the same interleaving.
enum : u32 {
    keep_writer_turn_start = 0,  // before reading the copy
    keep_writer_turn_read = 1,   // the copy is read (the game's thread may release it)
    keep_writer_turn_done = 2,   // the file is written or given up, just before saying so
    keep_writer_turn_wait = 3,   // called on the game's thread: it now waits for the reading
};
extern void (*keep_picture_gate)(u32 turn);
// The writer has said it is done (its thread is about to end).
bool keep_picture_writer_done(void);
// Reaps a finished picture (its warning, if it failed), hands a finished copy to the writer
// and releases a copy the writer has read; then on F12 has the device copy the frame.
void keep_picture(gl_t* gl, window_t* window);
// The device is lost: a copy not yet handed over is released with a warning (and its empty
// file deleted); one the writer is reading is released once the writer has read it.
void keep_picture_drop(gl_t* gl);
// True while a picture is on its way (tests and benchmarks wait on it).
bool keep_picture_busy(void);
// Finishes the picture on its way, if any, waiting for the device and the writer (which stops
// resting), and reaps it.
void keep_finish(gl_t* gl);
void keep_poem(void);
void keep_notice_record(void);
// Pixels from the bottom edge that the notice takes (0 while none is shown): the frame loop
// keeps the poem's lines above them, so that neither covers the other.
f32 keep_notice_room(void);
