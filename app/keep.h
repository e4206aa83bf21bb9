// What the player keeps: the poem's file, the poem on the clipboard (Ctrl+C) and pictures of
// the screen (F12). Per-frame steps that the frame loop calls at fixed points:
//
//   keep_start            at start-up, after the window exists: the names from the local time
//   keep_keys             after the message pump: Ctrl+C copies the poem (nothing when empty)
//   keep_picture          after submission, before Present: F12 saves the frame as a PNG
//   keep_poem             after Present: saves the poem when this frame's clicks changed it
//
// Nothing here stops the game: play goes on after any failure. A failed save logs one warning
// until a save succeeds again, flushed to log.txt at once; a failed picture logs a warning
// every time: one naming the file is flushed at once, while the read-back and memory ones
// stay in the log until it is next flushed (at the latest at exit).
#pragma once
#include "app/poem_file.h"

struct window_t;
struct gl_t;

struct keep_t {
    poem_file_t file;
    data_t picture_memory;  // the frame's pixels, then the PNG encoder's scratch; made at the first F12
    u32 copies;             // Ctrl+C presses that put the poem on the clipboard
    u32 pictures;           // pictures saved
};
extern keep_t keep;

void keep_start(void);
// Ctrl held (or pressed in this frame) and C pressed in this frame.
bool keep_copy_pressed(const window_t* window);
void keep_keys(window_t* window);
void keep_picture(gl_t* gl, window_t* window);
void keep_poem(void);
