// Fuzz targets for the text code. Two inputs:
//   text: arbitrary bytes to gl_utf8_decode (at every position), gl_text_measure and
//         gl_text_geometry (both fonts, both layouts) in exact heap buffers with the room the
//         caller must give, 4 vertices and 5 indices per byte;
//   font: patches to a copy of the proportional stand-in font (exact heap copy, so any read
//         past its end is caught), then gl_font_add, the tables and the bake in an exact 1 MiB
//         heap block. The file must either be refused (33) or baked, never read past its end.
// Built as libFuzzer targets with clang (QUEN_FUZZ=ON, defines QUEN_LIBFUZZER_TEXT or
// QUEN_LIBFUZZER_FONT), otherwise as a randomized test with a fixed seed.
#include "text_fixture.h"
#include "base/file.h"
#include "gl/text_geometry.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if !defined(QUEN_LIBFUZZER_TEXT) && !defined(QUEN_LIBFUZZER_FONT)
#include <gtest/gtest.h>
#include <random>
#define FUZZ_CHECK(condition) EXPECT_TRUE(condition) << #condition
#else
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) { \
            fprintf(stderr, "check failed: %s\n", #condition); \
            abort(); \
        } \
    } while (0)
#endif

static void fuzz_text_one(const u8* data, size_t size)
{
    gl_font_atlas_t* atlas = text_test_atlas();
    if (!atlas) abort();
    std::vector<u8> text(data, data + size);
    const u8* begin = text.data();
    const u8* end = begin + size;

    for (size_t i = 0; i <= size; i++) {
        u32 codepoint;
        u8 length;
        i32 status = 0;
        gl_utf8_decode(begin + i, end, &codepoint, &length, &status);
        if (status == 0) {
            FUZZ_CHECK(length >= 1 && length <= 4 && i + length <= size);
            FUZZ_CHECK(codepoint <= 0x10FFFF && (codepoint < 0xD800 || codepoint > 0xDFFF));
            // Shortest form only: the length follows from the value.
            u32 shortest = codepoint < 0x80 ? 1 : codepoint < 0x800 ? 2 : codepoint < 0x10000 ? 3 : 4;
            FUZZ_CHECK(length == shortest);
        } else {
            FUZZ_CHECK(codepoint == codepoint_invalid);
        }
    }

    static const f32 color[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const gl_vertex_format_t formats[2] = {gl_vertex_format_from_u32(gl_vertex_format_text), {2, 1, 2, 2}};
    for (u32 f = 0; f < atlas->font_count; f++) {
        data_t view = {size, size, text.data()};
        gl_text_bounds_t b = gl_text_measure(&atlas->fonts[f], view, size ? data[0] : 'A', 0, 0);
        FUZZ_CHECK(b.max_x >= b.min_x && b.max_y >= b.min_y);
        for (const gl_vertex_format_t& format : formats) {
            u32 stride = gl_vertex_stride(format);
            std::vector<u8> vertices(4 * (size_t)stride * size), indices(5 * (size_t)format.index_size * size);
            u32 count = gl_text_geometry(text.data(), size, 0, 0, codepoint_invalid, atlas, f,
                                         vertices.data(), indices.data(), 0, color, format);
            FUZZ_CHECK(count <= size);
        }
    }
}

static const std::vector<u8>& fuzz_font_original()
{
    static std::vector<u8> bytes;
    if (bytes.empty()) {
        i32 error = 0;
        data_t file = file_read_all(DATA_LITERAL(TEXT_SANS_PATH), 0, &error);
        if (error) abort();
        bytes.assign(file.bytes, file.bytes + file.used);
    }
    return bytes;
}

// Input: a u32 length to cut the file to (when below its size), then 5-byte patches (u32
// offset, byte). Offsets below 64 KiB are favoured: the directory and most tables' heads.
static void fuzz_font_one(const u8* data, size_t size)
{
    std::vector<u8> font = fuzz_font_original();
    if (size >= 4) {
        u32 cut;
        memcpy(&cut, data, 4);
        if (cut < font.size()) font.resize(cut);
        data += 4;
        size -= 4;
    }
    for (; size >= 5 && !font.empty(); data += 5, size -= 5) {
        u32 offset;
        memcpy(&offset, data, 4);
        offset = (offset & 0x80000000) ? offset % font.size() : offset % (font.size() < 65536 ? font.size() : 65536);
        font[offset] = data[4];
    }
    font.shrink_to_fit();
    std::vector<u8> exact(font.begin(), font.end());  // its own allocation of exactly this size

    static u32 codepoints[40];
    for (u32 i = 0; i < 39; i++) codepoints[i] = 0x41 + i;  // A to g
    codepoints[39] = 0xFFFD;
    std::vector<u8> block(0x100000);
    data_t memory = {block.size(), 0, block.data()};
    gl_font_atlas_t* atlas = (gl_font_atlas_t*)data_alloc(&memory, sizeof(gl_font_atlas_t), 8);
    memset(atlas, 0, sizeof(*atlas));
    atlas->memory = memory;
    i32 error = 0;
    data_t file = {exact.size(), exact.size(), exact.data()};
    gl_font_add(atlas, file, 10, codepoints, 40, 0, DATA_LITERAL("fuzzed.ttf"), &error);
    gl_font_atlas_build(atlas, &error);
    FUZZ_CHECK(error == 0 || error == 33 || error == 36 || error == 37);
    if (error == 0) {
        gl_text_bounds_t b = gl_text_measure(&atlas->fonts[0], DATA_LITERAL("ABCabc"), codepoint_invalid, 0, 0);
        FUZZ_CHECK(b.max_y >= b.min_y);
    }
}

#if defined(QUEN_LIBFUZZER_TEXT)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_text_one(data, size);
    return 0;
}
#elif defined(QUEN_LIBFUZZER_FONT)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_font_one(data, size);
    return 0;
}
#else

// Bytes that exercise the decoder's and the walks' branches more often than uniform noise.
static std::vector<u8> fuzz_random_text(std::mt19937& random)
{
    static const u8 interesting[] = {'\r', '\n', 'A', 'V', ' ', 0x80, 0xBF, 0x9F, 0xA0, 0x8F, 0x90,
                                     0xC0, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    std::vector<u8> text(random() % 48);
    for (u8& b : text) {
        u32 kind = random() % 3;
        b = kind == 0 ? (u8)random() : interesting[random() % sizeof(interesting)];
    }
    return text;
}

TEST(TextFuzz, RandomBytesNeverEscapeTheirRoom)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    std::mt19937 random(20240611);
    for (u32 i = 0; i < 5000; i++) {
        std::vector<u8> text = fuzz_random_text(random);
        fuzz_text_one(text.data(), text.size());
        if (HasFailure()) break;
    }
}

TEST(TextFuzz, DamagedFontFilesAreRefusedOrBaked)
{
    std::mt19937 random(777);
    u32 size = (u32)fuzz_font_original().size();
    for (u32 i = 0; i < 80; i++) {
        std::vector<u8> input(4);
        u32 cut = (i % 5 == 0) ? (u32)(random() % size) : 0xFFFFFFFF;
        memcpy(input.data(), &cut, 4);
        u32 patches = 1 + random() % 8;
        for (u32 p = 0; p < patches; p++) {
            u32 offset = random();
            u8 byte = (u8)random();
            input.insert(input.end(), (u8*)&offset, (u8*)&offset + 4);
            input.push_back(byte);
        }
        fuzz_font_one(input.data(), input.size());
        if (HasFailure()) break;
    }
}
#endif
