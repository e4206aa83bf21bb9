// PNG pictures on real files, read back with stb_image: the pixels come back exactly, the
// scratch bound holds for the worst case (noise that does not compress), and failures keep
// their codes.
#include "app/picture.h"
#include "base/file.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <string.h>
#include <string>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

static std::vector<u8> read_file(const std::string& name)
{
    i32 error = 0;
    data_t d = file_read_all(data_from_cstr(name.c_str()), 0, &error);
    return std::vector<u8>(d.bytes, d.bytes + d.used);
}

TEST(Picture, PixelsComeBackExactlyEvenFromNoise)
{
    data_t scratch = data_arena_create(picture_scratch_bytes(1920 * 1080));
    ASSERT_NE(scratch.bytes, nullptr);
    struct {
        u32 width, height;
        bool noise;
    } cases[] = {{1, 1, false}, {7, 5, true}, {1280, 720, false}, {1920, 1080, true}};
    u64 state = 0x9e3779b97f4a7c15ull;
    for (auto& c : cases) {
        std::vector<u8> rgb((size_t)c.width * c.height * 3);
        for (size_t i = 0; i < rgb.size(); ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            rgb[i] = c.noise ? (u8)(state >> 56) : (u8)((i / 3 % c.width) * 255 / c.width * (i % 3 != 1));
        }
        std::string name = "picture_test.png";
        i32 error = 0;
        ASSERT_EQ(picture_write_png(data_from_cstr(name.c_str()), rgb.data(), c.width, c.height,
                                    &scratch, &error), 1u) << c.width << " x " << c.height;
        EXPECT_EQ(error, 0);
        std::vector<u8> png = read_file(name);
        int w = 0, h = 0, channels = 0;
        u8* pixels = stbi_load_from_memory(png.data(), (int)png.size(), &w, &h, &channels, 0);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, (int)c.width);
        EXPECT_EQ(h, (int)c.height);
        EXPECT_EQ(channels, 3) << "8-bit RGB, no alpha";
        EXPECT_EQ(memcmp(pixels, rgb.data(), rgb.size()), 0);
        stbi_image_free(pixels);
        std::filesystem::remove(name);
    }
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
}
