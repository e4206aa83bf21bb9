// UTF-8 decoding, and measurement against a pen model computed independently with the font
// library's own kerning query.
#include "text_fixture.h"
#include <gtest/gtest.h>
#include <string.h>

namespace {

// Taking the bytes as a list keeps a zero byte and malformed sequences intact; a std::string built
// from a plain literal would end at the first zero.
std::string bytes(std::initializer_list<u8> b) { return std::string(b.begin(), b.end()); }

// Both accessors dereference the shared atlas, so a test must assert that it is not null before
// calling either.
const gl_font_t* mono() { return &text_test_atlas()->fonts[0]; }
const gl_font_t* sans() { return &text_test_atlas()->fonts[1]; }

// The descent is negative below the baseline, so subtracting it adds: 800 and -200 units give
// 1000, times the scale. The line gap is left out, as the measure leaves it out too.
f32 line_height(const gl_font_t* f) { return (f32)(f->ascent - f->descent) * f->scale; }

// The pen after one line of code points, from the glyph records and stb_truetype's pair query.
f32 oracle_pen(const gl_font_t* font, const std::vector<u32>& codepoints, u32 previous, f32 x)
{
    f32 pen = x;
    bool has_previous = previous != codepoint_invalid;
    // Kerning looks at the glyph really drawn, so a previous code point without a glyph of its own
    // is first replaced by the one its fallback glyph stands for. The 0 is never read, since
    // has_previous guards it.
    u32 previous_glyph_codepoint = has_previous ? font->codepoints[gl_font_find_glyph(font, previous)] : 0;
    for (u32 c : codepoints) {
        u32 k = gl_font_find_glyph(font, c);
        const gl_glyph_t& g = font->glyphs[k];
        f32 a;
        // Only the first glyph of a line without context takes the other branch. There, unless the
        // font keeps its bearing, adding -left cancels the glyph's offset and its box starts
        // exactly at x.
        if (has_previous)
            a = (f32)stbtt_GetCodepointKernAdvance(&font->info, (int)previous_glyph_codepoint, (int)c) * font->scale;
        else
            a = font->keep_left_bearing ? 0.0f : -g.left;
        // The adjustment and the advance are summed before they reach the pen. Float addition
        // depends on order, and the tests compare this result with EXPECT_EQ.
        pen += a + g.advance;
        has_previous = true;
        previous_glyph_codepoint = font->codepoints[k];
    }
    return pen;
}

}  // namespace

TEST(Utf8Decode, Sequences)
{
    const u32 none = codepoint_invalid;
    struct Case { std::string text; u32 codepoint; u8 length; i32 status; };
    // Status 0 is a decoded code point, 1 empty input, 2 a truncated sequence, 5 a bad lead byte
    // and 6 a bad continuation byte. For example E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC. The
    // length is 0 when no lead byte was accepted.
    Case cases[] = {
        {"A", 'A', 1, 0},
        {bytes({0x00}), 0, 1, 0},
        {bytes({0x7F}), 0x7F, 1, 0},
        {"", none, 0, 1},
        {bytes({0xC3, 0xA9}), 0xE9, 2, 0},
        {bytes({0xC2, 0x80}), 0x80, 2, 0},
        {bytes({0xE2, 0x82, 0xAC}), 0x20AC, 3, 0},
        {bytes({0xE0, 0xA0, 0x80}), 0x800, 3, 0},
        {bytes({0xED, 0x9F, 0xBF}), 0xD7FF, 3, 0},
        {bytes({0xEE, 0x80, 0x80}), 0xE000, 3, 0},
        {bytes({0xF0, 0x90, 0x80, 0x80}), 0x10000, 4, 0},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), 0x1F600, 4, 0},
        {bytes({0xF4, 0x8F, 0xBF, 0xBF}), 0x10FFFF, 4, 0},
        // truncated: the length stays the sequence's
        {bytes({0xE2, 0x82}), none, 3, 2},
        {bytes({0xC3}), none, 2, 2},
        {bytes({0xF0, 0x9F, 0x98}), none, 4, 2},
        // bad lead bytes
        {bytes({0x82}), none, 0, 5},
        {bytes({0xBF, 0x41}), none, 0, 5},
        {bytes({0xC0, 0x80}), none, 0, 5},
        {bytes({0xC1, 0xBF}), none, 0, 5},
        {bytes({0xF5, 0x80, 0x80, 0x80}), none, 0, 5},
        {bytes({0xFF}), none, 0, 5},
        // bad continuation bytes: overlong, surrogate, above U+10FFFF, not a continuation
        {bytes({0xC3, 0x28}), none, 2, 6},
        {bytes({0xE0, 0x9F, 0xBF}), none, 3, 6},
        {bytes({0xED, 0xA0, 0x80}), none, 3, 6},
        {bytes({0xF0, 0x8F, 0xBF, 0xBF}), none, 4, 6},
        {bytes({0xF4, 0x90, 0x80, 0x80}), none, 4, 6},
        {bytes({0xE2, 0x28, 0xA1}), none, 3, 6},
        {bytes({0xE2, 0x82, 0x28}), none, 3, 6},
        {bytes({0xF0, 0x9F, 0x98, 0xC0}), none, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const u8* p = (const u8*)c.text.data();
        // These starting values match no expected result, so an output the decoder fails to write
        // shows up. The status has to start at 0, because any other value makes the call a no-op.
        u32 codepoint = 12345;
        u8 length = 99;
        i32 status = 0;
        gl_utf8_decode(p, p + c.text.size(), &codepoint, &length, &status);
        EXPECT_EQ(codepoint, c.codepoint);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(status, c.status);
    }
}

