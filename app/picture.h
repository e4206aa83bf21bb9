// Pictures of the screen as PNG files (stb_image_write, compiled in app/stb_image_write.cpp).
#pragma once
#include "base/data.h"

// Scratch bytes that picture_write_png needs for a picture of `pixels` pixels: the PNG filter
// rows, the compressor's tables and its growing output (stb_image_write allocates freely; here
// every allocation comes from the scratch arena and nothing is freed until the next picture).
inline u64 picture_scratch_bytes(u64 pixels) { return pixels * 3 * 8 + 16 * 1048576ull; }

// Writes `rgb` (3 bytes per pixel, the top row first, width x height) as an 8-bit RGB PNG to
// the file `name` (created or emptied). `scratch` is emptied first and must hold
// picture_scratch_bytes(width * height). Returns 1 on success; on failure 0 with *error set:
// the file codes of base/file.h, or picture_error_memory when the scratch was too small.
enum : i32 { picture_error_memory = 100 };
u32 picture_write_png(data_t name, const u8* rgb, u32 width, u32 height, data_t* scratch,
                      i32* error);

// The rows of a frame read back (4 bytes per pixel, `pitch` bytes apart) as `rgb`: red, green
// and blue of each pixel, each through `encode` (the stored byte to the byte the screen shows).
void picture_rgb_from_rgba(const u8* rgba, u64 pitch, u32 width, u32 height, const u8 encode[256],
                           u8* rgb);
