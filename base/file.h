// Files, start-up paths and UTF-8 / UTF-16 conversion.
//
// Error codes (the caller's, passed by pointer; 0 = success; first failure wins; an operation
// does nothing and returns its neutral value when the code is already non-zero):
//   files: 1 open failed, 3 invalid handle, 4 seek failed, 7 read failed, 8 write failed,
//          13 read returned 0 bytes early, 14 size query failed, 15 no memory, 17 name conversion
//   conversions: 3 output buffer too small (bad input never fails: it becomes U+FFFD)
#pragma once
#include "base/data.h"

typedef void* file_handle_t;  // a Win32 HANDLE on Windows
#define FILE_INVALID_HANDLE ((file_handle_t)(intptr_t)-1)

enum : i32 {
    file_error_open = 1,
    file_error_invalid_handle = 3,
    file_error_seek = 4,
    file_error_read = 7,
    file_error_write = 8,
    file_error_read_zero = 13,
    file_error_size = 14,
    file_error_no_memory = 15,
    file_error_name = 17,
    file_error_directory = 18,  // a folder could not be made
    file_error_replace = 19,    // a file could not replace another
    file_error_flush = 20,      // a file's data could not be written through to the disk
    file_error_delete = 21,     // a file could not be removed
};
enum : i32 { utf_error_destination_full = 3 };

// The program-wide codes the program passes. The text conversion code is per thread: file
// names are converted through it, and the picture writer (app/keep.h) opens files on a thread
// of its own.
extern i32 file_error;
extern thread_local i32 text_conversion_error;

// name: UTF-8 without NUL bytes, converted to UTF-16 into 1024 units that must hold it with a
// terminating zero (else 17; the program-wide text_conversion_error is reset and used as
// scratch for this).
// write 0: read access, shared for reading, the file must exist.
// write 1: exclusive write access; replace 1 creates or empties, replace 0 needs a new file.
// Directories cannot be opened. FILE_INVALID_HANDLE and code 1 when the system refuses.
file_handle_t file_open(const u8* name, u64 name_length, u8 write, u32 replace, i32* error);
// Closes a handle from file_open; FILE_INVALID_HANDLE is ignored.
void file_close(file_handle_t file);
// The whole file in its own memory request: {size + extra, size, bytes}; {0, 0, null} on
// failure (1 or 17 open, 14 size, 15 no memory, or file_read's codes), with any memory given
// back and the file closed. The extra bytes after the content are zero. An empty file with
// extra 0 gives {0, 0, null} and no code. The caller owns the memory (never released).
data_t file_read_all(data_t name, u64 extra, i32* error);
// The whole file as read-only bytes {size, size, bytes}: mapped where the system can map it (no
// copy; pages are read from the system's file cache as they are first touched), else read as
// file_read_all(name, 0) reads it; also read when the size changed while it was being mapped.
// Codes and results as file_read_all with extra 0 (an empty file: {0, 0, null}, no code).
// Never write through it. os_memory_release gives either kind back; the program keeps them.
data_t file_map_all(data_t name, i32* error);
// Move `size` bytes at `offset` from the start of the file, in as few system calls as their
// 4294967295-byte limit allows. Return the bytes moved; fewer than `size` only with a code:
// 3 invalid handle, 4 seek failed, 7 (write: 8) a call failed, 13 a read hit the end.
// A write call that reports success with 0 bytes also ends with 8. A failed write leaves
// what was written before it in the file.
u64 file_read(file_handle_t file, u64 offset, u64 size, void* destination, i32* error);
u64 file_write(file_handle_t file, u64 offset, u64 size, const void* source, i32* error);

// The system's own error code of the last file operation here that failed (GetLastError,
// errno), for messages that name the cause; 0 before any failure. Each thread has its own: the
// picture writer's thread (app/keep.h) fails and reads its reasons apart from the game's.
extern thread_local u32 file_system_error;

// Files the program keeps. Names as for file_open (17 when a name does not convert).
// Makes a folder unless it exists (18 when it cannot, or when a file holds its name).
void file_directory_create(const u8* name, u64 name_length, i32* error);
// Replaces the file `to` with the file `from` in one step, so that `to` holds the old or the
// new content and never a mix, and the move is on the disk when it returns (19).
void file_replace(data_t from, data_t to, i32* error);
// Removes a file (21; a missing file too).
void file_delete(data_t name, i32* error);
// Writes the file's data through to the disk (20; 3 for an invalid handle).
void file_flush(file_handle_t file, i32* error);

// With a null destination they only count (the output size). Every bad unit or byte becomes
// one U+FFFD and is no failure; only a full destination stops them, with code 3 and the
// output so far (a sequence is written whole or not at all). No terminating zero is written.
// utf16_to_utf8: lone or reversed surrogates become U+FFFD, one unit each.
u64 utf16_to_utf8(const u16* source, u64 units, u8* destination, u64 capacity, i32* error);
// utf8_to_utf16: overlong forms, surrogates, values above U+10FFFF, bad lead bytes and cut
// sequences become U+FFFD, one byte at a time. Returns UTF-16 units; capacity is in bytes.
u64 utf8_to_utf16(const u8* source, u64 length, u16* destination, u64 capacity_bytes, i32* error);
// Decodes one sequence at p without advancing: the code point and the sequence length. On
// failure the code point is 0xFFFFFFFF and *error holds 1 (p at end, length 0), 2 (cut off),
// 6 (bad lead byte, length 0) or 7 (bad continuation byte).
void utf8_decode_code_point(const u8* p, const u8* end, u32* code_point, u8* length, i32* error);
// UTF-8 of a code point into out[0..3]; returns 1..4, or 0 (nothing written) for surrogates and
// values above U+10FFFF.
u8 utf8_encode_code_point(u32 code_point, u8* out);

// Start-up paths: the arguments as given, and the executable's directory and name and the
// working directory in UTF-8. startup_paths records argc unchanged and the first 128
// arguments as views {length + 1, length, argv[i]} (bytes left where they are); the
// executable path (cut to 1024 UTF-16 units) goes into a 2048-byte buffer and the working
// directory into a 4096-byte one, both through text_conversion_error (not reset: when the path
// does not fit, the code stays 3 and the working directory stays empty). The directory ends
// with its last '/' or '\'; without one it is empty and the name is the whole path. A working
// directory longer than 1023 units is recorded as empty.
extern u32 argument_count;
extern data_t arguments[128];
extern data_t executable_directory;
extern data_t executable_name;
extern data_t working_directory;
void startup_paths(int argc, char** argv);