TEST(Utf8Decode, NonZeroStatusOnEntryWritesNothing)
{
    const u8 text[] = {0x41};
    u32 codepoint = 7;
    u8 length = 9;
    // The text is a valid 'A', which would give 0x41 and length 1, so the unchanged 7 and 9 show
    // that the status alone stopped the decoder.
    i32 status = 5;
    gl_utf8_decode(text, text + 1, &codepoint, &length, &status);
    EXPECT_EQ(codepoint, 7u);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(status, 5);
}

TEST(TextMeasure, EmptyText)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    // With nothing to measure, the previous code point comes back as the last one, so the kerning
    // context survives an empty piece of text.
    for (u32 previous : {codepoint_invalid, (u32)'A'}) {
        // Empty text has no height at all, unlike a lone line break, which counts as two lines.
        gl_text_bounds_t b = gl_text_measure(sans(), data_t{0, 0, nullptr}, previous, 3.5f, -2.0f);
        EXPECT_EQ(b.min_x, 3.5f);
        EXPECT_EQ(b.max_x, 3.5f);
        EXPECT_EQ(b.min_y, -2.0f);
        EXPECT_EQ(b.max_y, -2.0f);
        EXPECT_EQ(b.last_codepoint, previous);
    }
}

// Line counts, widest line and last code point for every line break rule.
TEST(TextMeasure, LineBreaks)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    struct Case { std::string text; u32 lines; std::string widest; u32 last; };
    const u32 none = codepoint_invalid;
    // CR LF is one break, but LF CR is two, so "A\n\rB" has three lines. A text that ends in a
    // break reports no last code point, because the new line starts without kerning context.
    Case cases[] = {
        {"Ab", 1, "Ab", 'b'},
        {"Ab\n", 2, "Ab", none},
        {"\n", 2, "", none},
        {"\r", 2, "", none},
        {"A\r\nB", 2, "A", 'B'},
        {"A\nB", 2, "A", 'B'},
        {"A\rB", 2, "A", 'B'},
        {"A\n\nB", 3, "A", 'B'},
        {"A\r\rB", 3, "A", 'B'},
        {"A\n\rB", 3, "A", 'B'},
        {"A\r\n\nB", 3, "A", 'B'},
        {"A\r\n", 2, "A", none},
        {"AB\nABCD\nA", 3, "ABCD", 'A'},
        {"x\r\n\r\nyz", 3, "yz", 'z'},
    };
    for (const gl_font_t* font : {mono(), sans()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.text));
            gl_text_bounds_t b = gl_text_measure(font, text_view(c.text), codepoint_invalid, 10.0f, 100.0f);
            EXPECT_EQ(b.min_x, 10.0f);
            EXPECT_EQ(b.min_y, 100.0f);
            EXPECT_FLOAT_EQ(b.max_y - b.min_y, c.lines * line_height(font));
            // Widening char by char is enough here because the widest lines are all ASCII.
            std::vector<u32> widest(c.widest.begin(), c.widest.end());
            // An empty widest line leaves the pen at its start, so "\n" expects max_x to be 10.
            EXPECT_EQ(b.max_x, oracle_pen(font, widest, codepoint_invalid, 10.0f));
            EXPECT_EQ(b.last_codepoint, c.last);
        }
    }
}

