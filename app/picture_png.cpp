// The PNG encoder: 8-bit RGB; each row under the filter whose bytes, read as signed, sum
// smallest; the filtered rows deflated by zlib (level 6) into one zlib stream, cut into IDAT
// chunks of 64 KiB. zlib is fed one step's rows at a time and never flushed before the end, so
// its output, and with it the file, is the same however the rows are split into steps; its
// state lives in picture_png_t, so the encoder can stop after any row and go on later.
#include "app/picture.h"
#include <string.h>
#include <zlib.h>

static const u32 png_chunk_data = 65536;
// zlib's default: within a few per cent of level 9's size on screens of text, at about half
// its work.
static const int png_level = 6;

static void png_put32(u8* out, u32 value)
{
    out[0] = (u8)(value >> 24);
    out[1] = (u8)(value >> 16);
    out[2] = (u8)(value >> 8);
    out[3] = (u8)value;
}

// ---- The file -------------------------------------------------------------------------------

static void png_write(picture_png_t* png, const void* bytes, u64 size)
{
    if (*png->error) return;
    png->offset += file_write(png->file, png->offset, size, bytes, png->error);
}

// `chunk` holds 8 bytes of room, then `size` bytes of data, then 4 of room: length, type and
// CRC are filled in and the whole chunk written at once.
static void png_write_chunk(picture_png_t* png, u8* chunk, const char type[4], u32 size)
{
    png_put32(chunk, size);
    memcpy(chunk + 4, type, 4);
    png_put32(chunk + 8 + size, (u32)crc32(0, chunk + 4, 4 + size));
    png_write(png, chunk, 12 + (u64)size);
}

// ---- The deflate stream ---------------------------------------------------------------------

// zlib's memory comes from the picture's scratch, which is emptied whole with the picture.
static voidpf png_zalloc(voidpf opaque, uInt items, uInt size)
{
    return data_alloc((data_t*)opaque, (u64)items * size, 16);
}

static void png_zfree(voidpf opaque, voidpf address) {}

// Deflates what the stream holds as input (`finish`: and ends the stream), writing each full
// IDAT chunk as it fills; with `finish` the last, partial one too.
static void png_deflate(picture_png_t* png, bool finish)
{
    z_stream* z = png->stream;
    for (;;) {
        if (z->avail_out == 0) {
            png_write_chunk(png, png->chunk, "IDAT", png_chunk_data);
            z->next_out = png->chunk + 8;
            z->avail_out = png_chunk_data;
        }
        if (*png->error) return;
        int result = deflate(z, finish ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            u32 used = png_chunk_data - z->avail_out;
            if (used) png_write_chunk(png, png->chunk, "IDAT", used);
            png->finished = 1;
            return;
        }
        // Z_BUF_ERROR: no progress was possible, which before the end means all the input is
        // in zlib's window; anything else is a stream zlib calls broken (never seen).
        bool stuck = result == Z_BUF_ERROR && z->avail_out != 0;
        if ((result != Z_OK && result != Z_BUF_ERROR) || (stuck && (finish || z->avail_in != 0))) {
            *png->error = picture_error_memory;
            return;
        }
        if (!finish && z->avail_in == 0 && z->avail_out != 0) return;
    }
}

// ---- Rows -----------------------------------------------------------------------------------

