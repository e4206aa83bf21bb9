// Pictures of the screen as PNG files, written by our own encoder (app/picture_png.cpp): it
// works a few rows at a time, so that the thread writing a picture beside the running game can
// rest between them.
#pragma once
#include "base/data.h"
#include "base/file.h"

// Scratch bytes that the encoder needs for a picture of `pixels` pixels: the filtered rows
// (at most 4 bytes a pixel with each row's filter byte), the match finder's tables and the
// output chunk.
inline u64 picture_scratch_bytes(u64 pixels) { return pixels * 4 + 1048576ull; }

enum : i32 { picture_error_memory = 100 };

// One picture on its way into its file. Fields are the encoder's own.
struct picture_png_t {
    file_handle_t file;
    u64 offset;  // bytes written to the file
    i32* error;
    const u8* rgb;
    u32 width, height;
    u32 rows_filtered;
    u8* filtered;         // each row's filter byte and filtered bytes, the deflate input
    u32 filtered_used;
    u32 deflated;         // how much of `filtered` is in the stream
    u32* head;            // per hash: the newest position with it, plus 1 (0: none)
    u32* chain;           // per position in the window: the previous one with its hash, plus 1
    u8* chunk;            // an IDAT chunk being filled: length, type, data, CRC
    u32 chunk_used;
    u64 bits;             // bits not yet a whole byte, the first in the low bits
    u32 bit_count;
    u32 adler_a, adler_b;
};

// Starts `png`: `rgb` (3 bytes a pixel, the top row first, width x height) to the file `name`
// (created or emptied). `scratch` is emptied first and must hold
// picture_scratch_bytes(width * height). Returns 1 when started; then picture_png_end must
// follow. On failure 0 with *error set: the file codes of base/file.h, or picture_error_memory
// when the scratch was too small (no file is made then).
u32 picture_png_begin(picture_png_t* png, data_t name, const u8* rgb, u32 width, u32 height,
                      data_t* scratch, i32* error);
// Encodes up to `rows` more rows. Returns the rows still to come (0 when all are in, or after a
// failure).
u32 picture_png_rows(picture_png_t* png, u32 rows);
// Ends the stream and closes the file (whatever happened before). Returns 1 when the whole
// picture is in the file, 0 with *error set otherwise.
u32 picture_png_end(picture_png_t* png);

// The whole picture at once: begin, every row, end.
u32 picture_write_png(data_t name, const u8* rgb, u32 width, u32 height, data_t* scratch,
                      i32* error);

// The rows of a frame read back (4 bytes per pixel, `pitch` bytes apart) as `rgb`: red, green
// and blue of each pixel, each through `encode` (the stored byte to the byte the screen shows).
void picture_rgb_from_rgba(const u8* rgba, u64 pitch, u32 width, u32 height, const u8 encode[256],
                           u8* rgb);
