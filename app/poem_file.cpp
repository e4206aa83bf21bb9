// The poem kept on disk: one file per game, replaced whole after every change.
#include "app/poem_file.h"
#include "base/file.h"
#include "base/log.h"
#include <stdio.h>
#include <string.h>

// Names are built with snprintf; this keeps a too-long one from being used cut.
static u32 poem_file_format(u8* out, u32 capacity, const char* format, const poem_file_t* file,
                            u32 number)
{
    int n = number > 1 ? snprintf((char*)out, capacity, format, (int)file->folder_length,
                                  (const char*)file->folder, (int)file->stamp_length,
                                  (const char*)file->stamp, number)
                       : snprintf((char*)out, capacity, format, (int)file->folder_length,
                                  (const char*)file->folder, (int)file->stamp_length,
                                  (const char*)file->stamp);
    return (n < 0 || (u32)n >= capacity) ? 0 : (u32)n;
}

void poem_file_start(poem_file_t* file, data_t folder, os_local_time_t t)
{
    memset(file, 0, sizeof(*file));
    u64 n = folder.used < sizeof(file->folder) ? folder.used : sizeof(file->folder);
    memcpy(file->folder, folder.bytes, n);
    file->folder_length = (u32)n;
    int length = snprintf((char*)file->stamp, sizeof(file->stamp), "%04u-%02u-%02u %02u-%02u-%02u",
                          (unsigned)t.year, (unsigned)t.month, (unsigned)t.day, (unsigned)t.hour,
                          (unsigned)t.minute, (unsigned)t.second);
    file->stamp_length = length > 0 ? (u32)length : 0;
}

void poem_file_warn(const char* what, const u8* name, u64 name_length)
{
    u8 reason[256];
    u64 reason_length = os_error_text(file_system_error, reason, sizeof(reason));
    if (reason_length == 0) {
        int n = snprintf((char*)reason, sizeof(reason), "system error %u", (unsigned)file_system_error);
        reason_length = n > 0 ? (u64)n : 0;
    }
    char message[1024];
    int n = snprintf(message, sizeof(message), "[WARNING] %s %.*s: %.*s.\n", what, (int)name_length,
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
}

// Makes the folder and takes the first free name for this game: a new empty file, so a second
// game started in the same second moves on to " (2)".
static void poem_file_choose_name(poem_file_t* file, i32* error)
{
    file_directory_create(file->folder, file->folder_length, error);
    for (u32 number = 1; number < 1000 && *error == 0; ++number) {
        const char* format = number > 1 ? "%.*s/%.*s (%u).txt" : "%.*s/%.*s.txt";
        u32 length = poem_file_format(file->name, sizeof(file->name), format, file, number);
        if (length == 0) {
            *error = file_error_name;
            return;
        }
        file_handle_t handle = file_open(file->name, length, 1, 0, error);
        if (handle != FILE_INVALID_HANDLE) {
            file_close(handle);
            file->name_length = length;
            return;
        }
        if (*error == file_error_open && os_error_is_exists(file_system_error)) *error = 0;
    }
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

u32 poem_file_save(poem_file_t* file, data_t poem)
{
    // Before poem_file_start there is no name to save under.
    if (file->stamp_length == 0 || poem.used == 0 || poem.used == file->saved_used) return 0;
    file->saved_used = poem.used;

    i32 error = 0;
    if (file->name_length == 0) poem_file_choose_name(file, &error);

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
        file->warned = 0;
        return 1;
    }
    u32 reason = file_system_error;
    if (handle != FILE_INVALID_HANDLE) {
        i32 ignored = 0;
        file_delete(from, &ignored);
        file_system_error = reason;
    }
    if (!file->warned) {
        file->warned = 1;
        u8 shown[sizeof(file->name)];
        u32 shown_length = file->name_length;
        if (shown_length == 0) {
            // No name was taken yet: show the one the game would have had.
            shown_length = poem_file_format(shown, sizeof(shown), "%.*s/%.*s.txt", file, 1);
        } else {
            memcpy(shown, file->name, shown_length);
        }
        poem_file_warn("Could not save the poem to", shown, shown_length);
    }
    return 0;
}

u32 poem_file_picture_name(poem_file_t* file, u8* name, u32 capacity, i32* error)
{
    if (*error) return 0;
    file_directory_create(file->folder, file->folder_length, error);
    for (u32 attempt = 0; attempt < 10000 && *error == 0; ++attempt) {
        u32 number = ++file->picture_number;
        int n = snprintf((char*)name, capacity, "%.*s/%.*s %u.png", (int)file->folder_length,
                         (const char*)file->folder, (int)file->stamp_length,
                         (const char*)file->stamp, number);
        if (n < 0 || (u32)n >= capacity) {
            *error = file_error_name;
            return 0;
        }
        file_handle_t handle = file_open(name, (u64)n, 1, 0, error);
        if (handle != FILE_INVALID_HANDLE) {
            file_close(handle);
            return (u32)n;
        }
        if (*error == file_error_open && os_error_is_exists(file_system_error)) *error = 0;
    }
    return 0;
}
