// An atlas made wider for characters beyond the program's set: those the fonts have are drawn
// from the fonts themselves, the others are lent by other files (a collection too) in the
// order given, and what no file has stays the fallback glyph. The wider atlas keeps its
// characters when it is baked again at another size, and leaves the program's set as it was.
#include "text_fixture.h"
#include "base/file.h"
#include "base/log.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

std::vector<u32> codepoints_of(const char* utf8)
{
    std::vector<u32> out;
    const u8* p = (const u8*)utf8;
    const u8* end = p + strlen(utf8);
    while (p < end) {
        u32 c = 0;
        u8 length = 0;
        i32 status = 0;
        gl_utf8_decode(p, end, &c, &length, &status);
        out.push_back(c);
        p += length;
    }
    return out;
}

gl_font_atlas_t* base_atlas()
{
    static gl_font_atlas_t* atlas;
    if (!atlas) {
        i32 error = 0;
        atlas = gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH), DATA_LITERAL(TEXT_SANS_PATH), 24,
                                                &error);
        EXPECT_EQ(error, 0);
    }
    return atlas;
}

// Whether any coverage byte inside the glyph's rectangle is set: the glyph has ink.
bool glyph_has_ink(const gl_font_atlas_t* atlas, const gl_glyph_t* g)
{
    for (u32 y = g->y0; y < g->y1; y++)
        for (u32 x = g->x0; x < g->x1; x++)
            if (atlas->bitmap.bytes[(u64)y * atlas->width + x]) return true;
    return false;
}

const gl_glyph_t* glyph_of(const gl_font_t* font, u32 c) { return &font->glyphs[gl_font_find_glyph(font, c)]; }

#ifdef QUEN_TEST_CJK_FONT
// The stand-in East Asian font wrapped as a one-font collection (.ttc), as Windows keeps its
// East Asian fonts: a "ttcf" header, and every table offset moved past it.
std::string write_collection(const char* path)
{
    i32 error = 0;
    data_t font = file_read_all(DATA_LITERAL(TEST_CJK_PATH), 0, &error);
    EXPECT_EQ(error, 0);
    std::vector<u8> bytes(font.bytes, font.bytes + font.used);
    const u32 header = 16;
    u32 tables = (u32)bytes[4] << 8 | bytes[5];
    for (u32 t = 0; t < tables; t++) {
        u8* at = &bytes[12 + 16 * t + 8];
        u32 offset = (u32)at[0] << 24 | (u32)at[1] << 16 | (u32)at[2] << 8 | at[3];
        offset += header;
        at[0] = (u8)(offset >> 24), at[1] = (u8)(offset >> 16), at[2] = (u8)(offset >> 8), at[3] = (u8)offset;
    }
    const u8 head[header] = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, (u8)header};
    FILE* f = fopen(path, "wb");
    EXPECT_NE(f, nullptr);
    fwrite(head, 1, header, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}
#endif

// Cyrillic and Polish letters that the stand-in fonts have, and a character past them: both
// fonts draw them from their own files, with their own kerning, and no lender is read.
TEST(TextWider, CharactersTheFontsHaveAreDrawnFromThem)
{
    gl_font_atlas_t* base = base_atlas();
    ASSERT_TRUE(base);
    std::vector<u32> wanted = codepoints_of("\xC5\x81ukasz \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xC4\x85\xC4\x99");  // Łukasz Иван ąę
    for (u32 c : {0x0141u, 0x0418u, 0x0105u}) EXPECT_FALSE(gl_font_draws(&base->fonts[0], c));
    gl_font_lender_t lender = {DATA_LITERAL("/nonexistent/never-read.ttf"), {}, {}, 0};
    i32 error = 0;
    gl_font_atlas_t* wide = gl_font_atlas_create_wider(base, 24.0f, wanted.data(), (u32)wanted.size(), &lender, 1, &error);
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(wide);
    EXPECT_EQ(lender.state, 0u) << "no character needed a lender";
    EXPECT_EQ(wide->font_count, 2);
    for (u32 f = 0; f < 2; f++) {
        const gl_font_t* font = &wide->fonts[f];
        for (u32 c : wanted) {
            EXPECT_TRUE(gl_font_draws(font, c)) << "font " << f << " U+" << std::hex << c;
            const gl_glyph_t* g = glyph_of(font, c);
            EXPECT_GT(g->advance, 0.0f);
            if (c != ' ') {
                EXPECT_TRUE(glyph_has_ink(wide, g)) << "U+" << std::hex << c;
            }
        }
        // The program's set is still there, glyph for glyph as wide as before.
        for (u32 c : {(u32)'A', 0xE9u, 0x20ACu, 0xFFFDu})
            EXPECT_EQ(glyph_of(font, c)->advance, glyph_of(&base->fonts[f], c)->advance);
    }
    // The monospace font stays monospace across scripts.
    EXPECT_EQ(glyph_of(&wide->fonts[0], 0x0418)->advance, glyph_of(&wide->fonts[0], 'A')->advance);
    gl_font_atlas_release(wide);
}

