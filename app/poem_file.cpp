// The poem kept on disk: one file per game, replaced whole after every change.
#include "app/poem_file.h"
#include "base/file.h"
#include "base/log.h"
#include <stdio.h>
#include <string.h>

static const poem_file_place_t* poem_file_folder(const poem_file_t* file, u32 place)
{
    static const poem_file_place_t none = {};
    return place < file->place_count ? &file->places[place] : &none;
}

// "<folder><separator><stamp><tail>" with the number in the tail's %u; 0 when it does not fit
// (a cut name must never be used).
static u32 poem_file_format(u8* out, u32 capacity, const poem_file_t* file, u32 place,
                            const char* tail, u32 number)
{
    const poem_file_place_t* folder = poem_file_folder(file, place);
    char format[32];
    snprintf(format, sizeof(format), "%%.*s%c%%.*s%s", os_path_separator, tail);
    int n = snprintf((char*)out, capacity, format, (int)folder->length, (const char*)folder->path,
                     (int)file->stamp_length, (const char*)file->stamp, number);
    return (n < 0 || (u32)n >= capacity) ? 0 : (u32)n;
}

// The system's reason for a code, with the full stop the line ends in: none added where the
// reason already ends a sentence (some languages' texts end in their own stop, as "。").
static u64 poem_file_reason(u32 code, u8* out, u64 capacity)
{
    u64 n = os_error_text(code, out, capacity);
    if (n == 0) {
        int k = snprintf((char*)out, capacity, "system error %u", (unsigned)code);
        n = k > 0 ? (u64)k : 0;
        if (n >= capacity) n = capacity - 1;
    }
    bool stopped = (n >= 1 && (out[n - 1] == '.' || out[n - 1] == '!' || out[n - 1] == '?')) ||
                   (n >= 3 && out[n - 3] == 0xE3 && out[n - 2] == 0x80 && out[n - 1] == 0x82);
    if (!stopped && n + 1 < capacity) out[n++] = '.';
    return n;
}

// The name this game's file has (or would have) in place i.
static u32 poem_file_name_in(const poem_file_t* file, u32 i, u8* out, u32 capacity)
{
    u32 n = i < file->place_count ? file->places[i].number : 0;
    return poem_file_format(out, capacity, file, i, n > 1 ? " (%u).txt" : ".txt", n > 1 ? n : 1);
}

void poem_file_start_places(poem_file_t* file, const data_t* places, u32 count,
                            os_local_time_t t)
{
    memset(file, 0, sizeof(*file));
    for (u32 i = 0; i < count && file->place_count < poem_file_place_max; ++i) {
        // A place too long to hold is left out rather than cut to another folder.
        if (places[i].used == 0 || places[i].used >= sizeof(file->places[0].path)) continue;
        poem_file_place_t* place = &file->places[file->place_count++];
        memcpy(place->path, places[i].bytes, places[i].used);
        place->length = (u32)places[i].used;
    }
    file->place = file->place_count;
    int length = snprintf((char*)file->stamp, sizeof(file->stamp), "%04u-%02u-%02u %02u-%02u-%02u",
                          (unsigned)t.year, (unsigned)t.month, (unsigned)t.day, (unsigned)t.hour,
                          (unsigned)t.minute, (unsigned)t.second);
    file->stamp_length = length > 0 ? (u32)length : 0;
}

void poem_file_start(poem_file_t* file, data_t folder, os_local_time_t t)
{
    poem_file_start_places(file, &folder, 1, t);
}

void poem_file_warn(poem_file_t* file, const char* what, const u8* name, u64 name_length)
{
    u8 reason[256];
    u64 reason_length = poem_file_reason(file_system_error, reason, sizeof(reason));
    char message[1024];
    int n = snprintf(message, sizeof(message), "[WARNING] %s %.*s: %.*s\n", what, (int)name_length,
                     (const char*)name, (int)reason_length, (const char*)reason);
    if (n <= 0) return;
    if ((u64)n >= sizeof(message)) {
        n = (int)sizeof(message) - 1;
        message[n - 1] = '\n';
    }
    log_append(message, (u64)n);
    // The log's own file code is program-wide and first-failure-wins: a log.txt that could not
    // be written once must not keep every later warning from reaching it.
    file_error = 0;
    log_flush(DATA_LITERAL("log.txt"));
    // A working directory that takes no files (a folder under Program Files, a zip's): the
    // player finds the warnings beside the poems instead (or where they would be).
    u32 place = file && file->place < file->place_count ? file->place : file ? file->failed_place : 0;
    if (file_error == 0 || !file || place >= file->place_count) return;
    u8 copy[sizeof(file->name)];
    const poem_file_place_t* folder = poem_file_folder(file, place);
    int length = snprintf((char*)copy, sizeof(copy), "%.*s%clog.txt", (int)folder->length,
                          (const char*)folder->path, os_path_separator);
    file_error = 0;
    if (length > 0 && (u32)length < sizeof(copy)) log_flush(data_t{(u64)length, (u64)length, copy});
}

