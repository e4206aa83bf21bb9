// The poem kept on disk, and the names of the pictures saved beside it.
//
// Each game keeps its poem in its own file, "<folder>\YYYY-MM-DD HH-MM-SS.txt" (the local time
// the game started; a second game in the same second gets " (2)", then " (3)" and so on). The
// file is made at the first save of a non-empty poem and rewritten whole at every later save:
// the poem goes to "<name>.tmp" in the same folder, is written through to the disk, and then
// replaces the file in one step, so a game killed at any moment leaves the last complete poem.
// Lines end in CR LF: each of the poem's line breaks (CR LF, a lone CR or a lone LF, as the text
// is drawn) becomes one CR LF; nothing else changes.
//
// The file lives in the first of up to three places, in order, where the save works. Every
// save tries them again in order: a folder removed during the game is made again; a place that
// cannot take the file (no folder, read-only, full, offline) gives way to the next, where the
// poem is written whole; the first place is back as soon as it works again. A game keeps one
// name per place, so coming back to a place rewrites the same file. Whenever the file moves to
// another place the log says where it is now (flushed to log.txt at once).
// Pictures go to the poem's place, or the first other place where their file can be made.
//
// A save that fails logs one warning naming the file and the system's reason, and flushes the
// log to log.txt (and, when log.txt cannot be written, to a log.txt beside the poems); further
// failures stay silent until a save succeeds again. The game goes on either way: the next
// change of the poem tries again. poem_file_notice gives the line the player sees meanwhile.
#pragma once
#include "base/data.h"
#include "base/os.h"

const u32 poem_file_place_max = 3;

struct poem_file_place_t {
    u8 path[512];  // UTF-8, no separator at the end
    u32 length;
    u32 number;    // this game's file here: 1 "<stamp>.txt", n " (n).txt"; 0 none yet
    u32 saved;     // that file has held the poem
};

struct poem_file_t {
    poem_file_place_t places[poem_file_place_max];  // in the order they are tried
    u32 place_count;
    u32 place;           // the place of the last good save; place_count before one
    u8 stamp[32];        // "YYYY-MM-DD HH-MM-SS"
    u32 stamp_length;
    u8 name[768];        // "<folder>\<stamp>.txt" or "<folder>\<stamp> (n).txt": the last one written or tried
    u32 name_length;
    u64 saved_used;      // poem bytes at the last save attempt, failed or not
    u32 warned;          // a warning was logged since the last save that succeeded
    u32 picture_number;  // the number of the last picture name handed out
    // The last save attempt failed: in which place and why (the system's error code). Cleared
    // by a save that succeeds.
    u32 failed;
    u32 failed_place;
    u32 failed_reason;
};

// The program's places: "<Documents>\Quenmira", "<local application data>\Quenmira", then
// "poems" in the working directory. Each is named at start-up; a place the system does not
// name is left out.
#define POEM_FILE_FOLDER "poems"
#define POEM_FILE_APP_FOLDER "Quenmira"

// Sets up the names from the game's start time, with one place (the tests' own folder) or
// several in order. No folder is made before the first save.
void poem_file_start(poem_file_t* file, data_t folder, os_local_time_t started);
void poem_file_start_places(poem_file_t* file, const data_t* places, u32 count,
                            os_local_time_t started);

// Saves the poem when it changed since the last attempt (an empty poem is never saved).
// Returns 1 when the file now holds the poem, 0 when nothing was to be done or the save
// failed (then the warning is logged once, see above, and `failed` is set).
u32 poem_file_save(poem_file_t* file, data_t poem);

// The line the player sees while the last save has failed: "Could not save the poem to
// <folder>: <the system's reason>." (cut to `capacity` bytes at a whole character). Returns
// its length; 0 when the last save succeeded or none has failed.
u32 poem_file_notice(const poem_file_t* file, u8* out, u32 capacity);

// The name of the next picture, "<folder>\<stamp> n.png" with n = 1, 2, ..., made as a new
// empty file so that no other game takes it (a number already on disk is skipped). Returns
// the name's length in `name` (capacity bytes), or 0 when no file could be made in any place:
// then *error holds the file code and file_system_error the system's reason of the last place
// tried, except when 10,000 numbers in a row were taken, which leaves *error 0 (and
// file_system_error the last "exists"). A number is used up only by a file made.
u32 poem_file_picture_name(poem_file_t* file, u8* name, u32 capacity, i32* error);

// Logs "[WARNING] <what> <name>: <the system's text for file_system_error>.\n" and flushes
// the log to log.txt at once, so the player finds it even if the game is killed later; when
// log.txt cannot be written, to "log.txt" in the poems' folder as well.
void poem_file_warn(poem_file_t* file, const char* what, const u8* name, u64 name_length);
