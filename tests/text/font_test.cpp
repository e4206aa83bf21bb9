// The glyph atlas on the DejaVu stand-ins: code point set, lookup and kerning tables, packing
// growth, the flip and the glyph records (against the library's own one-call packing), memory
// layout, and every failure the atlas reports.
#include "text_fixture.h"
#include "text/stb_scratch.h"
#include "tiny_font.h"
#include "base/errors.h"
#include "base/file.h"
#include "base/log.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

// The set as stored, captured before any test sorts it.
const std::vector<u32> stored_codepoints(gl_default_codepoints,
                                         gl_default_codepoints + gl_default_codepoint_count);

std::vector<u8> read_font(const char* path)
{
    i32 error = 0;
    data_t file = file_read_all(data_from_cstr(path), 0, &error);
    EXPECT_EQ(error, 0) << path;
    return std::vector<u8>(file.bytes, file.bytes + file.used);
}

const std::vector<u8>& mono_file()
{
    static std::vector<u8> bytes = read_font(TEXT_MONO_PATH);
    return bytes;
}
const std::vector<u8>& sans_file()
{
    static std::vector<u8> bytes = read_font(TEXT_SANS_PATH);
    return bytes;
}

// An atlas whose arena is exactly `block` (heap memory, so the sanitizer sees any write past it).
gl_font_atlas_t* atlas_in(std::vector<u8>& block)
{
    data_t memory = {block.size(), 0, block.data()};
    gl_font_atlas_t* atlas = (gl_font_atlas_t*)data_alloc(&memory, sizeof(gl_font_atlas_t), 8);
    if (!atlas) return nullptr;
    memset(atlas, 0, sizeof(*atlas));
    atlas->memory = memory;
    return atlas;
}

data_t view(std::vector<u8>& bytes) { return data_t{bytes.size(), bytes.size(), bytes.data()}; }

// One font added to a fresh atlas in `block` and built (the code points are sorted in place);
// the error code of the two steps.
i32 one_font_atlas(std::vector<u8>& block, std::vector<u8>& file, f32 pixels, u32* codepoints, u32 count,
                   data_t name, gl_font_atlas_t** atlas)
{
    *atlas = atlas_in(block);
    i32 error = 0;
    gl_font_add(*atlas, view(file), pixels, codepoints, count, 0, name, &error);
    gl_font_atlas_build(*atlas, &error);
    return error;
}

struct LogCapture {
    LogCapture()
    {
        text_test_messages().clear();
        log_set_echo(text_test_echo);
    }
    ~LogCapture() { log_set_echo(nullptr); }
    const std::vector<std::string>& lines() const { return text_test_messages(); }
};

// The line the table gives for `id`, with the file name put in.
std::string line_for(error_id id, const std::string& name)
{
    std::string text = error_messages[id].text;
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

u32 find_table(const std::vector<u8>& font, const char* tag, u32* length)
{
    u32 count = (font[4] << 8) | font[5];
    for (u32 i = 0; i < count; i++) {
        const u8* e = font.data() + 12 + 16 * i;
        if (memcmp(e, tag, 4) == 0) {
            *length = (e[12] << 24) | (e[13] << 16) | (e[14] << 8) | e[15];
            return (e[8] << 24) | (e[9] << 16) | (e[10] << 8) | e[11];
        }
    }
    return 0;
}

}  // namespace

TEST(FontCodepoints, StoredInGroupOrderAndSortedByTheBuild)
{
    ASSERT_EQ(stored_codepoints.size(), 193u);
    std::vector<u32> expected;
    for (u32 c = 0x20; c <= 0x7E; c++) expected.push_back(c);
    for (u32 c = 0xA0; c <= 0xFF; c++) {
        if (c == 0xA4 || c == 0xA6 || c == 0xA8 || c == 0xB4 || c == 0xB8 || c == 0xBC ||
            c == 0xBD || c == 0xBE)
            continue;
        expected.push_back(c);
    }
    for (u32 c : {0x20AC, 0x0160, 0x0161, 0x017D, 0x017E, 0x0152, 0x0153, 0x0178, 0xFFFD, 0x2026})
        expected.push_back(c);
    EXPECT_EQ(stored_codepoints, expected);

    gl_font_atlas_t* atlas = text_test_atlas();
    ASSERT_NE(atlas, nullptr);
    std::sort(expected.begin(), expected.end());
    std::vector<u32> sorted(gl_default_codepoints, gl_default_codepoints + 193);
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(atlas->fonts[0].codepoints, gl_default_codepoints);
    EXPECT_EQ(atlas->fonts[1].codepoints, gl_default_codepoints);
}

TEST(FontAtlas, LookupTablesAndMetrics)
{
    gl_font_atlas_t* atlas = text_test_atlas();
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->font_count, 2);
    EXPECT_EQ((u8*)atlas, atlas->memory.bytes) << "the record opens its own block";
    EXPECT_EQ(atlas->memory.reserved, 0x100000u);
    EXPECT_EQ((u8*)atlas->fonts, atlas->memory.bytes + sizeof(gl_font_atlas_t));
    EXPECT_EQ(atlas->fonts_end, sizeof(gl_font_atlas_t) + 2 * sizeof(gl_font_t));
    for (u32 f = 0; f < 2; f++) {
        SCOPED_TRACE(f);
        const gl_font_t* font = &atlas->fonts[f];
        EXPECT_EQ(font->keep_left_bearing, f == 0 ? 1u : 0u);
        EXPECT_EQ(font->codepoint_count, 193u);
        EXPECT_EQ(font->pixel_height, 24.0f);
        EXPECT_NEAR(font->scale * (f32)(font->ascent - font->descent), 24.0f, 1e-4);
        EXPECT_EQ(font->direct_first, 0x20u);
        EXPECT_EQ(font->search_first, 183u);
        EXPECT_EQ(font->fallback_glyph, 192u);
        EXPECT_EQ(font->codepoints[192], 0xFFFDu);
        std::vector<u8> expected(256, 0);
        for (u32 k = 0; k < 183; k++) expected[font->codepoints[k] - 0x20] = (u8)k;
        EXPECT_EQ(std::vector<u8>(font->direct_index, font->direct_index + 256), expected);

        for (u32 k = 0; k < 193; k++) EXPECT_EQ(gl_font_find_glyph(font, font->codepoints[k]), k);
        EXPECT_EQ(gl_font_find_glyph(font, 0xA4), 0u) << "inside the window, not baked: the space";
        EXPECT_EQ(font->codepoints[0], 0x20u);
        EXPECT_EQ(gl_font_find_glyph(font, 0x09), 192u) << "below the window";
        EXPECT_EQ(gl_font_find_glyph(font, 0x4E00), 192u) << "above the window";
        EXPECT_EQ(gl_font_find_glyph(font, 0x10FFFF), 192u);
    }
}

