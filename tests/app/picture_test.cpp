// PNG pictures on real files, read back with stb_image: the pixels come back exactly, the
// scratch bound holds for the worst case (noise that does not compress), the file is the same
// however many rows each step encodes, and failures keep their codes. zlib reads each file as
// strictly as a picture viewer's libpng does: every chunk's CRC and the stream's checksum.
#include "app/picture.h"
#include "base/file.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <string.h>
#include <string>
#include <vector>

#include <stb_image.h>  // the decoder: tests/common/stb_image.cpp
#include <zlib.h>

static std::vector<u8> read_file(const std::string& name)
{
    i32 error = 0;
    data_t d = file_read_all(data_from_cstr(name.c_str()), 0, &error);
    return std::vector<u8>(d.bytes, d.bytes + d.used);
}

// Pixels of a test picture: noise (`noise`) or a gradient; rows repeat every `period` rows
// when it is not 0.
static std::vector<u8> test_pixels(u32 width, u32 height, bool noise, u32 period)
{
    std::vector<u8> rgb((size_t)width * height * 3);
    u64 state = 0x9e3779b97f4a7c15ull;
    for (size_t i = 0; i < rgb.size(); ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        rgb[i] = noise ? (u8)(state >> 56) : (u8)((i / 3 % width) * 255 / width * (i % 3 != 1));
    }
    size_t row = (size_t)width * 3;
    if (period)
        for (u32 y = period; y < height; ++y) memcpy(&rgb[y * row], &rgb[(y - period) * row], row);
    return rgb;
}

static u32 big_endian(const u8* p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }

// What a strict reader checks: the signature, every chunk's CRC, IHDR first and IEND last, and
// the IDAT chunks together one zlib stream (adler-32 checked) of the filtered rows, no more.
static void expect_strict_png(const std::vector<u8>& png, u32 width, u32 height)
{
    static const u8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(png.size(), 8u);
    ASSERT_EQ(memcmp(png.data(), signature, 8), 0);
    std::vector<std::string> types;
    std::vector<u8> stream;
    for (size_t at = 8; at < png.size();) {
        ASSERT_LE(at + 12, png.size());
        u32 length = big_endian(&png[at]);
        ASSERT_LE(at + 12 + length, png.size());
        std::string type((const char*)&png[at + 4], 4);
        types.push_back(type);
        EXPECT_EQ(big_endian(&png[at + 8 + length]), (u32)crc32(0, &png[at + 4], 4 + length)) << type;
        if (type == "IHDR") {
            ASSERT_EQ(length, 13u);
            EXPECT_EQ(big_endian(&png[at + 8]), width);
            EXPECT_EQ(big_endian(&png[at + 12]), height);
        }
        if (type == "IDAT") stream.insert(stream.end(), &png[at + 8], &png[at + 8 + length]);
        at += 12 + length;
    }
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    size_t filtered = (size_t)height * (1 + (size_t)width * 3);
    std::vector<u8> rows(filtered + 1);
    uLongf size = (uLongf)rows.size();
    EXPECT_EQ(uncompress(rows.data(), &size, stream.data(), (uLong)stream.size()), Z_OK);
    EXPECT_EQ(size, filtered);
}

TEST(Picture, PixelsComeBackExactlyEvenFromNoise)
{
    data_t scratch = data_arena_create(picture_scratch_bytes(1920 * 1080));
    ASSERT_NE(scratch.bytes, nullptr);
    struct {
        u32 width, height;
        bool noise;
        u32 period;
    } cases[] = {
        {1, 1, false, 0},
        {7, 5, true, 0},
        {1280, 720, false, 0},
        {1920, 1080, true, 0},
        // Rows of 4,096 filtered bytes that come again 8 rows on: matches exactly as far back
        // as deflate reaches; 9 rows on, one byte beyond it.
        {1365, 40, true, 8},
        {1365, 40, true, 9},
    };
    for (auto& c : cases) {
        std::vector<u8> rgb = test_pixels(c.width, c.height, c.noise, c.period);
        std::string name = "picture_test.png";
        i32 error = 0;
        ASSERT_EQ(picture_write_png(data_from_cstr(name.c_str()), rgb.data(), c.width, c.height,
                                    &scratch, &error), 1u) << c.width << " x " << c.height;
        EXPECT_EQ(error, 0);
        std::vector<u8> png = read_file(name);
        expect_strict_png(png, c.width, c.height);
        int w = 0, h = 0, channels = 0;
        u8* pixels = stbi_load_from_memory(png.data(), (int)png.size(), &w, &h, &channels, 0);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, (int)c.width);
        EXPECT_EQ(h, (int)c.height);
        EXPECT_EQ(channels, 3) << "8-bit RGB, no alpha";
        EXPECT_EQ(memcmp(pixels, rgb.data(), rgb.size()), 0) << c.width << " x " << c.height;
        stbi_image_free(pixels);
        std::filesystem::remove(name);
    }
}