static u8 png_paeth(u8 a, u8 b, u8 c)
{
    int p = (int)a + b - c;
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// The five filters' byte at x: left `a`, above `b`, above-left `c`.
static u8 png_filtered(u32 filter, u8 x, u8 a, u8 b, u8 c)
{
    switch (filter) {
    case 1: return (u8)(x - a);
    case 2: return (u8)(x - b);
    case 3: return (u8)(x - ((a + b) >> 1));
    case 4: return (u8)(x - png_paeth(a, b, c));
    default: return x;
    }
}

static u32 png_magnitude(u8 byte) { return byte < 128 ? byte : 256u - byte; }

// Row `y` filtered into png->row: its filter byte, then its bytes.
static void png_filter_row(picture_png_t* png, u32 y)
{
    u32 bytes = png->width * 3;
    const u8* row = png->rgb + (u64)y * bytes;
    const u8* above = y ? row - bytes : nullptr;
    u32 sums[5] = {};
    for (u32 i = 0; i < bytes; ++i) {
        u8 a = i >= 3 ? row[i - 3] : 0;
        u8 b = above ? above[i] : 0;
        u8 c = above && i >= 3 ? above[i - 3] : 0;
        for (u32 f = 0; f < 5; ++f) sums[f] += png_magnitude(png_filtered(f, row[i], a, b, c));
    }
    u32 best = 0;
    for (u32 f = 1; f < 5; ++f)
        if (sums[f] < sums[best]) best = f;
    u8* out = png->row;
    out[0] = (u8)best;
    for (u32 i = 0; i < bytes; ++i) {
        u8 a = i >= 3 ? row[i - 3] : 0;
        u8 b = above ? above[i] : 0;
        u8 c = above && i >= 3 ? above[i - 3] : 0;
        out[1 + i] = png_filtered(best, row[i], a, b, c);
    }
}

// ---- The picture ----------------------------------------------------------------------------

u32 picture_png_begin(picture_png_t* png, data_t name, const u8* rgb, u32 width, u32 height,
                      data_t* scratch, i32* error)
{
    *png = picture_png_t{};
    png->file = FILE_INVALID_HANDLE;
    png->error = error;
    if (*error) return 0;
    // A row's filtered bytes go to zlib as one piece, whose size zlib counts in 32 bits.
    if (width == 0 || height == 0 || (u64)width * 3 + 1 > 0x7FFFFFFFull ||
        scratch->reserved < picture_scratch_bytes((u64)width * height)) {
        *error = picture_error_memory;
        return 0;
    }
    scratch->used = 0;
    png->row = (u8*)data_alloc(scratch, (u64)width * 3 + 1, 16);
    png->chunk = (u8*)data_alloc(scratch, 12 + png_chunk_data, 16);
    png->stream = (z_stream*)data_alloc(scratch, sizeof(z_stream), 16);
    if (!png->row || !png->chunk || !png->stream) {
        *error = picture_error_memory;
        return 0;
    }
    z_stream* z = png->stream;
    memset(z, 0, sizeof(*z));
    z->zalloc = png_zalloc;
    z->zfree = png_zfree;
    z->opaque = scratch;
    // A 32 KiB window and zlib's default memory level: about 260 KiB of tables and buffers.
    if (deflateInit2(z, png_level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        png->stream = nullptr;
        *error = picture_error_memory;
        return 0;
    }
    z->next_out = png->chunk + 8;
    z->avail_out = png_chunk_data;
    png->file = file_open(name.bytes, name.used, 1, 1, error);
    if (png->file == FILE_INVALID_HANDLE) {
        deflateEnd(z);
        png->stream = nullptr;
        return 0;
    }
    png->rgb = rgb;
    png->width = width;
    png->height = height;

    static const u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png_write(png, signature, sizeof(signature));
    u8 header[12 + 13];
    png_put32(header + 8, width);
    png_put32(header + 12, height);
    header[16] = 8;  // bits a sample
    header[17] = 2;  // RGB
    header[18] = header[19] = header[20] = 0;  // deflate, the five filters, not interlaced
    png_write_chunk(png, header, "IHDR", 13);
    return 1;
}

u32 picture_png_rows(picture_png_t* png, u32 rows)
{
    if (*png->error || png->file == FILE_INVALID_HANDLE) return 0;
    for (u32 n = 0; n < rows && png->rows_filtered < png->height && *png->error == 0; ++n) {
        png_filter_row(png, png->rows_filtered++);
        png->stream->next_in = png->row;
        png->stream->avail_in = png->width * 3 + 1;
        png_deflate(png, false);
    }
    if (*png->error) return 0;
    return png->height - png->rows_filtered;
}

u32 picture_png_end(picture_png_t* png)
{
    if (png->file == FILE_INVALID_HANDLE) return 0;
    if (*png->error == 0 && png->rows_filtered == png->height) {
        png_deflate(png, true);
        u8 end[12];
        if (png->finished) png_write_chunk(png, end, "IEND", 0);
    } else if (*png->error == 0) {
        *png->error = picture_error_memory;  // ended before its last row: not a picture
    }
    deflateEnd(png->stream);
    png->stream = nullptr;
    file_close(png->file);
    png->file = FILE_INVALID_HANDLE;
    return *png->error == 0 ? 1 : 0;
}

u32 picture_write_png(data_t name, const u8* rgb, u32 width, u32 height, data_t* scratch,
                      i32* error)
{
    picture_png_t png;
    if (!picture_png_begin(&png, name, rgb, width, height, scratch, error)) return 0;
    while (picture_png_rows(&png, 64)) {
    }
    return picture_png_end(&png);
}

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