// Every pair of both fonts against the library's own query; the layout of the pair lists.
TEST(FontAtlas, KerningTablesAgreeWithTheLibrary)
{
    gl_font_atlas_t* atlas = text_test_atlas();
    ASSERT_NE(atlas, nullptr);
    u32 pairs[2] = {0, 0};
    const u8* tables_end = nullptr;
    for (u32 f = 0; f < 2; f++) {
        const gl_font_t* font = &atlas->fonts[f];
        const u8* expected_next = (const u8*)(font->glyphs + 193);
        for (u32 k = 0; k < 193; k++) {
            const gl_glyph_t* g = &font->glyphs[k];
            ASSERT_EQ((const u8*)g->kern, expected_next) << "pairs follow each other, 4-aligned";
            std::vector<u32> codes, values;
            for (u32 c = 0; c < 193; c++) {
                int v = stbtt_GetCodepointKernAdvance(&font->info, (int)font->codepoints[k],
                                                      (int)font->codepoints[c]);
                if (v) {
                    codes.push_back(font->codepoints[c]);
                    values.push_back((u32)v);
                }
            }
            ASSERT_EQ(g->kern_count, codes.size()) << k;
            EXPECT_EQ(std::vector<u32>(g->kern, g->kern + g->kern_count), codes);
            EXPECT_EQ(std::vector<u32>(g->kern + g->kern_count, g->kern + 2 * g->kern_count), values);
            pairs[f] += g->kern_count;
            expected_next = (const u8*)(g->kern + 2 * g->kern_count);
        }
        tables_end = expected_next;
        if (f == 0) {
            EXPECT_EQ((const u8*)atlas->fonts[1].glyphs, expected_next);
        }
    }
    EXPECT_EQ(pairs[0], 0u) << "the monospace stand-in has no pair kerning";
    EXPECT_GT(pairs[1], 500u);
    // Failed packing tries gave their bitmaps back: the final one follows the tables directly.
    EXPECT_EQ(atlas->bitmap.bytes, tables_end);
    EXPECT_EQ(atlas->memory.used, (u64)(tables_end - atlas->memory.bytes) + atlas->bitmap.used);
}

// The library's one-call packing (PackFontRanges per font, growing the same way) is the
// reference: the sizes tried, the flipped bitmap and the converted glyph records must match it.
TEST(FontAtlas, BakeMatchesTheLibrarysPackingFlipped)
{
    gl_font_atlas_t* atlas = text_test_atlas();
    ASSERT_NE(atlas, nullptr);
    std::vector<std::pair<u32, u32>> tried;
    std::vector<u8> bitmap;
    std::vector<stbtt_packedchar> packed[2];
    u32 w = 256, h = 256;
    for (;;) {
        tried.push_back({w, h});
        bitmap.assign((size_t)w * h, 0xCD);
        stbtt_pack_context context;
        ASSERT_TRUE(stbtt_PackBegin(&context, bitmap.data(), (int)w, (int)h, 0, 1, nullptr));
        bool ok = true;
        for (u32 f = 0; f < 2 && ok; f++) {
            gl_font_t* font = &atlas->fonts[f];
            packed[f].assign(font->codepoint_count, stbtt_packedchar{});
            stbtt_PackSetOversampling(&context, 2, 2);
            stbtt_pack_range range = {};
            range.font_size = font->pixel_height;
            range.array_of_unicode_codepoints = (int*)font->codepoints;
            range.num_chars = (int)font->codepoint_count;
            range.chardata_for_range = packed[f].data();
            ok = stbtt_PackFontRanges(&context, font->file.bytes, 0, &range, 1) != 0;
        }
        stbtt_PackEnd(&context);
        if (ok) break;
        if (w > h) h *= 2;
        else w *= 2;
        ASSERT_LE(w, 4096u);
    }
    std::vector<std::pair<u32, u32>> growth = {{256, 256}, {512, 256}, {512, 512}, {1024, 512}};
    EXPECT_EQ(tried, growth) << "24-pixel stand-ins fill the largest bitmap that fits";
    ASSERT_EQ(atlas->width, w);
    ASSERT_EQ(atlas->height, h);
    ASSERT_EQ(atlas->bitmap.used, (u64)w * h);
    ASSERT_EQ(atlas->bitmap.reserved, (u64)w * h);
    for (u32 r = 0; r < h; r++) {
        ASSERT_EQ(memcmp(atlas->bitmap.bytes + (size_t)r * w, bitmap.data() + (size_t)(h - 1 - r) * w, w), 0)
            << "row " << r;
    }
    for (u32 f = 0; f < 2; f++) {
        for (u32 k = 0; k < 193; k++) {
            const stbtt_packedchar& p = packed[f][k];
            const gl_glyph_t& g = atlas->fonts[f].glyphs[k];
            SCOPED_TRACE(testing::Message() << "font " << f << " glyph " << k);
            EXPECT_EQ(g.x0, p.x0);
            EXPECT_EQ(g.x1, p.x1);
            EXPECT_EQ(g.y0, h - p.y1);
            EXPECT_EQ(g.y1, h - p.y0);
            EXPECT_EQ(g.left, p.xoff);
            EXPECT_EQ(g.right, p.xoff2);
            EXPECT_EQ(g.bottom, -p.yoff2);
            EXPECT_EQ(g.top, -p.yoff);
            EXPECT_EQ(g.advance, p.xadvance);
        }
    }
    // Upright: the rectangle of 'T' has its bar in its top rows (the flipped bitmap's higher rows).
    const gl_glyph_t& t = atlas->fonts[1].glyphs[gl_font_find_glyph(&atlas->fonts[1], 'T')];
    auto row_ink = [&](u32 row) {
        u32 sum = 0;
        for (u32 x = t.x0; x < t.x1; x++) sum += atlas->bitmap.bytes[(size_t)row * w + x];
        return sum;
    };
    EXPECT_GT(row_ink(t.y1 - 3), 4 * row_ink(t.y0 + 2));
}

TEST(FontAtlas, RebuildGivesTheSameAtlasAndPixelSizeZeroMeans14)
{
    i32 error = 0;
    gl_font_atlas_t* atlas = gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH),
                                                             DATA_LITERAL(TEXT_SANS_PATH), 0, &error);
    ASSERT_EQ(error, 0);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->fonts[0].pixel_height, 14.0f);
    EXPECT_EQ(atlas->fonts[1].pixel_height, 14.0f);
    EXPECT_EQ(atlas->width, 512);
    EXPECT_EQ(atlas->height, 256);
    std::vector<u8> first(atlas->memory.bytes, atlas->memory.bytes + atlas->memory.used);
    gl_font_atlas_build(atlas, &error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(std::vector<u8>(atlas->memory.bytes, atlas->memory.bytes + atlas->memory.used), first);
}

