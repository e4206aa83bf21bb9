// Files, start-up paths and UTF-8 / UTF-16 conversion. The system calls themselves are in the
// OS file (base/os.h); everything here is the same on every platform, error codes included.
#include "base/file.h"
#include "base/os.h"
#include <string.h>

i32 file_error;
thread_local i32 text_conversion_error;

u32 argument_count;
data_t arguments[128];
data_t executable_directory;
data_t executable_name;
data_t working_directory;

static u8 executable_path_bytes[2048];
static u8 working_directory_bytes[4096];

// One call moves at most this many bytes (the width of the system's count).
static const u64 file_chunk_max = 4294967295ull;
static const u64 file_name_units = 1024;

// ---------------------------------------------------------------------------------------------
// Conversions

u8 utf8_encode_code_point(u32 c, u8* out)
{
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    if (c <= 0x7F) {
        out[0] = (u8)c;
        return 1;
    }
    if (c <= 0x7FF) {
        out[0] = (u8)(0xC0 | (c >> 6));
        out[1] = (u8)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c <= 0xFFFF) {
        out[0] = (u8)(0xE0 | (c >> 12));
        out[1] = (u8)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (u8)(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = (u8)(0xF0 | (c >> 18));
    out[1] = (u8)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (u8)(0x80 | ((c >> 6) & 0x3F));
    out[3] = (u8)(0x80 | (c & 0x3F));
    return 4;
}

u64 utf16_to_utf8(const u16* source, u64 units, u8* destination, u64 capacity, i32* error)
{
    if (*error) return 0;
    u64 written = 0;
    u64 i = 0;
    while (i < units) {
        u32 c = source[i];
        u64 consumed = 1;
        if (c >= 0xD800 && c <= 0xDFFF) {
            u32 low = i + 1 < units ? source[i + 1] : 0;
            if (c <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10 | (low - 0xDC00));
                consumed = 2;
            } else {
                c = 0xFFFD;
            }
        }
        u8 encoded[4];
        u64 n = utf8_encode_code_point(c, encoded);  // c is a scalar value here: n is 1..4
        if (destination) {
            if (n > capacity - written) {
                *error = utf_error_destination_full;
                return written;
            }
            for (u64 k = 0; k < n; ++k) destination[written + k] = encoded[k];
        }
        written += n;
        i += consumed;
    }
    return written;
}

void utf8_decode_code_point(const u8* p, const u8* end, u32* code_point, u8* length, i32* error)
{
    *code_point = 0xFFFFFFFF;
    *length = 0;
    if (*error) return;
    if (p >= end) {
        *error = 1;
        return;
    }
    u8 lead = p[0];
    u8 n;
    u32 c;
    u8 low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead <= 0x7F) {
        n = 1;
        c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        *error = 6;
        return;
    }
    *length = n;
    if ((u64)(end - p) < n) {
        *error = 2;
        return;
    }
    for (u8 k = 1; k < n; ++k) {
        u8 b = p[k];
        if (b < low || b > high) {
            *error = 7;
            return;
        }
        low = 0x80;
        high = 0xBF;
        c = c << 6 | (b & 0x3F);
    }
    *code_point = c;
}

u64 utf8_to_utf16(const u8* source, u64 length, u16* destination, u64 capacity_bytes, i32* error)
{
    if (*error) return 0;
    const u8* p = source;
    const u8* end = source + length;
    u64 written = 0;
    u64 capacity_units = capacity_bytes / 2;
    while (p < end) {
        u32 c;
        u8 n;
        i32 status = 0;  // bad input is no failure: it becomes U+FFFD
        utf8_decode_code_point(p, end, &c, &n, &status);
        if (status) {
            c = 0xFFFD;
            n = 1;
        }
        u16 units[2];
        u64 count;
        if (c <= 0xFFFF) {
            units[0] = (u16)c;
            count = 1;
        } else {
            units[0] = (u16)(((c - 0x10000) >> 10) + 0xD800);
            units[1] = (u16)(((c - 0x10000) & 0x3FF) + 0xDC00);
            count = 2;
        }
        if (destination) {
            if (count > capacity_units - written) {
                *error = utf_error_destination_full;
                return written;
            }
            for (u64 k = 0; k < count; ++k) destination[written + k] = units[k];
        }
        written += count;
        p += n;
    }
    return written;
}

