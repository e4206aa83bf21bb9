// stb_image_write, compiled once, with its allocations taken from the picture's scratch arena
// (app/picture.h). Frees do nothing; a realloc copies into a new block. Also the frame's rows
// made into the encoder's RGB.
#include "app/picture.h"
#include "base/file.h"
#include <string.h>

// The allocation macros carry no context, so the arena reaches them through this static, set only
// while picture_write_png encodes. Two encodes must not overlap.
static data_t* picture_scratch;
static u32 picture_out_of_memory;

static void* picture_alloc(size_t size)
{
    void* p = data_alloc(picture_scratch, size ? size : 1, 16);
    if (!p) picture_out_of_memory = 1;
    return p;
}

// The old block stays in the arena, so growing a buffer uses room for both copies. On failure the
// old block is left intact.
static void* picture_realloc(void* old, size_t old_size, size_t size)
{
    void* p = picture_alloc(size);
    if (p && old) memcpy(p, old, old_size < size ? old_size : size);
    return p;
}

// These must be defined before the include. The sized realloc is chosen because picture_alloc
// keeps no record of block sizes.
#define STBIW_MALLOC(size) picture_alloc(size)
#define STBIW_REALLOC_SIZED(p, old_size, size) picture_realloc(p, old_size, size)
#define STBIW_FREE(p) ((void)(p))
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

struct picture_sink_t {
    file_handle_t file;
    u64 offset;
    i32* error;
};

// The encoder's callback returns nothing, so a failed write is reported only through the sink's
// error.
static void picture_sink(void* context, void* data, int size)
{
    picture_sink_t* sink = (picture_sink_t*)context;
    if (size <= 0) return;
    sink->offset += file_write(sink->file, sink->offset, (u64)size, data, sink->error);
}

u32 picture_write_png(data_t name, const u8* rgb, u32 width, u32 height, data_t* scratch,
                      i32* error)
{
    if (*error) return 0;
    // Checked before the file is opened, so too small an arena leaves the file untouched.
    if (scratch->reserved < picture_scratch_bytes((u64)width * height)) {
        *error = picture_error_memory;
        return 0;
    }
    scratch->used = 0;
    picture_scratch = scratch;
    picture_out_of_memory = 0;
    file_handle_t file = file_open(name.bytes, name.used, 1, 1, error);
    if (file == FILE_INVALID_HANDLE) return 0;
    picture_sink_t sink = {file, 0, error};
    int ok = stbi_write_png_to_func(picture_sink, &sink, (int)width, (int)height, 3, rgb,
                                    (int)(width * 3));
    file_close(file);
    picture_scratch = nullptr;
    // An error from the file is kept; only otherwise does a failed encode count as lack of memory.
    if (*error == 0 && (!ok || picture_out_of_memory)) *error = picture_error_memory;
    return *error == 0 ? 1 : 0;
}

// Pitch is in bytes and may exceed width * 4, while the output rows are packed. Alpha is dropped:
// pixel 2 reads bytes 8 to 10 and writes 6 to 8.
void picture_rgb_from_rgba(const u8* rgba, u64 pitch, u32 width, u32 height, const u8 encode[256],
                           u8* rgb)
{
    for (u32 y = 0; y < height; ++y) {
        const u8* row = rgba + (u64)y * pitch;
        u8* out = rgb + (u64)y * width * 3;
        for (u32 x = 0; x < width; ++x) {
            out[3 * x + 0] = encode[row[4 * x + 0]];
            out[3 * x + 1] = encode[row[4 * x + 1]];
            out[3 * x + 2] = encode[row[4 * x + 2]];
        }
    }
}