TEST(FontAtlas, DefaultAtlasIsBuiltOnceAndKept)
{
    LogCapture log;
    gl_default_font_atlas = nullptr;
    i32 error = 0;
    EXPECT_EQ(gl_default_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH),
                                                      DATA_LITERAL("no-such-font.ttf"), 24, &error),
              nullptr);
    EXPECT_EQ(error, 32);
    EXPECT_EQ(gl_default_font_atlas, nullptr) << "a failed build is never found later";

    error = 0;
    gl_font_atlas_t* atlas = gl_default_font_atlas_create_from_files(
        DATA_LITERAL(TEXT_MONO_PATH), DATA_LITERAL(TEXT_SANS_PATH), 0, &error);
    ASSERT_EQ(error, 0);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(gl_default_font_atlas, atlas);
    EXPECT_EQ(atlas->fonts[0].pixel_height, 14.0f);
    EXPECT_EQ(gl_default_font_atlas_create(24, &error), atlas) << "another size gets the first atlas";
    EXPECT_EQ(error, 0);

    // The program's own fonts: copied into the Wine prefix, absent on the host.
    gl_default_font_atlas = nullptr;
    atlas = gl_default_font_atlas_create(24, &error);
#ifdef _WIN32
    EXPECT_EQ(error, 0);
    EXPECT_NE(atlas, nullptr);
#else
    EXPECT_EQ(atlas, nullptr);
    EXPECT_EQ(error, 32);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back(), line_for(error_gl_font_file_unreadable,
                                           "C:\\Windows\\Fonts\\consola.ttf"));
#endif
    gl_default_font_atlas = nullptr;
}

TEST(FontErrors, UnreadableFileNamesTheFile)
{
    LogCapture log;
    i32 saved = file_error;
    file_error = 0;
    i32 error = 0;
    EXPECT_EQ(gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH),
                                              DATA_LITERAL("fonts/missing.ttf"), 24, &error),
              nullptr);
    EXPECT_EQ(error, 32);
    EXPECT_NE(file_error, 0) << "the read failure lands in the file code too";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "[ERROR] gl_default_font_atlas_create Font file could not be read: fonts/missing.ttf.\n");
    // An earlier failure stops everything, and the first code wins.
    EXPECT_EQ(gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH),
                                              DATA_LITERAL(TEXT_SANS_PATH), 24, &error),
              nullptr);
    EXPECT_EQ(error, 32);
    EXPECT_EQ(log.lines().size(), 1u);
    file_error = saved;
}

// Files that are cut short or are no font: each byte array is an exact heap copy, so the
// sanitizer reports any read past its end.
TEST(FontErrors, NotAUsableTrueTypeFont)
{
    const std::vector<u8>& sans = sans_file();
    std::vector<std::pair<std::string, std::vector<u8>>> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"eleven bytes", std::vector<u8>(sans.begin(), sans.begin() + 11)});
    std::string text = "This is a text file, not a font.\n";
    cases.push_back({"text", std::vector<u8>(text.begin(), text.end())});
    cases.push_back({"directory cut", std::vector<u8>(sans.begin(), sans.begin() + 12 + 16 * 3)});
    for (const char* tag : {"cmap", "glyf", "loca", "hmtx", "hhea", "head", "GPOS", "maxp"}) {
        u32 length = 0, offset = find_table(sans, tag, &length);
        ASSERT_NE(offset, 0u) << tag;
        cases.push_back({std::string("cut inside ") + tag,
                         std::vector<u8>(sans.begin(), sans.begin() + offset + length / 2)});
    }
    {
        // The directory claims more glyf than the file holds.
        std::vector<u8> lying = sans;
        for (u32 i = 0; i < 64; i++) {
            u8* e = lying.data() + 12 + 16 * i;
            if (memcmp(e, "glyf", 4) == 0) e[12] = 0x7F;
        }
        cases.push_back({"glyf longer than the file", lying});
    }
    {
        std::vector<u8> renamed = sans;  // no glyf outlines: what a CFF font looks like
        for (u32 i = 0; i < 64; i++) {
            u8* e = renamed.data() + 12 + 16 * i;
            if (memcmp(e, "glyf", 4) == 0) memcpy(e, "gly_", 4);
        }
        cases.push_back({"no glyf table", renamed});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.first);
        LogCapture log;
        std::vector<u8> file = c.second;
        std::vector<u8> block(0x100000);
        gl_font_atlas_t* atlas = atlas_in(block);
        u64 used = atlas->memory.used;
        i32 error = 0;
        std::string name = "fonts/" + c.first + ".ttf";
        data_t name_view = {name.size(), name.size(), (u8*)name.data()};
        gl_font_add(atlas, view(file), 24, gl_default_codepoints, 193, 0, name_view, &error);
        EXPECT_EQ(error, 33);
        EXPECT_EQ(atlas->font_count, 0);
        EXPECT_EQ(atlas->fonts, nullptr);
        EXPECT_EQ(atlas->memory.used, used);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "[ERROR] gl_font_add Font file is not a usable TrueType font: " + name + ".\n");
    }
}

TEST(FontErrors, CodepointCount)
{
    std::vector<u8> file = sans_file();
    std::vector<u32> many(1025), beyond = {'a', 0x110000};
    for (u32 i = 0; i < 1025; i++) many[i] = 0x20 + i;
    // A code point twice would cut the direct table's index and find another letter's glyph.
    std::vector<u32> twice = {'a', 'b', 'c', 'a'}, twice_above = {0x2026, 'a', 0x20AC, 0x2026};
    std::vector<u32> twice_far(many.begin(), many.begin() + 1024);
    twice_far[1023] = twice_far[0];
    struct Case { const char* what; u32* codepoints; u32 count; i32 expected; };
    Case cases[] = {
        {"none", gl_default_codepoints, 0, 34},
        {"1025", many.data(), 1025, 34},
        {"above U+10FFFF", beyond.data(), 2, 34},
        {"a letter twice", twice.data(), 4, 34},
        {"a code point above the direct window twice", twice_above.data(), 4, 34},
        {"the first and the last of 1024 equal", twice_far.data(), 1024, 34},
        {"1024", many.data(), 1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::vector<u8> block(0x100000);
        gl_font_atlas_t* atlas = atlas_in(block);
        i32 error = 0;
        gl_font_add(atlas, view(file), 14, c.codepoints, c.count, 0, DATA_LITERAL("sans.ttf"), &error);
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(atlas->font_count, c.expected ? 0 : 1);
        if (c.expected) {
            EXPECT_EQ(log.lines().at(0), line_for(error_gl_font_codepoint_count, "sans.ttf"));
        }
    }
    EXPECT_EQ(twice, (std::vector<u32>{'a', 'b', 'c', 'a'})) << "a refused set is left as it was";
}

// An empty file reads without a file error: it is no font, and no read failure is made up.
TEST(FontErrors, EmptyFileIsNoFont)
{
    const char* name = "font_test_empty.ttf";
    i32 error = 0;
    file_close(file_open((const u8*)name, strlen(name), 1, 1, &error));
    ASSERT_EQ(error, 0);
    LogCapture log;
    i32 saved = file_error;
    file_error = 0;
    EXPECT_EQ(gl_font_atlas_create_from_files(data_from_cstr(name), DATA_LITERAL(TEXT_SANS_PATH), 24, &error),
              nullptr);
    EXPECT_EQ(error, 33);
    EXPECT_EQ(file_error, 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], line_for(error_gl_font_file_not_truetype, name));
    file_error = saved;
    remove(name);
}