// ---------------------------------------------------------------------------------------------
// Files

thread_local u32 file_system_error;

// The name in UTF-16 with its terminating zero, in file_name_units units; false (17) when it
// does not convert or fit. The conversion code is shared scratch here: reset, then read back.
static bool file_wide_name(const u8* name, u64 name_length, u16* wide, i32* error)
{
    // A NUL inside the name would end it early for the system: another file than asked for.
    if (name_length && memchr(name, 0, name_length)) {
        *error = file_error_name;
        return false;
    }
    text_conversion_error = 0;
    u64 units = utf8_to_utf16(name, name_length, wide, file_name_units * 2, &text_conversion_error);
    if (text_conversion_error || units >= file_name_units) {
        *error = file_error_name;
        return false;
    }
    wide[units] = 0;
    return true;
}

// Stores a failure code together with the system's reason.
static void file_fail(i32 code, i32* error)
{
    file_system_error = os_error_last();
    *error = code;
}

file_handle_t file_open(const u8* name, u64 name_length, u8 write, u32 replace, i32* error)
{
    if (*error) return FILE_INVALID_HANDLE;
    u16 wide[file_name_units];
    if (!file_wide_name(name, name_length, wide, error)) return FILE_INVALID_HANDLE;
    file_handle_t file = os_file_open(wide, write, replace);
    if (file == FILE_INVALID_HANDLE) file_fail(file_error_open, error);
    return file;
}

void file_directory_create(const u8* name, u64 name_length, i32* error)
{
    if (*error) return;
    u16 wide[file_name_units];
    if (!file_wide_name(name, name_length, wide, error)) return;
    if (!os_directory_create(wide)) file_fail(file_error_directory, error);
}

void file_replace(data_t from, data_t to, i32* error)
{
    if (*error) return;
    u16 wide_from[file_name_units];
    u16 wide_to[file_name_units];
    if (!file_wide_name(from.bytes, from.used, wide_from, error)) return;
    if (!file_wide_name(to.bytes, to.used, wide_to, error)) return;
    if (!os_file_replace(wide_from, wide_to)) file_fail(file_error_replace, error);
}

void file_delete(data_t name, i32* error)
{
    if (*error) return;
    u16 wide[file_name_units];
    if (!file_wide_name(name.bytes, name.used, wide, error)) return;
    if (!os_file_delete(wide)) file_fail(file_error_delete, error);
}

void file_flush(file_handle_t file, i32* error)
{
    if (*error) return;
    if (file == FILE_INVALID_HANDLE) {
        *error = file_error_invalid_handle;
        return;
    }
    if (!os_file_flush(file)) file_fail(file_error_flush, error);
}

void file_close(file_handle_t file)
{
    if (file != FILE_INVALID_HANDLE) os_file_close(file);
}

// The whole of an open file into its own block of size + extra bytes.
static data_t file_read_open(file_handle_t file, u64 extra, i32* error)
{
    data_t result = {0, 0, nullptr};
    u64 size = 0;
    if (!os_file_size(file, &size)) {
        *error = file_error_size;
    } else if (size > UINT64_MAX - extra) {
        // The sum would wrap to a buffer smaller than the file.
        *error = file_error_no_memory;
    } else {
        u64 total = size + extra;
        u8* bytes = (u8*)os_memory_reserve_commit(total);
        if (!bytes) {
            if (total > 0) *error = file_error_no_memory;
        } else if (file_read(file, 0, size, bytes, error) < size) {
            os_memory_release(bytes, total);
        } else {
            result = data_t{total, size, bytes};
        }
    }
    return result;
}

