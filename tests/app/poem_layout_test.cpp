// The poem's displayed lines on the real default atlas: wrapping at the last space before the
// right edge, words longer than a line, the tail of a poem taller than the window, and a new
// layout when the width changes while a growing poem lays out only what it added.
#include "common/test_fonts.h"
#include "app/poem_layout.h"
#include <gtest/gtest.h>
#include <math.h>
#include <algorithm>
#include <string>
#include <vector>

static data_t text(const std::string& s) { return data_t{s.size(), s.size(), (u8*)s.data()}; }
static std::string view(data_t d) { return std::string((const char*)d.bytes, d.used); }

struct PoemLayoutTest : ::testing::Test {
    const gl_font_t* font = nullptr;
    f32 advance = 0;  // the monospace font's pen advance per character
    poem_layout_t* layout = new poem_layout_t();

    void SetUp() override
    {
        gl_font_atlas_t* atlas = test_default_font_atlas();
        ASSERT_NE(atlas, nullptr);
        font = atlas->fonts;
        advance = gl_text_measure(font, text("aaaaaaaaaa"), codepoint_invalid, 0, 0).max_x / 10.0f;
        ASSERT_GT(advance, 5.0f);
    }
    void TearDown() override { delete layout; }
    // A window whose text line holds `characters` and half of one more.
    f32 width_for(f32 characters) { return 2 * poem_layout_margin + (characters + 0.5f) * advance; }
    std::string shown(const std::string& poem, f32 width, f32 height = 10000.0f)
    {
        return view(poem_layout_visible(layout, font, text(poem), width, height));
    }
    std::vector<poem_line_t> lines()
    {
        std::vector<poem_line_t> all;
        for (u64 k = 0; k < layout->line_count; ++k) all.push_back(layout->lines[k % poem_layout_max_lines]);
        return all;
    }
};

TEST_F(PoemLayoutTest, WrapsAtTheLastSpaceBeforeTheRightEdge)
{
    struct {
        const char* poem;
        f32 characters;  // that fit on a line
        const char* shown;
    } cases[] = {
        {"quen mi ra .\n", 20, "quen mi ra .\n"},                      // fits: unchanged
        {"aaaa bbbb cccc dddd ", 11, "aaaa bbbb\ncccc dddd "},         // the space goes
        {"aaaa bbbb cccc dddd ", 9, "aaaa bbbb\ncccc dddd "},          // exactly fits; spaces hang
        {"aaaa bbbb cccc dddd ", 8, "aaaa\nbbbb\ncccc\ndddd "},
        {"aaaa ,\nbbbb cccc ", 6, "aaaa ,\nbbbb\ncccc "},               // the poem's break stays
        {"pertrichorxx ", 5, "pertr\nichor\nxx "},                      // longer than a line
        {"i pertrichor ", 5, "i\npertr\nichor "},
        {"abc ", 0, "a\nb\nc "},                                        // narrower than a glyph
    };
    for (auto& c : cases) {
        *layout = poem_layout_t{};
        EXPECT_EQ(shown(c.poem, width_for(c.characters)), c.shown) << c.poem << " / " << c.characters;
    }
}

TEST_F(PoemLayoutTest, TallPoemShowsItsLastLinesEndingWithTheNewestWord)
{
    f32 line = (f32)(font->ascent - font->descent + font->line_gap) * font->scale;
    u32 fit = poem_layout_lines_that_fit(font, 720.0f);
    // The last line's descender stays inside the window, one more would not.
    EXPECT_GE(720.0f - 30.0f - (f32)(fit - 1) * line, 0.0f);
    EXPECT_LT(720.0f - 30.0f - (f32)fit * line, 0.0f);
    EXPECT_EQ(poem_layout_lines_that_fit(font, 10.0f), 1u);

    std::string poem;
    for (u32 i = 0; i < 300; ++i) poem += "word" + std::to_string(i) + (i % 3 == 2 ? " .\n" : " ");
    poem += "newest ";
    std::string s = shown(poem, 1280.0f, 720.0f);
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n') + 1, (long)fit);
    EXPECT_EQ(s.substr(s.size() - 7), "newest ");
    // The tail is the poem's own end, line breaks included.
    EXPECT_EQ(poem.substr(poem.size() - s.size()), s);
}