// The atlas never writes outside its block: each block is exact heap memory. The arena ends
// where it was before the step that failed.
TEST(FontErrors, AtlasMemoryRunsOut)
{
    std::vector<u8> mono = mono_file(), sans = sans_file();
    struct Case { const char* what; u64 block; u32 pixels; i32 add_error; i32 build_error; };
    const u64 records = sizeof(gl_font_atlas_t) + 2 * sizeof(gl_font_t) + 8;
    Case cases[] = {
        {"no room for the second font record", sizeof(gl_font_atlas_t) + sizeof(gl_font_t) + 8, 14, 35, 0},
        {"no room for the kerning tables", records + 2 * 193 * sizeof(gl_glyph_t) + 64, 14, 0, 35},
        {"no room for the smallest bitmap", records + 2 * 193 * sizeof(gl_glyph_t) + 16384, 14, 0, 36},
        {"48 pixels outgrow the 1 MiB block", 0x100000, 48, 0, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::vector<u32> codepoints(gl_default_codepoints, gl_default_codepoints + 193);
        std::vector<u8> block(c.block);
        gl_font_atlas_t* atlas = atlas_in(block);
        ASSERT_NE(atlas, nullptr);
        i32 error = 0;
        gl_font_add(atlas, view(mono), (f32)c.pixels, codepoints.data(), 193, 1, DATA_LITERAL("mono.ttf"), &error);
        gl_font_add(atlas, view(sans), (f32)c.pixels, codepoints.data(), 193, 0, DATA_LITERAL("sans.ttf"), &error);
        EXPECT_EQ(error, c.add_error);
        if (c.add_error) {
            EXPECT_EQ(atlas->font_count, 1);
            EXPECT_EQ(log.lines().at(0), line_for(error_gl_font_add_memory_full, "sans.ttf"));
            continue;
        }
        u64 fonts_end = atlas->memory.used;
        EXPECT_EQ(atlas->fonts_end, fonts_end);
        gl_font_atlas_build(atlas, &error);
        EXPECT_EQ(error, c.build_error);
        EXPECT_EQ(atlas->bitmap.bytes, nullptr);
        EXPECT_EQ(atlas->bitmap.used, 0u);
        ASSERT_EQ(log.lines().size(), 1u);
        if (c.build_error == 35) {
            EXPECT_EQ(atlas->memory.used, fonts_end);
            EXPECT_EQ(log.lines()[0], error_messages[error_gl_font_atlas_build_memory_full].text);
        } else {
            // The tables stay; only the bitmap tries are given back.
            const gl_font_t& last = atlas->fonts[1];
            const gl_glyph_t& g = last.glyphs[192];
            EXPECT_EQ(atlas->memory.bytes + atlas->memory.used, (u8*)(g.kern + 2 * g.kern_count));
            EXPECT_EQ(log.lines()[0], error_messages[error_gl_font_atlas_bake_bitmap_full].text);
        }
    }
}

TEST(FontAtlas, AddingAfterABuildKeepsTheFontsTogether)
{
    std::vector<u8> mono = mono_file(), sans = sans_file();
    std::vector<u32> codepoints = {'a', 'b', 0xFFFD};
    std::vector<u8> block(0x100000);
    gl_font_atlas_t* atlas = atlas_in(block);
    i32 error = 0;
    gl_font_add(atlas, view(mono), 14, codepoints.data(), 3, 1, DATA_LITERAL("mono.ttf"), &error);
    gl_font_atlas_build(atlas, &error);
    gl_font_add(atlas, view(sans), 14, codepoints.data(), 3, 0, DATA_LITERAL("sans.ttf"), &error);
    gl_font_atlas_build(atlas, &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(atlas->font_count, 2);
    EXPECT_EQ(atlas->fonts[1].keep_left_bearing, 0u);
    EXPECT_EQ(atlas->fonts[1].file.bytes, sans.data());
    EXPECT_EQ(atlas->fonts_end, sizeof(gl_font_atlas_t) + 2 * sizeof(gl_font_t));
}

TEST(FontAtlas, SetWithoutReplacementFallsBackToTheFirstGlyph)
{
    std::vector<u8> sans = sans_file();
    std::vector<u32> codepoints = {'b', 'a'};
    std::vector<u8> block(0x100000);
    gl_font_atlas_t* atlas = nullptr;
    i32 error = one_font_atlas(block, sans, 14, codepoints.data(), 2, DATA_LITERAL("sans.ttf"), &atlas);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(codepoints, (std::vector<u32>{'a', 'b'}));
    EXPECT_EQ(atlas->fonts[0].fallback_glyph, 0u);
    EXPECT_EQ(gl_font_find_glyph(&atlas->fonts[0], 0x4E00), 0u);
    EXPECT_EQ(gl_font_find_glyph(&atlas->fonts[0], 'b'), 1u);
}

// A contour that starts with an off-curve point makes the library's outline walk look at the
// point after it; when that point is the glyph's last, the walk reads past its point array.
// Such a glyph is refused; the same font with the point on the curve bakes.
TEST(FontErrors, LastPointStartingAnOffCurveContourIsRefused)
{
    for (bool on_curve : {true, false}) {
        SCOPED_TRACE(on_curve ? "on the curve" : "off the curve");
        LogCapture log;
        std::vector<u8> file = tiny_font_lone_last_point(on_curve);
        std::vector<u32> codepoints = {'A'};
        std::vector<u8> block(0x100000);
        gl_font_atlas_t* atlas = nullptr;
        i32 error = one_font_atlas(block, file, 24, codepoints.data(), 1, DATA_LITERAL("tiny.ttf"), &atlas);
        if (on_curve) {
            EXPECT_EQ(error, 0);
            ASSERT_EQ(atlas->font_count, 1);
            EXPECT_GT(atlas->fonts[0].glyphs[0].x1, atlas->fonts[0].glyphs[0].x0);
        } else {
            EXPECT_EQ(error, 33);
            EXPECT_EQ(atlas->font_count, 0);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0], line_for(error_gl_font_file_not_truetype, "tiny.ttf"));
        }
    }
}

