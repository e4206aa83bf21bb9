// The PNG encoder: 8-bit RGB; each row under the filter whose bytes, read as signed, sum
// smallest; one zlib stream of one deflate block with the fixed Huffman codes, whose matches a
// hash chain over the last 32 KiB finds; the stream cut into IDAT chunks of 64 KiB. Its state
// lives in picture_png_t, so it can stop after any row and go on later.
#include "app/picture.h"
#include <string.h>

static const u32 png_window = 32768;  // the farthest a deflate match may reach back
static const u32 png_hash_bits = 15;
static const u32 png_min_match = 3;
static const u32 png_max_match = 258;
// How many earlier places with the same hash are tried for a match: more finds longer ones
// and costs more; a screen of text finds its long matches in the first few.
static const u32 png_chain_limit = 32;
static const u32 png_chunk_data = 65536;

// ---- Tables ---------------------------------------------------------------------------------

struct png_tables_t {
    u32 crc[256];
    u16 literal_code[288];  // the fixed Huffman codes, bit-reversed: deflate sends them
    u8 literal_bits[288];   // first bit first, and the bit writer sends the low bit first
    u8 distance_code[30];
    u8 length_symbol[png_max_match + 1];  // a match length's symbol, less 257
};

static const u16 png_length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const u8 png_length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const u16 png_distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                          33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const u8 png_distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

static u32 png_reverse(u32 code, u32 bits)
{
    u32 reversed = 0;
    for (u32 i = 0; i < bits; ++i) reversed |= ((code >> i) & 1) << (bits - 1 - i);
    return reversed;
}

static png_tables_t png_make_tables(void)
{
    png_tables_t t = {};
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.crc[n] = c;
    }
    for (u32 s = 0; s < 288; ++s) {
        u32 code, bits;
        if (s < 144) code = 0x30 + s, bits = 8;
        else if (s < 256) code = 0x190 + (s - 144), bits = 9;
        else if (s < 280) code = s - 256, bits = 7;
        else code = 0xC0 + (s - 280), bits = 8;
        t.literal_code[s] = (u16)png_reverse(code, bits);
        t.literal_bits[s] = (u8)bits;
    }
    for (u32 d = 0; d < 30; ++d) t.distance_code[d] = (u8)png_reverse(d, 5);
    u32 symbol = 0;
    for (u32 length = png_min_match; length <= png_max_match; ++length) {
        while (symbol + 1 < 29 && png_length_base[symbol + 1] <= length) ++symbol;
        t.length_symbol[length] = (u8)symbol;
    }
    return t;
}

static const png_tables_t& png_tables(void)
{
    static const png_tables_t tables = png_make_tables();
    return tables;
}