TEST_F(PoemLayoutTest, GrowingPoemLaysOutOnlyItsEndAndAResizeLaysItOutAgain)
{
    std::string poem;
    poem.reserve(30000);  // one arena, as in the game
    for (u32 i = 0; poem.size() < 20000; ++i) {
        poem += std::string(1 + i % 9, 'a' + i % 26) + (i % 17 == 16 ? " ;\n" : " ");
        poem_layout_update(layout, font, text(poem), 1920.0f);
    }
    EXPECT_EQ(layout->full_layouts, 1u);
    // Each word walked its own bytes and at most one line again.
    EXPECT_LT(layout->bytes_walked, poem.size() * 20);
    std::vector<poem_line_t> grown = lines();

    poem_layout_t* fresh = new poem_layout_t();
    poem_layout_update(fresh, font, text(poem), 1920.0f);
    ASSERT_EQ(fresh->line_count, layout->line_count);
    for (u64 k = 0; k < grown.size(); ++k) {
        EXPECT_EQ(fresh->lines[k].start, grown[k].start) << k;
        EXPECT_EQ(fresh->lines[k].end, grown[k].end) << k;
    }
    delete fresh;

    // Fullscreen to 1280 x 720: everything is laid out again, into more lines.
    u64 wide_lines = layout->line_count;
    std::string tail = shown(poem, 1280.0f, 720.0f);
    EXPECT_EQ(layout->full_layouts, 2u);
    EXPECT_GT(layout->line_count, wide_lines);
    for (u64 k = 0; k < layout->line_count; ++k) {
        const poem_line_t& l = layout->lines[k % poem_layout_max_lines];
        // Trailing spaces may hang past the edge; the words do not.
        u32 end = l.end;
        while (end > l.start && poem[end - 1] == ' ') --end;
        f32 right = gl_text_measure(font, data_t{end - l.start, end - l.start, (u8*)poem.data() + l.start},
                                codepoint_invalid, poem_layout_margin, 0).max_x;
        EXPECT_LE(right, 1280.0f - poem_layout_margin) << k;
    }
    // Nothing changed: nothing is walked.
    u64 walked = layout->bytes_walked;
    EXPECT_EQ(shown(poem, 1280.0f, 720.0f), tail);
    EXPECT_EQ(layout->bytes_walked, walked);
}

// On a scaled display the margins grow with the scale: the same window wraps a line sooner
// with 20-pixel margins than with 10, fits fewer lines below a lower first line, and a change
// of margin lays the poem out again instead of keeping lines made for the old one.
TEST_F(PoemLayoutTest, ScaledMarginsWrapSoonerAndLayOutAgain)
{
    f32 width = width_for(9);  // "aaaa bbbb" fits exactly with 10-pixel margins
    std::string poem = "aaaa bbbb cccc ";
    EXPECT_EQ(shown(poem, width), "aaaa bbbb\ncccc ");
    layout->margin = 2 * poem_layout_margin;
    EXPECT_EQ(shown(poem, width), "aaaa\nbbbb\ncccc ");
    EXPECT_EQ(layout->full_layouts, 2u);
    layout->margin = 0;  // unset: the 96-DPI margin
    EXPECT_EQ(shown(poem, width), "aaaa bbbb\ncccc ");

    f32 line = (f32)(font->ascent - font->descent + font->line_gap) * font->scale;
    std::string tall;
    for (u32 i = 0; i < 100; ++i) tall += "w" + std::to_string(i) + " .\n";
    for (f32 top : {30.0f, 60.0f}) {
        *layout = poem_layout_t{};
        layout->top = top;
        std::string s = shown(tall, 1280.0f, 720.0f);
        u32 lines = (u32)std::count(s.begin(), s.end(), '\n') + 1;
        // The last shown line's descender stays inside the window, one more would not.
        EXPECT_GE(720.0f - top - (f32)(lines - 1) * line, 0.0f) << top;
        EXPECT_LT(720.0f - top - (f32)lines * line, 0.0f) << top;
    }
}