// The rasteriser's scratch running out at any point of a bake: the bake fails with the scratch
// error, or (once there is room) gives the same atlas as with the whole scratch. The glyph is
// wider than 64 pixels, so after its edge list the library asks for a scanline buffer, which it
// writes through unchecked, and then for its active edges' chunk, which it asserts on; the caps,
// 16 bytes apart, stop it at each of those requests in turn.
TEST(FontErrors, RasteriserOutOfScratchFailsTheBakeAtEveryPoint)
{
    std::vector<u8> file = tiny_font({{0, 0, true}, {3000, 0, true}, {1500, 800, true}}, {2});
    std::vector<u32> codepoints = {'A'};
    auto bake = [&](std::vector<u8>& block, gl_font_atlas_t** atlas) {
        return one_font_atlas(block, file, 24, codepoints.data(), 1, DATA_LITERAL("wide.ttf"), atlas);
    };
    std::vector<u8> reference_block(0x100000);
    gl_font_atlas_t* reference = nullptr;
    ASSERT_EQ(bake(reference_block, &reference), 0);
    const gl_glyph_t& wide = reference->fonts[0].glyphs[0];
    ASSERT_GT(wide.x1 - wide.x0 - 1, 64);  // the width the rasteriser fills (before the filter)
    std::vector<u8> expected(reference->bitmap.bytes, reference->bitmap.bytes + reference->bitmap.used);

    LogCapture log;
    u64 first_fit = 0, failures = 0;
    std::vector<u8> block(0x100000);
    for (u64 cap = 0; cap < text_stb_scratch_size && (!first_fit || cap < first_fit + 512); cap += 16) {
        SCOPED_TRACE(cap);
        text_stb_scratch_cap(cap);
        gl_font_atlas_t* atlas = nullptr;
        i32 error = bake(block, &atlas);
        if (error) {
            EXPECT_EQ(error, 37);
            EXPECT_EQ(first_fit, 0u) << "a bake failed with more scratch than one that fitted";
            failures++;
            continue;
        }
        if (!first_fit) first_fit = cap;
        EXPECT_EQ(std::vector<u8>(atlas->bitmap.bytes, atlas->bitmap.bytes + atlas->bitmap.used), expected);
    }
    text_stb_scratch_cap(text_stb_scratch_size);
    EXPECT_GT(first_fit, 0u);
    EXPECT_GT(failures, 0u);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], line_for(error_gl_font_atlas_bake_scratch, ""));
}

// A font whose kerning is only in a 'kern' table (DejaVu Sans with its GPOS table's tag
// renamed, so neither the library nor the atlas sees it): the pair tables still agree with the
// library's answers, which now come from 'kern'.
TEST(FontAtlas, KerningFromAKernTableWhenTheFontHasNoGpos)
{
    std::vector<u8> sans = sans_file();
    u32 length = 0;
    u32 gpos = find_table(sans, "GPOS", &length);
    ASSERT_NE(gpos, 0u);
    for (u32 i = 0; i < 64; i++) {
        u8* e = sans.data() + 12 + 16 * i;
        if (memcmp(e, "GPOS", 4) == 0) memcpy(e, "GPOx", 4);
    }
    u32 kern_length = 0;
    ASSERT_NE(find_table(sans, "kern", &kern_length), 0u);
    std::vector<u32> codepoints(gl_default_codepoints, gl_default_codepoints + 193);
    std::vector<u8> block(0x100000);
    gl_font_atlas_t* atlas = nullptr;
    i32 error = one_font_atlas(block, sans, 24, codepoints.data(), 193, DATA_LITERAL("sans-kern.ttf"), &atlas);
    ASSERT_EQ(error, 0);
    const gl_font_t* font = &atlas->fonts[0];
    ASSERT_EQ(font->info.gpos, 0);
    ASSERT_NE(font->info.kern, 0);
    u32 pairs = 0;
    for (u32 k = 0; k < 193; k++) {
        const gl_glyph_t* g = &font->glyphs[k];
        std::vector<u32> codes, values;
        for (u32 c = 0; c < 193; c++) {
            int v = stbtt_GetCodepointKernAdvance(&font->info, (int)codepoints[k], (int)codepoints[c]);
            if (v) {
                codes.push_back(codepoints[c]);
                values.push_back((u32)v);
            }
        }
        ASSERT_EQ(g->kern_count, codes.size()) << k;
        EXPECT_EQ(std::vector<u32>(g->kern, g->kern + g->kern_count), codes);
        EXPECT_EQ(std::vector<u32>(g->kern + g->kern_count, g->kern + 2 * g->kern_count), values);
        pairs += g->kern_count;
    }
    EXPECT_GT(pairs, 100u);
    // And the measure uses them: "AV" is narrower than its two advances.
    const gl_glyph_t& a = font->glyphs[gl_font_find_glyph(font, 'A')];
    const gl_glyph_t& v = font->glyphs[gl_font_find_glyph(font, 'V')];
    int kern = stbtt_GetCodepointKernAdvance(&font->info, 'A', 'V');
    EXPECT_LT(kern, 0);
    gl_text_bounds_t b = gl_text_measure(font, DATA_LITERAL("AV"), codepoint_invalid, 0, 0);
    EXPECT_FLOAT_EQ(b.max_x, -a.left + a.advance + (f32)kern * font->scale + v.advance);
}

// A window that holds every code point leaves the search to start at 0: a code point below
// the smallest wraps past the window and is searched for over the whole set, and one inside
// the window that the font lacks gives glyph 0.
TEST(FontAtlas, SearchFromTheFirstCodePointWhenTheWindowHoldsThemAll)
{
    std::vector<u8> sans = sans_file();
    std::vector<u32> codepoints = {0xFFFD, 0xFFF0};
    std::vector<u8> block(0x100000);
    gl_font_atlas_t* atlas = nullptr;
    i32 error = one_font_atlas(block, sans, 14, codepoints.data(), 2, DATA_LITERAL("sans.ttf"), &atlas);
    ASSERT_EQ(error, 0);
    const gl_font_t* font = &atlas->fonts[0];
    EXPECT_EQ(font->search_first, 0u);
    EXPECT_EQ(font->fallback_glyph, 1u);
    EXPECT_EQ(gl_font_find_glyph(font, 'A'), 1u);        // below the smallest: the fallback
    EXPECT_EQ(gl_font_find_glyph(font, 0xFFEF), 1u);
    EXPECT_EQ(gl_font_find_glyph(font, 0xFFF1), 0u);     // inside the window, not baked
    EXPECT_EQ(gl_font_find_glyph(font, 0xFFFD), 1u);
    EXPECT_EQ(gl_font_find_glyph(font, 0x10FFFF), 1u);
}