#ifdef QUEN_TEST_CJK_FONT
// Japanese characters: the first lender that can be had and has them lends them (an absent
// file and a file that is no font are passed over, the second with a line in the log); every
// font of the atlas draws them with the lender's glyphs, and a character no file has keeps
// the fallback glyph. Baked again at another size, the atlas still draws them.
TEST(TextWider, OtherScriptsAreLentInTheOrderGiven)
{
    gl_font_atlas_t* base = base_atlas();
    ASSERT_TRUE(base);
    std::string dir = testing::TempDir();
    std::string junk = dir + "quen_not_a_font.ttc";
    FILE* f = fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("this is no font at all, only words", f);
    fclose(f);
    std::string collection = write_collection((dir + "quen_cjk.ttc").c_str());
    std::vector<gl_font_lender_t> lenders(4);
    const std::string paths[] = {dir + "quen_absent.ttc", junk, collection, TEXT_SANS_PATH};
    for (u32 i = 0; i < 4; i++) lenders[i].path = data_t{paths[i].size(), paths[i].size(), (u8*)paths[i].data()};

    // 山田太郎 アクセス 。 and U+10FFFD, which none of the files has
    std::vector<u32> wanted = codepoints_of("\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\xE3\x82\xA2\xE3\x82\xAF"
                                            "\xE3\x82\xBB\xE3\x82\xB9\xE3\x80\x82\xF4\x8F\xBF\xBD");
    text_test_messages().clear();
    log_set_echo(text_test_echo);
    i32 error = 0;
    gl_font_atlas_t* wide =
        gl_font_atlas_create_wider(base, 24.0f, wanted.data(), (u32)wanted.size(), lenders.data(), 4, &error);
    log_set_echo(nullptr);
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(wide);
    EXPECT_EQ(lenders[0].state, 2u);
    EXPECT_EQ(lenders[1].state, 2u);
    EXPECT_EQ(lenders[2].state, 1u);
    EXPECT_EQ(lenders[3].state, 1u) << "read for the character that no earlier file has";
    bool named = false;
    for (const std::string& m : text_test_messages()) named = named || m.find(junk) != std::string::npos;
    EXPECT_TRUE(named) << "the file that is no font is named in the log";
    ASSERT_EQ(wide->font_count, 3) << "the two fonts and one lending font";
    const gl_font_t* lending = &wide->fonts[2];
    EXPECT_EQ(lending->file.bytes, lenders[2].file.bytes) << "the first file that has them lends them";
    for (u32 size : {24u, 36u}) {
        gl_font_atlas_t* atlas = wide;
        if (size != 24) {
            atlas = gl_font_atlas_create_resized(wide, (f32)size, &error);
            ASSERT_EQ(error, 0);
            gl_font_atlas_release(wide);  // the resized atlas keeps nothing of the old block
            wide = nullptr;
            lending = &atlas->fonts[2];
        }
        for (u32 font = 0; font < 2; font++) {
            for (u32 i = 0; i + 1 < wanted.size(); i++) {
                u32 c = wanted[i];
                ASSERT_TRUE(gl_font_draws(&atlas->fonts[font], c)) << size << " px, font " << font << " U+" << std::hex << c;
                const gl_glyph_t* g = glyph_of(&atlas->fonts[font], c);
                const gl_glyph_t* lent = glyph_of(lending, c);
                EXPECT_EQ(g->x0, lent->x0);
                EXPECT_EQ(g->y1, lent->y1);
                EXPECT_EQ(g->advance, lent->advance);
                EXPECT_EQ(g->kern_count, 0u);
                EXPECT_TRUE(glyph_has_ink(atlas, g));
                // About a square em at this size, as East Asian characters are.
                EXPECT_GT(g->advance, 0.6f * (f32)size) << "U+" << std::hex << c;
            }
            EXPECT_FALSE(gl_font_draws(&atlas->fonts[font], 0x10FFFD));
            // Measured with the lent glyphs, after a Latin letter and across a line.
            data_t text = DATA_LITERAL("A\xE5\xB1\xB1\xE7\x94\xB0");
            gl_text_bounds_t b = gl_text_measure(&atlas->fonts[font], text, codepoint_invalid, 0.0f, 0.0f);
            data_t latin = DATA_LITERAL("A");
            f32 a = gl_text_measure(&atlas->fonts[font], latin, codepoint_invalid, 0.0f, 0.0f).max_x;
            EXPECT_FLOAT_EQ(b.max_x, a + glyph_of(lending, 0x5C71)->advance + glyph_of(lending, 0x7530)->advance);
        }
        if (size != 24) gl_font_atlas_release(atlas);
    }
}