// Makes the folder of place i (again, when it was removed). False, with *error the folder code
// and file_system_error the system's reason, when it cannot be made.
static bool poem_file_make_folder(const poem_file_t* file, u32 i, i32* error)
{
    const poem_file_place_t* folder = &file->places[i];
    file_directory_create(folder->path, folder->length, error);
    return *error == 0;
}

// The name of this game's file in place i into file->name: the number taken there before, or
// the first free one, taken as a new empty file so that a second game started in the same
// second moves on to " (2)".
static void poem_file_choose_name(poem_file_t* file, u32 i, i32* error)
{
    poem_file_place_t* place = &file->places[i];
    file->name_length = 0;
    if (place->number != 0) {
        u32 n = place->number;
        file->name_length = poem_file_format(file->name, sizeof(file->name), file, i, n > 1 ? " (%u).txt" : ".txt", n);
        if (file->name_length == 0) *error = file_error_name;
        return;
    }
    for (u32 number = 1; number < 1000 && *error == 0; ++number) {
        u32 length = poem_file_format(file->name, sizeof(file->name), file, i,
                                      number > 1 ? " (%u).txt" : ".txt", number);
        if (length == 0) {
            *error = file_error_name;
            return;
        }
        file_handle_t handle = file_open(file->name, length, 1, 0, error);
        if (handle != FILE_INVALID_HANDLE) {
            file_close(handle);
            file->name_length = length;
            place->number = number;
            return;
        }
        if (*error == file_error_open && os_error_is_exists(file_system_error)) *error = 0;
    }
    // Every name of this second is taken: no file, and file_system_error says why.
    if (*error == 0) *error = file_error_open;
}

// The poem with every line break as CR LF, written through a small buffer. A line break is
// CR LF, a lone CR or a lone LF, as the text layer draws them.
static void poem_file_write_text(file_handle_t handle, data_t poem, i32* error)
{
    u8 buffer[65536];
    u64 used = 0;
    u64 offset = 0;
    for (u64 i = 0; i < poem.used && *error == 0; ++i) {
        if (used + 2 > sizeof(buffer)) {
            offset += file_write(handle, offset, used, buffer, error);
            used = 0;
        }
        u8 b = poem.bytes[i];
        if (b == '\r' || b == '\n') {
            buffer[used++] = '\r';
            buffer[used++] = '\n';
            if (b == '\r' && i + 1 < poem.used && poem.bytes[i + 1] == '\n') ++i;
        } else {
            buffer[used++] = b;
        }
    }
    if (used > 0) file_write(handle, offset, used, buffer, error);
}

// One try to keep the whole poem in place i: its folder, its name, the temporary file written
// through and put in the file's place. On failure file_system_error holds the reason, and a
// file made in this place that never held a poem is taken away again.
static bool poem_file_save_in(poem_file_t* file, u32 i, data_t poem, u32* reason)
{
    i32 error = 0;
    bool fresh = file->places[i].number == 0;
    if (poem_file_make_folder(file, i, &error)) poem_file_choose_name(file, i, &error);

    u8 temporary[sizeof(file->name) + 4];
    u32 temporary_length = 0;
    file_handle_t handle = FILE_INVALID_HANDLE;
    if (error == 0) {
        memcpy(temporary, file->name, file->name_length);
        memcpy(temporary + file->name_length, ".tmp", 4);
        temporary_length = file->name_length + 4;
        handle = file_open(temporary, temporary_length, 1, 1, &error);
    }
    poem_file_write_text(handle, poem, &error);
    file_flush(handle, &error);
    file_close(handle);
    data_t from = {temporary_length, temporary_length, temporary};
    data_t to = {file->name_length, file->name_length, file->name};
    file_replace(from, to, &error);
    if (error == 0) {
        file->places[i].saved = 1;
        return true;
    }
    *reason = file_system_error;
    i32 ignored = 0;
    if (handle != FILE_INVALID_HANDLE) file_delete(from, &ignored);
    if (fresh && file->places[i].number != 0 && !file->places[i].saved) {
        // The empty file that took the name: no poem ever reached it.
        file_delete(to, &ignored);
        file->places[i].number = 0;
    }
    file_system_error = *reason;
    return false;
}