static u32 png_crc(u32 crc, const u8* bytes, u64 size)
{
    const png_tables_t& t = png_tables();
    crc = ~crc;
    for (u64 i = 0; i < size; ++i) crc = t.crc[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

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
    png_put32(chunk + 8 + size, png_crc(0, chunk + 4, 4 + (u64)size));
    png_write(png, chunk, 12 + (u64)size);
}

static void png_flush_chunk(picture_png_t* png)
{
    if (png->chunk_used == 0) return;
    png_write_chunk(png, png->chunk, "IDAT", png->chunk_used);
    png->chunk_used = 0;
}

// ---- The deflate stream ---------------------------------------------------------------------

static void png_put_byte(picture_png_t* png, u8 byte)
{
    png->chunk[8 + png->chunk_used++] = byte;
    if (png->chunk_used == png_chunk_data) png_flush_chunk(png);
}

static void png_put_bits(picture_png_t* png, u32 value, u32 count)
{
    png->bits |= (u64)value << png->bit_count;
    png->bit_count += count;
    while (png->bit_count >= 8) {
        png_put_byte(png, (u8)png->bits);
        png->bits >>= 8;
        png->bit_count -= 8;
    }
}

static void png_put_symbol(picture_png_t* png, u32 symbol)
{
    const png_tables_t& t = png_tables();
    png_put_bits(png, t.literal_code[symbol], t.literal_bits[symbol]);
}

static void png_put_match(picture_png_t* png, u32 length, u32 distance)
{
    const png_tables_t& t = png_tables();
    u32 l = t.length_symbol[length];
    png_put_symbol(png, 257 + l);
    png_put_bits(png, length - png_length_base[l], png_length_extra[l]);
    u32 d = 0;
    while (d + 1 < 30 && png_distance_base[d + 1] <= distance) ++d;
    png_put_bits(png, t.distance_code[d], 5);
    png_put_bits(png, distance - png_distance_base[d], png_distance_extra[d]);
}

static u32 png_hash(const u8* p)
{
    u32 v = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16;
    return (v * 2654435761u) >> (32 - png_hash_bits);
}

static void png_insert(picture_png_t* png, u32 position)
{
    u32 h = png_hash(png->filtered + position);
    png->chain[position & (png_window - 1)] = png->head[h];
    png->head[h] = position + 1;
}

// Deflates the filtered bytes up to `end`, all of them when `last`, else those that have a
// whole longest match of bytes after them.
static void png_deflate(picture_png_t* png, bool last)
{
    const u8* data = png->filtered;
    u32 end = png->filtered_used;
    u32 stop = last ? end : (end > png_max_match ? end - png_max_match : 0);
    u32 i = png->deflated;
    while (i < stop) {
        u32 best_length = 0, best_distance = 0;
        if (end - i >= png_min_match) {
            u32 longest = end - i < png_max_match ? end - i : png_max_match;
            u32 candidate = png->head[png_hash(data + i)];
            for (u32 tries = 0; candidate && tries < png_chain_limit; ++tries) {
                u32 c = candidate - 1;
                if (i - c > png_window) break;
                if (data[c + best_length] == data[i + best_length]) {
                    u32 length = 0;
                    while (length < longest && data[c + length] == data[i + length]) ++length;
                    if (length > best_length) {
                        best_length = length;
                        best_distance = i - c;
                        if (length == longest) break;
                    }
                }
                u32 next = png->chain[c & (png_window - 1)];
                if (next >= candidate) break;  // the slot was taken by a newer place
                candidate = next;
            }
        }
        if (best_length >= png_min_match) {
            png_put_match(png, best_length, best_distance);
            for (u32 k = 0; k < best_length; ++k, ++i)
                if (end - i >= png_min_match) png_insert(png, i);
        } else {
            png_put_symbol(png, data[i]);
            if (end - i >= png_min_match) png_insert(png, i);
            ++i;
        }
    }
    png->deflated = i;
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
    u8* out = png->filtered + png->filtered_used;
    out[0] = (u8)best;
    for (u32 i = 0; i < bytes; ++i) {
        u8 a = i >= 3 ? row[i - 3] : 0;
        u8 b = above ? above[i] : 0;
        u8 c = above && i >= 3 ? above[i - 3] : 0;
        out[1 + i] = png_filtered(best, row[i], a, b, c);
    }
    // The zlib stream's checksum is over the bytes the stream carries.
    u32 a = png->adler_a, b = png->adler_b;
    for (u32 i = 0; i <= bytes;) {
        u32 run = bytes + 1 - i < 5552 ? bytes + 1 - i : 5552;  // no overflow before the modulo
        for (u32 k = 0; k < run; ++k, ++i) {
            a += out[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    png->adler_a = a;
    png->adler_b = b;
    png->filtered_used += bytes + 1;
}

// ---- The picture ----------------------------------------------------------------------------

u32 picture_png_begin(picture_png_t* png, data_t name, const u8* rgb, u32 width, u32 height,
                      data_t* scratch, i32* error)
{
    *png = picture_png_t{};
    png->file = FILE_INVALID_HANDLE;
    png->error = error;
    if (*error) return 0;
    u64 filtered_bytes = (u64)height * (1 + (u64)width * 3);
    if (width == 0 || height == 0 || filtered_bytes >= 0xFFFFFFFFull - png_max_match ||
        scratch->reserved < picture_scratch_bytes((u64)width * height)) {
        *error = picture_error_memory;
        return 0;
    }
    scratch->used = 0;
    png->filtered = (u8*)data_alloc(scratch, filtered_bytes, 16);
    png->head = (u32*)data_alloc(scratch, sizeof(u32) << png_hash_bits, 16);
    png->chain = (u32*)data_alloc(scratch, sizeof(u32) * png_window, 16);
    png->chunk = (u8*)data_alloc(scratch, 12 + png_chunk_data, 16);
    if (!png->filtered || !png->head || !png->chain || !png->chunk) {
        *error = picture_error_memory;
        return 0;
    }
    memset(png->head, 0, sizeof(u32) << png_hash_bits);
    png->file = file_open(name.bytes, name.used, 1, 1, error);
    if (png->file == FILE_INVALID_HANDLE) return 0;
    png->rgb = rgb;
    png->width = width;
    png->height = height;
    png->adler_a = 1;

    static const u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png_write(png, signature, sizeof(signature));
    u8 header[12 + 13];
    png_put32(header + 8, width);
    png_put32(header + 12, height);
    header[16] = 8;  // bits a sample
    header[17] = 2;  // RGB
    header[18] = header[19] = header[20] = 0;  // deflate, the five filters, not interlaced
    png_write_chunk(png, header, "IHDR", 13);
    // zlib: deflate with a 32 KiB window, no dictionary; then the one block, final, fixed codes.
    png_put_byte(png, 0x78);
    png_put_byte(png, 0x9C);
    png_put_bits(png, 1, 1);
    png_put_bits(png, 1, 2);
    return 1;
}

u32 picture_png_rows(picture_png_t* png, u32 rows)
{
    if (*png->error || png->file == FILE_INVALID_HANDLE) return 0;
    for (u32 n = 0; n < rows && png->rows_filtered < png->height; ++n) png_filter_row(png, png->rows_filtered++);
    bool last = png->rows_filtered == png->height;
    png_deflate(png, last);
    if (*png->error) return 0;
    return png->height - png->rows_filtered;
}

u32 picture_png_end(picture_png_t* png)
{
    if (png->file == FILE_INVALID_HANDLE) return 0;
    if (*png->error == 0 && png->rows_filtered == png->height && png->deflated == png->filtered_used) {
        png_put_symbol(png, 256);
        if (png->bit_count) png_put_bits(png, 0, 8 - png->bit_count);
        u8 adler[4];
        png_put32(adler, png->adler_b << 16 | png->adler_a);
        for (u8 byte : adler) png_put_byte(png, byte);
        png_flush_chunk(png);
        u8 end[12];
        png_write_chunk(png, end, "IEND", 0);
    } else if (*png->error == 0) {
        *png->error = picture_error_memory;  // ended before its last row: not a picture
    }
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