// Each rejected byte measures as one U+FFFD; valid UTF-8 as its code points.
TEST(TextMeasure, AgreesWithThePenModel)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    const u32 r = codepoint_replacement;
    struct Case { std::string text; std::vector<u32> codepoints; };
    // A rejected sequence consumes one byte, not the length the decoder reports: E2 82 reports 3
    // but yields two replacements, and after a bad C3 the 28 is still read as '('.
    Case cases[] = {
        {bytes({'A', 0xE2, 0x82}), {'A', r, r}},
        {bytes({0xC3, 0x28}), {r, '('}},
        {bytes({0xC0, 0x80}), {r, r}},
        {bytes({0xED, 0xA0, 0x80}), {r, r, r}},
        {bytes({0xF4, 0x90, 0x80, 0x80}), {r, r, r, r}},
        {"caf\xC3\xA9 na\xC3\xAF" "ve \xE2\x82\xAC" "5\xE2\x80\xA6", {'c', 'a', 'f', 0xE9, ' ', 'n', 'a', 0xEF, 'v', 'e', ' ', 0x20AC, '5', 0x2026}},
        {"AVATAR Toy WAVE LT", {'A', 'V', 'A', 'T', 'A', 'R', ' ', 'T', 'o', 'y', ' ', 'W', 'A', 'V', 'E', ' ', 'L', 'T'}},
        {"\xEF\xBF\xBD" "A", {r, 'A'}},
    };
    for (const gl_font_t* font : {mono(), sans()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.text));
            // The previous code point affects the first glyph only: with 'T' it is kerned, without
            // one its left bearing may be removed.
            for (u32 previous : {codepoint_invalid, (u32)'T'}) {
                gl_text_bounds_t b = gl_text_measure(font, text_view(c.text), previous, 7.25f, 0.0f);
                EXPECT_EQ(b.max_x, oracle_pen(font, c.codepoints, previous, 7.25f));
                EXPECT_EQ(b.last_codepoint, c.codepoints.back());
            }
        }
    }
    // The proportional stand-in kerns: "AV" is narrower than its two advances.
    const gl_font_t* f = sans();
    // The comparisons above would also hold if every kerning value were zero. This one needs a
    // real pair: the measured width must fall more than 0.5 below the unkerned sum of bearing and
    // advances.
    f32 kerned = gl_text_measure(f, DATA_LITERAL("AV"), codepoint_invalid, 0, 0).max_x;
    const gl_glyph_t& a = f->glyphs[gl_font_find_glyph(f, 'A')];
    const gl_glyph_t& v = f->glyphs[gl_font_find_glyph(f, 'V')];
    EXPECT_LT(kerned, -a.left + a.advance + v.advance - 0.5f);
}

TEST(TextMeasure, FirstGlyphBearingAndKerningContext)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    for (const gl_font_t* font : {mono(), sans()}) {
        const gl_glyph_t& j = font->glyphs[gl_font_find_glyph(font, 'j')];
        const gl_glyph_t& v = font->glyphs[gl_font_find_glyph(font, 'V')];
        // With a zero left offset, keeping and removing the bearing would give the same width and
        // the next check would prove nothing.
        ASSERT_NE(j.left, 0.0f);
        f32 width = gl_text_measure(font, DATA_LITERAL("j"), codepoint_invalid, 0, 0).max_x;
        EXPECT_EQ(width, font->keep_left_bearing ? j.advance : -j.left + j.advance);
        // Kerned against the code point passed in, never across a line break.
        f32 after_a = gl_text_measure(font, DATA_LITERAL("V"), 'A', 0, 0).max_x;
        // Given a previous code point, kerning takes the place of the bearing removal, so v.left
        // plays no part in either font.
        EXPECT_EQ(after_a, (f32)stbtt_GetCodepointKernAdvance(&font->info, 'A', 'V') * font->scale + v.advance);
        // The break drops the 'A', so V is measured like the start of a fresh text. The line
        // before it is empty, which leaves V's line to set max_x.
        gl_text_bounds_t broken = gl_text_measure(font, DATA_LITERAL("\nV"), 'A', 0, 0);
        EXPECT_EQ(broken.max_x, font->keep_left_bearing ? v.advance : -v.left + v.advance);
    }
}