// A screen of text, roughly: black, with a few dozen stamps of a small set of glyph-like
// blocks (antialiased edges, one of two colours) at random places, so that matches come at
// every distance and length.
static std::vector<u8> text_like_pixels(u32 width, u32 height, u32 seed)
{
    std::vector<u8> rgb((size_t)width * height * 3);
    u64 state = 0x2545f4914f6cdd1dull ^ seed;
    auto next = [&state](u32 below) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (u32)(state >> 33) % below;
    };
    const u32 glyph_w = 9, glyph_h = 14, glyphs = 12;
    std::vector<u8> shapes(glyphs * glyph_w * glyph_h);
    for (u8& v : shapes) v = (u8)(next(4) == 0 ? 0 : next(3) == 0 ? 255 : next(256));
    for (u32 n = 0; n < width * height / 300; ++n) {
        u32 g = next(glyphs), x0 = next(width - glyph_w), y0 = next(height - glyph_h);
        bool magenta = next(8) == 0;
        for (u32 y = 0; y < glyph_h; ++y)
            for (u32 x = 0; x < glyph_w; ++x) {
                u8 v = shapes[(g * glyph_h + y) * glyph_w + x];
                u8* p = &rgb[((size_t)(y0 + y) * width + x0 + x) * 3];
                p[0] = v;
                p[1] = magenta ? 0 : v;
                p[2] = v;
            }
    }
    return rgb;
}

static std::vector<u8> write_in_steps(const std::vector<u8>& rgb, u32 width, u32 height, u32 step,
                                      data_t* scratch)
{
    const char* name = "picture_test_steps.png";
    i32 error = 0;
    picture_png_t png;
    EXPECT_EQ(picture_png_begin(&png, data_from_cstr(name), rgb.data(), width, height, scratch, &error), 1u);
    u32 left = height;
    while (u32 now = picture_png_rows(&png, step)) {
        EXPECT_EQ(now, left > step ? left - step : 0) << "rows left";
        left = now;
    }
    EXPECT_EQ(picture_png_end(&png), 1u);
    EXPECT_EQ(error, 0);
    std::vector<u8> bytes = read_file(name);
    std::filesystem::remove(name);
    return bytes;
}

TEST(Picture, TheFileIsTheSameHoweverManyRowsAStepEncodes)
{
    const u32 width = 640, height = 120;
    std::vector<u8> sprinkled = test_pixels(width, height, false, 0);
    for (size_t i = 0; i < sprinkled.size(); i += 97) sprinkled[i] ^= 0x5A;  // bytes that do not repeat
    std::vector<u8> low_noise = test_pixels(width, height, true, 0);
    for (u8& v : low_noise) v &= 3;  // short matches everywhere
    // Rows of 258 or 516 bytes (86 or 172 pixels) that repeat: longest matches end right at
    // the rows' ends, where a step may end too.
    std::vector<u8> plain(86 * 36 * 3), stripes(172 * 36 * 3);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = (u8)(40 + i % 3 * 17);
    for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = (u8)(i % 6 * 17 ^ (i % 4099 ? 0 : 0x5A));
    struct {
        const char* what;
        std::vector<u8> rgb;
        u32 width, height;
    } contents[] = {
        {"a gradient with bytes that do not repeat", sprinkled, width, height},
        {"two-bit noise", low_noise, width, height},
        {"text on black", text_like_pixels(width, height, 1), width, height},
        {"text on black, a full screen's width", text_like_pixels(1920, 64, 2), 1920, 64},
        {"noise whose rows come again 8 rows on", test_pixels(1365, 40, true, 8), 1365, 40},
        {"one column", test_pixels(1, 300, true, 0), 1, 300},
        {"one colour, 86 pixels wide", plain, 86, 36},
        {"two-pixel stripes with a few bytes changed, 172 pixels wide", stripes, 172, 36},
    };
    data_t scratch = data_arena_create(picture_scratch_bytes(1920 * 64));
    ASSERT_NE(scratch.bytes, nullptr);
    for (auto& c : contents) {
        std::vector<u8> whole = write_in_steps(c.rgb, c.width, c.height, c.height, &scratch);
        expect_strict_png(whole, c.width, c.height);
        for (u32 step : {1u, 2u, 3u, 4u, 5u, 7u, 13u, 64u, c.height - 1})
            EXPECT_EQ(write_in_steps(c.rgb, c.width, c.height, step, &scratch), whole)
                << c.what << ": " << step << " rows a step";
    }
    // Ended before its last row: not a picture.
    i32 error = 0;
    picture_png_t png;
    ASSERT_EQ(picture_png_begin(&png, DATA_LITERAL("picture_test_steps.png"), sprinkled.data(), width, height, &scratch, &error), 1u);
    picture_png_rows(&png, 1);
    EXPECT_EQ(picture_png_end(&png), 0u);
    EXPECT_EQ(error, picture_error_memory);
    std::filesystem::remove("picture_test_steps.png");
}

TEST(Picture, FailuresKeepTheirCodes)
{
    u8 rgb[3 * 4] = {};
    data_t small = data_arena_create(1024);
    i32 error = 0;
    EXPECT_EQ(picture_write_png(DATA_LITERAL("picture_test_small.png"), rgb, 2, 2, &small, &error), 0u);
    EXPECT_EQ(error, picture_error_memory);
    EXPECT_FALSE(std::filesystem::exists("picture_test_small.png"));

    data_t scratch = data_arena_create(picture_scratch_bytes(4));
    error = 0;
    EXPECT_EQ(picture_write_png(DATA_LITERAL("no_such_folder_here/x.png"), rgb, 2, 2, &scratch, &error), 0u);
    EXPECT_EQ(error, file_error_open);

#if !defined(_WIN32)
    // A disk that fills up under the picture: the write's failure, not a picture.
    std::vector<u8> noise = test_pixels(256, 256, true, 0);
    data_t large = data_arena_create(picture_scratch_bytes(256 * 256));
    error = 0;
    EXPECT_EQ(picture_write_png(DATA_LITERAL("/dev/full"), noise.data(), 256, 256, &large, &error), 0u);
    EXPECT_EQ(error, file_error_write);
#endif
}