// A second widening keeps what the first one added and adds to the same lending font.
TEST(TextWider, AWiderAtlasWidensAgain)
{
    gl_font_atlas_t* base = base_atlas();
    ASSERT_TRUE(base);
    gl_font_lender_t lender = {DATA_LITERAL(TEST_CJK_PATH), {}, {}, 0};
    std::vector<u32> first = codepoints_of("\xE5\xB1\xB1\xD0\x98");  // 山И
    std::vector<u32> second = codepoints_of("\xE7\x94\xB0\xC5\x81");  // 田Ł
    i32 error = 0;
    gl_font_atlas_t* one = gl_font_atlas_create_wider(base, 24.0f, first.data(), 2, &lender, 1, &error);
    ASSERT_TRUE(one);
    gl_font_atlas_t* two = gl_font_atlas_create_wider(one, 24.0f, second.data(), 2, &lender, 1, &error);
    ASSERT_TRUE(two);
    gl_font_atlas_release(one);
    EXPECT_EQ(two->font_count, 3);
    for (u32 c : {0x5C71u, 0x0418u, 0x7530u, 0x0141u}) {
        EXPECT_TRUE(gl_font_draws(&two->fonts[0], c)) << std::hex << c;
        EXPECT_TRUE(glyph_has_ink(two, glyph_of(&two->fonts[0], c)));
    }
    gl_font_atlas_release(two);
}
#else
TEST(TextWider, OtherScriptsAreLentInTheOrderGiven)
{
    GTEST_SKIP() << "DroidSansFallbackFull.ttf was not found when the build was configured";
}
#endif

// The system's fonts are tried with those of the player's language first (its forms of the
// shared Chinese characters), every file once.
TEST(TextWider, LendersOfThePlayersLanguageComeFirst)
{
    struct Case {
        u32 language;
        const char* first;
    } cases[] = {
        {0x0411, "YuGothM.ttc"}, {0x0804, "msyh.ttc"},   {0x1004, "msyh.ttc"},
        {0x0404, "msjh.ttc"},    {0x0C04, "msjh.ttc"},   {0x0412, "malgun.ttf"},
        {0x0409, "segoeui.ttf"}, {0x0419, "segoeui.ttf"},
    };
    for (const Case& c : cases) {
        gl_default_font_lenders_for_language(c.language);
        ASSERT_GT(gl_default_font_lender_count, 5u);
        std::string first((const char*)gl_default_font_lenders[0].path.bytes, gl_default_font_lenders[0].path.used);
        EXPECT_EQ(first, std::string("C:\\Windows\\Fonts\\") + c.first) << std::hex << c.language;
        for (u32 i = 0; i < gl_default_font_lender_count; i++) {
            EXPECT_EQ(gl_default_font_lenders[i].state, 0u);
            for (u32 j = 0; j < i; j++)
                EXPECT_FALSE(gl_default_font_lenders[i].path.used == gl_default_font_lenders[j].path.used &&
                             memcmp(gl_default_font_lenders[i].path.bytes, gl_default_font_lenders[j].path.bytes,
                                    gl_default_font_lenders[i].path.used) == 0)
                    << "twice in the list: " << first;
        }
    }
}

// Without any lender a character beyond the fonts stays the fallback glyph (the replacement
// mark), and the atlas made is the one asked for all the same.
TEST(TextWider, WithoutALenderTheFallbackGlyphStays)
{
    gl_font_atlas_t* base = base_atlas();
    ASSERT_TRUE(base);
    u32 wanted[] = {0x5C71, 0x3002};
    i32 error = 0;
    gl_font_atlas_t* wide = gl_font_atlas_create_wider(base, 24.0f, wanted, 2, nullptr, 0, &error);
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->font_count, 2);
    const gl_font_t* font = &wide->fonts[0];
    EXPECT_FALSE(gl_font_draws(font, 0x5C71));
    EXPECT_EQ(gl_font_find_glyph(font, 0x5C71), font->fallback_glyph);
    EXPECT_EQ(font->codepoint_count, gl_default_codepoint_count);
    EXPECT_TRUE(glyph_has_ink(wide, glyph_of(font, 0x5C71))) << "the replacement mark is visible";
    gl_font_atlas_release(wide);
}

}  // namespace