// An atlas baked again at another size (a display of another scale) shares the files but
// builds every table and the bitmap anew in a block of its own, large enough for text that
// outgrows the 1 MiB block, and is exactly what a first build at that size gives.
TEST(FontAtlas, ResizedAtlasIsAFreshBuildAtTheNewSize)
{
    i32 error = 0;
    gl_font_atlas_t* small = gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH),
                                                             DATA_LITERAL(TEXT_SANS_PATH), 24, &error);
    ASSERT_EQ(error, 0);
    f32 previous = 24.0f;
    for (u32 pixels : {36u, 48u, 72u, 24u}) {
        SCOPED_TRACE(pixels);
        gl_font_atlas_t* big = gl_font_atlas_create_resized(small, (f32)pixels, &error);
        ASSERT_EQ(error, 0);
        ASSERT_NE(big, nullptr);
        ASSERT_NE(big, small);
        gl_font_atlas_t* direct = gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH),
                                                                  DATA_LITERAL(TEXT_SANS_PATH), pixels, &error);
        ASSERT_EQ(error, 0);
        ASSERT_EQ(big->font_count, 2);
        EXPECT_EQ(big->width, direct->width);
        EXPECT_EQ(big->height, direct->height);
        EXPECT_EQ(std::vector<u8>(big->bitmap.bytes, big->bitmap.bytes + big->bitmap.used),
                  std::vector<u8>(direct->bitmap.bytes, direct->bitmap.bytes + direct->bitmap.used));
        const u8* begin = big->memory.bytes;
        const u8* end = begin + big->memory.used;
        for (u32 f = 0; f < 2; f++) {
            const gl_font_t& a = big->fonts[f];
            const gl_font_t& b = direct->fonts[f];
            EXPECT_EQ(a.file.bytes, small->fonts[f].file.bytes);  // shared, not read again
            EXPECT_EQ(a.pixel_height, (f32)pixels);
            EXPECT_EQ(a.scale, b.scale);
            EXPECT_EQ(a.keep_left_bearing, b.keep_left_bearing);
            EXPECT_EQ(a.search_first, 183u);
            EXPECT_EQ(a.fallback_glyph, 192u);
            EXPECT_EQ(memcmp(a.direct_index, b.direct_index, sizeof(a.direct_index)), 0);
            // Glyphs and kerning pairs live in the new block and match a first build.
            EXPECT_TRUE((const u8*)a.glyphs >= begin && (const u8*)(a.glyphs + a.codepoint_count) <= end);
            for (u32 k = 0; k < a.codepoint_count; k++) {
                const gl_glyph_t& g = a.glyphs[k];
                const gl_glyph_t& h = b.glyphs[k];
                ASSERT_TRUE(g.x0 == h.x0 && g.y0 == h.y0 && g.x1 == h.x1 && g.y1 == h.y1 && g.top == h.top &&
                            g.bottom == h.bottom && g.left == h.left && g.right == h.right &&
                            g.advance == h.advance && g.kern_count == h.kern_count)
                    << "font " << f << " glyph " << k;
                EXPECT_TRUE((const u8*)g.kern >= begin && (const u8*)(g.kern + 2 * g.kern_count) <= end);
                EXPECT_EQ(memcmp(g.kern, h.kern, 8 * (u64)g.kern_count), 0);
            }
        }
        // Twice the size, twice the height of a capital (within the rasteriser's rounding).
        const gl_glyph_t& small_h = small->fonts[1].glyphs['H' - 0x20];
        const gl_glyph_t& big_h = big->fonts[1].glyphs['H' - 0x20];
        EXPECT_NEAR(big_h.top, small_h.top * (f32)pixels / previous, 1.0f);
        previous = (f32)pixels;
        gl_font_atlas_release(direct);
        // The old atlas can go: the new one stands alone.
        gl_font_atlas_release(small);
        small = big;
    }
    gl_font_atlas_release(small);
}

// Composite glyphs name components that may be composites again, and the library's shape
// reader walks every leaf of the tree: a 1 KB file can describe 8^8 leaves. A baked glyph's
// tree may hold 64 glyph records (repeats counted) and reach 8 components deep; within that the
// font bakes, beyond it (or in a cycle) it is refused. Each case is a triangle under `levels`
// composites of `k` components each.
TEST(FontErrors, CompositeTreesTooLargeOrTooDeepAreRefused)
{
    struct Case {
        const char* what;
        std::vector<u8> file;
        bool accepted;
    } cases[] = {
        {"8 deep, one component each", tiny_font_composite_tree(8, 1), true},
        {"9 deep", tiny_font_composite_tree(9, 1), false},
        {"63 records: 2 components, 5 levels", tiny_font_composite_tree(5, 2), true},
        {"127 records: 2 components, 6 levels", tiny_font_composite_tree(6, 2), false},
        {"40 records: 3 components, 3 levels", tiny_font_composite_tree(3, 3), true},
        {"85 records: 4 components, 3 levels", tiny_font_composite_tree(3, 4), false},
        {"8^8 leaves in about 1 KB", tiny_font_composite_tree(8, 8), false},
        {"64 records: 63 triangles under one composite", tiny_font_wide_composite(0, 63), true},
        {"65 records: 64 triangles under one composite", tiny_font_wide_composite(0, 64), false},
        {"64 records 8 deep: a chain of 7 and 55 triangles", tiny_font_wide_composite(7, 55), true},
        {"65 records 8 deep: a chain of 7 and 56 triangles", tiny_font_wide_composite(7, 56), false},
        {"64 records 9 deep: a chain of 8 and 54 triangles", tiny_font_wide_composite(8, 54), false},
        {"a composite naming itself",
         tiny_font_of({tiny_glyph({{0, 0, true}, {100, 0, true}, {50, 100, true}}, {2}), tiny_composite({2})}, 2),
         false},
        {"two composites naming each other",
         tiny_font_of({tiny_composite({2}), tiny_composite({1})}, 1), false},
    };
    EXPECT_LT(cases[6].file.size(), 1100u);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::vector<u32> codepoints = {'A'};
        std::vector<u8> block(0x100000);
        gl_font_atlas_t* atlas = nullptr;
        i32 error = one_font_atlas(block, c.file, 24, codepoints.data(), 1, DATA_LITERAL("tree.ttf"), &atlas);
        if (c.accepted) {
            ASSERT_EQ(error, 0);
            const gl_glyph_t& g = atlas->fonts[0].glyphs[0];
            EXPECT_GT(g.x1, g.x0);  // the triangle at the bottom of the tree was drawn
        } else {
            EXPECT_EQ(error, 33);
            EXPECT_EQ(atlas->font_count, 0);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0], line_for(error_gl_font_file_not_truetype, "tree.ttf"));
        }
    }
}