u32 poem_file_save(poem_file_t* file, data_t poem)
{
    // Before poem_file_start there is no name to save under.
    if (file->stamp_length == 0 || poem.used == 0 || poem.used == file->saved_used) return 0;
    file->saved_used = poem.used;

    // The places in order, every time: a place that cannot be written (no folder, read-only,
    // full, offline) gives way to the next, and the first place is back as soon as it works.
    u32 reasons[poem_file_place_max] = {};
    u32 tried = 0;
    for (u32 i = 0; i < file->place_count; ++i) {
        tried = i + 1;
        if (!poem_file_save_in(file, i, poem, &reasons[i])) continue;
        u32 before = file->place;
        file->place = i;
        file->warned = 0;
        file->failed = 0;
        if (i != before && (i != 0 || before < file->place_count)) {
            // The poem's file is in another place from now on: the player must learn where. The
            // one it left (if any) keeps the poem as it was.
            if (i > 0) {
                u8 first[sizeof(file->name)];
                u32 n = poem_file_name_in(file, 0, first, sizeof(first));
                file_system_error = reasons[0];
                poem_file_warn(file, "Could not save the poem to", first, n);
            }
            char line[sizeof(file->name) + 64];
            int n = snprintf(line, sizeof(line), "[WARNING] The poem is saved to %.*s from now on.\n",
                             (int)file->name_length, (const char*)file->name);
            if (n > 0 && (u32)n < sizeof(line)) log_append(line, (u64)n);
            file_error = 0;
            log_flush(DATA_LITERAL("log.txt"));
        }
        return 1;
    }

    // Nowhere: the notice names the place that held the poem, or the first place.
    u32 shown_place = file->place < file->place_count ? file->place : 0;
    file->failed = tried > 0 ? 1 : 0;
    file->failed_place = shown_place;
    file->failed_reason = reasons[shown_place];
    if (!file->warned && tried > 0) {
        file->warned = 1;
        u8 shown[sizeof(file->name)];
        u32 shown_length = poem_file_name_in(file, shown_place, shown, sizeof(shown));
        file_system_error = file->failed_reason;
        poem_file_warn(file, "Could not save the poem to", shown, shown_length);
    }
    return 0;
}

u32 poem_file_notice(const poem_file_t* file, u8* out, u32 capacity)
{
    if (!file->failed || capacity == 0) return 0;
    u8 reason[256];
    u64 reason_length = poem_file_reason(file->failed_reason, reason, sizeof(reason));
    const poem_file_place_t* folder = poem_file_folder(file, file->failed_place);
    char line[1024];
    int n = snprintf(line, sizeof(line), "Could not save the poem to %.*s: %.*s",
                     (int)folder->length, (const char*)folder->path, (int)reason_length,
                     (const char*)reason);
    if (n <= 0) return 0;
    u32 length = (u32)n < sizeof(line) ? (u32)n : (u32)sizeof(line) - 1;
    if (length > capacity) {
        // A cut line ends at a whole character.
        length = capacity;
        while (length > 0 && ((u8)line[length] & 0xC0) == 0x80) --length;
    }
    memcpy(out, line, length);
    return length;
}

u32 poem_file_picture_name(poem_file_t* file, u8* name, u32 capacity, i32* error)
{
    if (*error) return 0;
    // The poem's place first, then the others in order: a picture goes where it can be made.
    u32 first = file->place < file->place_count ? file->place : 0;
    u32 number = file->picture_number;
    for (u32 k = 0; k < file->place_count; ++k) {
        u32 i = k == 0 ? first : (k <= first ? k - 1 : k);
        *error = 0;
        if (!poem_file_make_folder(file, i, error)) continue;
        for (u32 attempt = 0; attempt < 10000 && *error == 0; ++attempt) {
            u32 length = poem_file_format(name, capacity, file, i, " %u.png", number + 1 + attempt);
            if (length == 0) {
                *error = file_error_name;
                return 0;
            }
            file_handle_t handle = file_open(name, length, 1, 0, error);
            if (handle != FILE_INVALID_HANDLE) {
                file_close(handle);
                file->picture_number = number + 1 + attempt;
                return length;
            }
            if (*error == file_error_open && os_error_is_exists(file_system_error)) *error = 0;
        }
        if (*error == 0) return 0;  // 10,000 numbers in a row taken here
    }
    return 0;
}
