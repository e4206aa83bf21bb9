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
};
enum : i32 { utf_error_destination_full = 3 };

// The program-wide codes the program passes.
extern i32 file_error;
extern i32 text_conversion_error;

// name: UTF-8. write 0: read access, shared for reading, the file must exist.
// write 1: exclusive write access; replace 1 creates or empties, replace 0 needs a new file.
file_handle_t file_open(const u8* name, u64 name_length, u8 write, u32 replace, i32* error);
void file_close(file_handle_t file);
// The whole file in its own memory request: {size + extra, size, bytes}; {0, 0, null} on
// failure. The extra bytes after the content are zero. The caller owns the memory.
data_t file_read_all(data_t name, u64 extra, i32* error);
u64 file_read(file_handle_t file, u64 offset, u64 size, void* destination, i32* error);
u64 file_write(file_handle_t file, u64 offset, u64 size, const void* source, i32* error);

// With a null destination they only count. Every bad unit or byte becomes one U+FFFD.
u64 utf16_to_utf8(const u16* source, u64 units, u8* destination, u64 capacity, i32* error);
u64 utf8_to_utf16(const u8* source, u64 length, u16* destination, u64 capacity_bytes, i32* error);
// Decodes one sequence at p without advancing: code point 0xFFFFFFFF and a status in *error
// (1 at end, 2 cut off, 6 bad lead byte, 7 bad continuation) when it fails.
void utf8_decode_code_point(const u8* p, const u8* end, u32* code_point, u8* length, i32* error);

// Start-up paths: the arguments as given, and the executable's directory and name and the
// working directory in UTF-8.
extern u32 argument_count;
extern data_t arguments[128];
extern data_t executable_directory;
extern data_t executable_name;
extern data_t working_directory;
void startup_paths(int argc, char** argv);