// Kerning tables (GPOS) made to mislead the check or to take its walk long: the library's
// kerning query must never read past the file (each file is an exact heap copy, so the
// sanitizer sees a read past its end), and a table is either built (its pairs as asked) or
// refused as no usable font. The set is the program's 193 code points: 'A' is glyph 1, the rest
// glyph 0, and every case covers both.
TEST(FontErrors, HostileKerningTablesAreRefusedOrBuilt)
{
    const i32 every_pair = -50;
    struct Case {
        const char* what;
        std::vector<u8> gpos;
        i32 error;
        i32 kerning;  // every pair's value when built
    } cases[] = {
        {"65 subtables, the last naming a pair set 8 bytes past the end", tiny_gpos_pair_sets(65, 0, 8), 33, 0},
        {"the same, the set count 0 but the set inside", tiny_gpos_pair_sets(65, 0, 0), 0, 0},
        {"the same with its two sets counted", tiny_gpos_pair_sets(65, 2, 0), 0, 0},
        {"a pair set past the end in the first subtable", tiny_gpos_pair_sets(1, 0, 2), 33, 0},
        {"400 lookups x 400 subtables x 400 ranges", tiny_gpos_repeated(400, 400, 400, false, every_pair), 0, every_pair},
        {"400 x 400 x 400 ranges of every glyph", tiny_gpos_repeated(400, 400, 400, true, every_pair), 0, every_pair},
        {"30,000 lookups of one subtable of one range", tiny_gpos_repeated(30000, 1, 1, true, every_pair), 0, every_pair},
        {"400 subtables sharing one pair set of 1,000", tiny_gpos_shared_set(400, 1000), 33, 0},
        {"4 subtables sharing one pair set of 1,000", tiny_gpos_shared_set(4, 1000), 0, 0},
        {"a class definition of unknown format in the last two bytes", tiny_gpos_class_def_at_end(), 0, 0},
    };
    EXPECT_LT(cases[0].gpos.size(), 1100u);
    EXPECT_LT(cases[4].gpos.size(), 4400u);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::vector<u8> made = tiny_font_of({tiny_glyph({{0, 0, true}, {100, 0, true}, {50, 100, true}}, {2})}, 1, 0, &c.gpos);
        std::vector<u8> file = made;  // exactly the file's size
        std::vector<u32> codepoints = stored_codepoints;
        std::vector<u8> block(0x100000);
        gl_font_atlas_t* atlas = nullptr;
        i32 error = one_font_atlas(block, file, 14, codepoints.data(), 193, DATA_LITERAL("kerning.ttf"), &atlas);
        EXPECT_EQ(error, c.error);
        if (error) {
            EXPECT_EQ(atlas->font_count, 0);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0], line_for(error_gl_font_file_not_truetype, "kerning.ttf"));
            continue;
        }
        const gl_font_t* font = &atlas->fonts[0];
        // The library's own query agrees (and reads inside the file) for both glyphs.
        for (u32 first : {(u32)' ', (u32)'A'})
            for (u32 second : {(u32)' ', (u32)'A'})
                EXPECT_EQ(stbtt_GetCodepointKernAdvance(&font->info, (int)first, (int)second), c.kerning);
        for (u32 k = 0; k < 193; k++) {
            const gl_glyph_t& g = font->glyphs[k];
            ASSERT_EQ(g.kern_count, c.kerning ? 193u : 0u) << k;
            for (u32 p = 0; p < g.kern_count; p++) {
                ASSERT_EQ(g.kern[p], codepoints[p]);
                ASSERT_EQ((i32)g.kern[g.kern_count + p], c.kerning);
            }
        }
    }
}

// A table that kerns by every route (pair sets, classes, two lookups), mutated a few words at a
// time into tables of wrong offsets, counts and formats: whatever the check accepts, the
// library's own pair query reads inside the file (each file is an exact heap copy, so the
// sanitizer sees a read past it) and the built table gives exactly the library's answers, for a
// set whose code points share glyph 0 ('A' is glyph 1).
TEST(FontAtlas, MutatedKerningTablesAreRefusedOrMatchTheLibrary)
{
    std::mt19937 random(33);
    const std::vector<u32> set = {' ', '!', 'A', 'V', 0xFFFD};
    const std::vector<u8> route = tiny_gpos_every_route();
    u32 built = 0, kerned = 0;
    for (u32 round = 0; round < 3000; round++) {
        tiny_gpos_t g;
        g.bytes = route;
        u32 words = (u32)route.size() / 2;
        for (u32 change = random() % 4; round > 0 && change < 4; change++) {
            u32 at = 5 + random() % (words - 5);  // the header stays
            u32 pick = random() % 8;
            u32 v = pick < 3 ? random() % 4                       // counts, glyphs, formats
                  : pick < 6 ? 2 * (random() % (words + 4))       // offsets, mostly inside
                  : pick < 7 ? (u32)(u16)(i16)(random() % 201 - 100)
                             : random() % 65536;
            g.set16(2 * at, v);
        }
    std::vector<u8> made = tiny_font_of({tiny_glyph({{0, 0, true}, {100, 0, true}, {50, 100, true}}, {2})}, 1, 0, &g.bytes);
        std::vector<u8> file = made;
        std::vector<u32> codepoints = set;
        std::vector<u8> block(0x40000);
        gl_font_atlas_t* atlas = nullptr;
        log_set_quiet(1);
        i32 error = one_font_atlas(block, file, 8, codepoints.data(), (u32)set.size(), DATA_LITERAL("random.ttf"), &atlas);
        log_set_quiet(0);
        ASSERT_TRUE(error == 0 || error == 33) << round << ": " << error;
        if (error) continue;
        built++;
        const gl_font_t* font = &atlas->fonts[0];
        for (u32 k = 0; k < font->codepoint_count; k++) {
            const gl_glyph_t& glyph = font->glyphs[k];
            u32 p = 0;
            for (u32 c = 0; c < font->codepoint_count; c++) {
                i32 expected = stbtt_GetCodepointKernAdvance(&font->info, (int)font->codepoints[k], (int)font->codepoints[c]);
                if (expected == 0) continue;
                kerned++;
                ASSERT_LT(p, glyph.kern_count) << round;
                ASSERT_EQ(glyph.kern[p], font->codepoints[c]) << round;
                ASSERT_EQ((i32)glyph.kern[glyph.kern_count + p], expected) << round;
                p++;
            }
            ASSERT_EQ(p, glyph.kern_count) << round;
        }
    }
    // The mutations leave many tables the check takes, and kerning in them.
    printf("%u of 3000 mutated tables built, %u pairs kerned\n", built, kerned);
    EXPECT_GT(built, 300u);
    EXPECT_GT(kerned, 1000u);
}

