// Pictures of the screen as PNG files: our own row filters and PNG framing around zlib's
// deflate (app/picture_png.cpp). It works a few rows at a time, so that the thread writing a
// picture beside the running game can rest between them.
#pragma once
#include "base/data.h"
#include "base/file.h"

// Scratch bytes that the encoder needs for a picture of `pixels` pixels: one filtered row (at
// most 3 bytes a pixel and its filter byte), zlib's tables and buffers (about 260 KiB) and the
// output chunk.
inline u64 picture_scratch_bytes(u64 pixels) { return pixels * 3 + 1048576ull; }

enum : i32 { picture_error_memory = 100 };

struct z_stream_s;

// One picture on its way into its file. Fields are the encoder's own.
struct picture_png_t {
    file_handle_t file;
    u64 offset;  // bytes written to the file
    i32* error;
    const u8* rgb;
    u32 width, height;
    u32 rows_filtered;
    u32 finished;         // the stream's end is in the file
    u8* row;              // one row's filter byte and filtered bytes, zlib's input
    u8* chunk;            // an IDAT chunk being filled: length, type, data, CRC
    z_stream_s* stream;   // zlib's deflate stream, its memory in the scratch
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