// The layout breaks lines where the text is drawn breaking them: at CR LF, a lone CR and a
// lone LF. A CR measured as a glyph of no width would leave the line running on past it, and
// the words after it would wrap where the drawn line has room. Growing the poem across a CR LF
// gives the lines a whole layout gives.
TEST_F(PoemLayoutTest, EveryLineBreakTheTextDrawsBreaksTheLine)
{
    struct {
        const char* poem;
        const char* shown;
    } cases[] = {
        {"one\rtwo", "one\ntwo"},       {"one\r\ntwo", "one\ntwo"},     {"one\n\rtwo", "one\n\ntwo"},
        {"one\r\rtwo", "one\n\ntwo"},  {"one\r\n\ntwo", "one\n\ntwo"}, {"one\r", "one\n"},
        // In a line of five characters: each part fits on the line the CR starts.
        {"aaaa\rbbbb\rcccc", "aaaa\nbbbb\ncccc"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.poem);
        poem_layout_t* fresh = new poem_layout_t();
        EXPECT_EQ(view(poem_layout_visible(fresh, font, text(c.poem), width_for(5), 10000.0f)), c.shown);
        delete fresh;
    }

    std::string poem;
    poem.reserve(64);
    for (const char* piece : {"one\r", "\n", "two\r", "\r", "\n", "three"}) {
        poem += piece;
        poem_layout_update(layout, font, text(poem), width_for(20));
    }
    EXPECT_EQ(layout->full_layouts, 1u);
    EXPECT_EQ(shown(poem, width_for(20)), "one\ntwo\n\nthree");
}

// However low the window, the line with the newest word is the one shown: with room for one
// line, the empty line after a closing punctuation mark must not take its place.
TEST_F(PoemLayoutTest, NewestWordIsShownAtEveryHeightThatHoldsALine)
{
    const char* poems[][2] = {
        // poem, its newest word
        {"quen mi ra .\n", "."},
        {"quen mi ra .\nwe sky ", "sky"},
        {"quen mi ra .\nwe sky ,\n", ","},
        {"newest ", "newest"},
    };
    // The lowest window with room for a second line: its descender reaches the bottom edge.
    f32 line = (f32)(font->ascent - font->descent + font->line_gap) * font->scale;
    f32 two = ceilf(30.0f + line);
    for (f32 height : {10.0f, 40.0f, 57.0f, two - 1.0f, two, 90.0f, 720.0f}) {
        u32 fit = poem_layout_lines_that_fit(font, height);
        for (auto& p : poems) {
            *layout = poem_layout_t{};
            std::string s = shown(p[0], 1280.0f, height);
            std::string poem = p[0];
            std::string newest = p[1];
            // The newest word ends the text drawn (a closing line feed may follow it, when the
            // empty line after it fits too).
            std::string trimmed = s.substr(0, s.find_last_not_of(" \n") + 1);
            EXPECT_GE(trimmed.size(), newest.size()) << height << " / " << poem;
            EXPECT_EQ(trimmed.substr(trimmed.size() - std::min(trimmed.size(), newest.size())), newest)
                << height << " / " << poem << " shows " << s;
            EXPECT_LE((u32)std::count(s.begin(), s.end(), '\n') + 1, std::max(fit, 1u)) << height << " / " << poem;
        }
    }
    EXPECT_EQ(poem_layout_lines_that_fit(font, two - 1.0f), 1u);
    EXPECT_EQ(poem_layout_lines_that_fit(font, two), 2u);
}