// A height the atlas cannot draw is refused before the file is looked at, and the atlas is
// left as it was; the largest allowed height is added (not baked: its glyphs outgrow the block).
TEST(FontErrors, PixelHeightOutsideItsRange)
{
    std::vector<u8> sans = sans_file();
    struct {
        f32 height;
        i32 error;
    } cases[] = {
        {0.0f, 39}, {-0.0f, 39}, {-14.0f, 39}, {NAN, 39}, {INFINITY, 39}, {-INFINITY, 39},
        {2048.25f, 39}, {4294967296.0f, 39}, {1e-3f, 0}, {14.0f, 0}, {2048.0f, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.height);
        LogCapture log;
        std::vector<u8> block(0x100000);
        gl_font_atlas_t* atlas = atlas_in(block);
        u64 used = atlas->memory.used;
        i32 error = 0;
        gl_font_add(atlas, view(sans), c.height, gl_default_codepoints, 193, 0, DATA_LITERAL("sans.ttf"), &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(atlas->font_count, c.error ? 0 : 1);
        if (c.error) {
            EXPECT_EQ(atlas->memory.used, used);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0], line_for(error_gl_font_pixel_height, "sans.ttf"));
        }
    }
    // The text batch passes its 64-bit size on clamped to 32 bits; that height is refused too.
    i32 error = 0;
    EXPECT_EQ(gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH), DATA_LITERAL(TEXT_SANS_PATH),
                                              0xFFFFFFFFu, &error),
              nullptr);
    EXPECT_EQ(error, 39);
}

// A font added after a build takes the place of the built tables: a bake before the next build
// would write glyph records through pointers into the new font record. It is refused, and
// the build that follows gives the atlas a fresh build of both fonts gives.
TEST(FontAtlas, BakeAfterAddingAFontRefusesStaleTablesUntilBuilt)
{
    std::vector<u8> mono = mono_file(), sans = sans_file();
    std::vector<u32> codepoints = {'a', 'b', 0xFFFD};
    std::vector<u8> block(0x100000), fresh_block(0x100000);
    gl_font_atlas_t* atlas = atlas_in(block);
    i32 error = 0;
    gl_font_add(atlas, view(mono), 14, codepoints.data(), 3, 1, DATA_LITERAL("mono.ttf"), &error);
    gl_font_atlas_build(atlas, &error);
    ASSERT_EQ(error, 0);
    gl_font_add(atlas, view(sans), 14, codepoints.data(), 3, 0, DATA_LITERAL("sans.ttf"), &error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(atlas->fonts[0].glyphs, nullptr);
    EXPECT_EQ(atlas->bitmap.bytes, nullptr);
    {
        LogCapture log;
        gl_font_atlas_bake(atlas, &error);
        EXPECT_EQ(error, 40);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], error_messages[error_gl_font_atlas_bake_stale].text);
        EXPECT_EQ(atlas->memory.used, atlas->fonts_end);
    }
    error = 0;
    gl_font_atlas_build(atlas, &error);
    ASSERT_EQ(error, 0);

    gl_font_atlas_t* fresh = atlas_in(fresh_block);
    gl_font_add(fresh, view(mono), 14, codepoints.data(), 3, 1, DATA_LITERAL("mono.ttf"), &error);
    gl_font_add(fresh, view(sans), 14, codepoints.data(), 3, 0, DATA_LITERAL("sans.ttf"), &error);
    gl_font_atlas_build(fresh, &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(atlas->bitmap.used, fresh->bitmap.used);
    EXPECT_EQ(memcmp(atlas->bitmap.bytes, fresh->bitmap.bytes, fresh->bitmap.used), 0);
    for (u32 f = 0; f < 2; f++) {
        for (u32 k = 0; k < 3; k++) {
            EXPECT_EQ(atlas->fonts[f].glyphs[k].advance, fresh->fonts[f].glyphs[k].advance);
            EXPECT_EQ(atlas->fonts[f].glyphs[k].x0, fresh->fonts[f].glyphs[k].x0);
        }
    }
}

// The files are read into memory of the atlas's own: cutting or rewriting them after start-up
// changes nothing the atlas reads (a mapped file would fault on the lost pages, or show the
// new bytes to the rasteriser after the check had passed the old ones).
TEST(FontFiles, ChangingTheFilesAfterTheyWereReadChangesNothing)
{
    const char* names[2] = {"changed-mono.ttf", "changed-sans.ttf"};
    const std::vector<u8>* sources[2] = {&mono_file(), &sans_file()};
    for (u32 i = 0; i < 2; i++) {
        FILE* f = fopen(names[i], "wb");
        ASSERT_NE(f, nullptr);
        fwrite(sources[i]->data(), 1, sources[i]->size(), f);
        fclose(f);
    }
    i32 error = 0;
    gl_font_atlas_t* atlas = gl_font_atlas_create_from_files(DATA_LITERAL("changed-mono.ttf"),
                                                             DATA_LITERAL("changed-sans.ttf"), 14, &error);
    ASSERT_EQ(error, 0);
    std::vector<u8> first(atlas->memory.bytes, atlas->memory.bytes + atlas->memory.used);
    FILE* cut = fopen(names[0], "wb");  // emptied
    ASSERT_NE(cut, nullptr);
    fclose(cut);
    FILE* rewritten = fopen(names[1], "r+b");  // every byte overwritten
    ASSERT_NE(rewritten, nullptr);
    std::vector<u8> junk(sources[1]->size(), 0xFF);
    fwrite(junk.data(), 1, junk.size(), rewritten);
    fclose(rewritten);
    gl_font_atlas_build(atlas, &error);  // reads the files' bytes again: kerning and outlines
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::vector<u8>(atlas->memory.bytes, atlas->memory.bytes + atlas->memory.used), first);
    remove(names[0]);
    remove(names[1]);
}