data_t file_read_all(data_t name, u64 extra, i32* error)
{
    data_t result = {0, 0, nullptr};
    if (*error) return result;
    file_handle_t file = file_open(name.bytes, name.used, 0, 0, error);
    if (file == FILE_INVALID_HANDLE) return result;
    result = file_read_open(file, extra, error);
    file_close(file);
    return result;
}

data_t file_map_all(data_t name, i32* error)
{
    data_t result = {0, 0, nullptr};
    if (*error) return result;
    file_handle_t file = file_open(name.bytes, name.used, 0, 0, error);
    if (file == FILE_INVALID_HANDLE) return result;
    u64 size = 0, mapped_size = 0;
    if (!os_file_size(file, &size)) {
        *error = file_error_size;
    } else {
        const void* view = os_file_map(file, size);
        // Sized again once mapped: a file that changed meanwhile may be shorter than the view.
        if (view && os_file_size(file, &mapped_size) && mapped_size == size) {
            result = data_t{size, size, (u8*)view};
        } else {
            if (view) os_memory_release((void*)view, size);
            result = file_read_open(file, 0, error);
        }
    }
    file_close(file);
    return result;
}

// Reads or writes in calls of at most file_chunk_max bytes until size is reached. A call that
// succeeds without moving a byte would be repeated forever: for a read the file ended early
// (13), for a write it counts as a failed write (8).
static u64 file_transfer(file_handle_t file, u64 offset, u64 size, u8* bytes, bool write,
                         i32* error)
{
    if (*error) return 0;
    if (file == FILE_INVALID_HANDLE) {
        *error = file_error_invalid_handle;
        return 0;
    }
    if (!os_file_seek(file, offset)) {
        *error = file_error_seek;
        return 0;
    }
    u64 total = 0;
    while (total < size) {
        u64 rest = size - total;
        u32 ask = (u32)(rest < file_chunk_max ? rest : file_chunk_max);
        u32 done = 0;
        bool ok = write ? os_file_write(file, bytes + total, ask, &done)
                        : os_file_read(file, bytes + total, ask, &done);
        if (!ok) {
            file_fail(write ? file_error_write : file_error_read, error);
            return total;
        }
        if (done == 0) {
            *error = write ? file_error_write : file_error_read_zero;
            return total;
        }
        total += done;
    }
    return total;
}

u64 file_read(file_handle_t file, u64 offset, u64 size, void* destination, i32* error)
{
    return file_transfer(file, offset, size, (u8*)destination, false, error);
}

u64 file_write(file_handle_t file, u64 offset, u64 size, const void* source, i32* error)
{
    return file_transfer(file, offset, size, (u8*)source, true, error);
}

// ---------------------------------------------------------------------------------------------
// Start-up paths

void startup_paths(int argc, char** argv)
{
    argument_count = (u32)argc;
    u32 recorded = argc < 0 ? 0 : (argc < 128 ? (u32)argc : 128);
    for (u32 i = 0; i < recorded; ++i) arguments[i] = data_from_cstr(argv[i]);

    u16 wide[1024];
    u32 units = os_module_path(wide, 1024);
    u64 path_length = utf16_to_utf8(wide, units, executable_path_bytes,
                                    sizeof(executable_path_bytes), &text_conversion_error);

    // An over-long working directory is recorded as an empty one.
    units = os_current_directory(wide, 1024);
    u64 directory_length = utf16_to_utf8(wide, units, working_directory_bytes,
                                         sizeof(working_directory_bytes), &text_conversion_error);
    working_directory = data_t{directory_length, directory_length, working_directory_bytes};

    u64 split = 0;  // bytes of the directory, separator included
    for (u64 i = path_length; i > 0; --i) {
        u8 b = executable_path_bytes[i - 1];
        if (b == '/' || b == '\\') {
            split = i;
            break;
        }
    }
    executable_directory = data_t{split, split, executable_path_bytes};
    u64 name_length = path_length - split;
    executable_name = data_t{name_length, name_length, executable_path_bytes + split};
}
