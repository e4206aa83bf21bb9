// PNG pictures on real files, read back with stb_image: the pixels come back exactly, the
// scratch bound holds for the worst case (noise that does not compress), the file is the same
// however many rows each step encodes, and failures keep their codes. On the host zlib reads
// the file as strictly as a picture viewer's libpng does: every chunk's CRC and the stream's
// checksum.
#include "app/picture.h"
#include "base/file.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <string.h>
#include <string>
#include <vector>

#include <stb_image.h>  // the decoder: tests/common/stb_image.cpp
#if defined(QUEN_TEST_ZLIB)
#include <zlib.h>
#endif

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

#if defined(QUEN_TEST_ZLIB)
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
#endif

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
#if defined(QUEN_TEST_ZLIB)
        expect_strict_png(png, c.width, c.height);
#endif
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

TEST(Picture, TheFileIsTheSameHoweverManyRowsAStepEncodes)
{
    const u32 width = 640, height = 120;
    std::vector<u8> rgb = test_pixels(width, height, false, 0);
    for (size_t i = 0; i < rgb.size(); i += 97) rgb[i] ^= 0x5A;  // some bytes that do not repeat
    data_t scratch = data_arena_create(picture_scratch_bytes(width * height));
    i32 error = 0;
    ASSERT_EQ(picture_write_png(DATA_LITERAL("picture_test_whole.png"), rgb.data(), width, height, &scratch, &error), 1u);
    std::vector<u8> whole = read_file("picture_test_whole.png");
    for (u32 step : {1u, 3u, height}) {
        picture_png_t png;
        ASSERT_EQ(picture_png_begin(&png, DATA_LITERAL("picture_test_steps.png"), rgb.data(), width, height, &scratch, &error), 1u);
        u32 left = height;
        while (u32 now = picture_png_rows(&png, step)) {
            EXPECT_EQ(now, left > step ? left - step : 0) << "rows left";
            left = now;
        }
        ASSERT_EQ(picture_png_end(&png), 1u);
        EXPECT_EQ(read_file("picture_test_steps.png"), whole) << step << " rows a step";
    }
    // Ended before its last row: not a picture.
    picture_png_t png;
    ASSERT_EQ(picture_png_begin(&png, DATA_LITERAL("picture_test_steps.png"), rgb.data(), width, height, &scratch, &error), 1u);
    picture_png_rows(&png, 1);
    EXPECT_EQ(picture_png_end(&png), 0u);
    EXPECT_EQ(error, picture_error_memory);
    std::filesystem::remove("picture_test_whole.png");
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
