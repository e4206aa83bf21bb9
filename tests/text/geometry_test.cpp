// Text geometry: quads, indices and both vertex layouts, agreement with the measure's pen, line
// breaks, invalid UTF-8, and that nothing past the written glyphs is touched.
#include "text_fixture.h"
#include "tiny_font.h"
#include "gl/text_geometry.h"
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

namespace {

const u32 none = codepoint_invalid;
const gl_vertex_format_t format_float32 = gl_vertex_format_from_u32(gl_vertex_format_text);  // 4 colour floats, 32-bit indices
const gl_vertex_format_t format_packed16 = {2, 1, 2, 2};                                    // 4 colour bytes, 16-bit indices

struct Quad {
    f32 x[4], y[4], u[4], v[4];
    u8 color_bytes[4][4];
    f32 color[4][4];
};

// The output of one call in buffers with exactly the room the caller must give, plus a guard
// area that must stay untouched.
struct Output {
    u32 count = 0;
    std::vector<Quad> quads;
    std::vector<u32> indices;
};

const u8 canary = 0xA5;

Output run(const std::string& text, u32 font_index, f32 x, f32 y, u32 previous,
        gl_vertex_format_t format = format_float32, u32 first_vertex = 0,
        const f32* color = nullptr)
{
    static const f32 white[4] = {1, 1, 1, 1};
    if (!color) color = white;
    u32 stride = gl_vertex_stride(format);
    u32 index_size = format.index_size == 2 ? 2 : 4;
    size_t room_v = 4 * (size_t)stride * text.size(), room_i = 5 * (size_t)index_size * text.size();
    std::vector<u8> vertices(room_v + 64, canary), indices(room_i + 64, canary);
    Output r;
    r.count = gl_text_geometry((const u8*)text.data(), text.size(), x, y, previous, text_test_atlas(),
                               font_index, vertices.data(), indices.data(), first_vertex, color, format);
    size_t used_v = 4 * (size_t)stride * r.count, used_i = 5 * (size_t)index_size * r.count;
    for (size_t i = used_v; i < vertices.size(); i++) EXPECT_EQ(vertices[i], canary) << "vertex byte " << i;
    for (size_t i = used_i; i < indices.size(); i++) EXPECT_EQ(indices[i], canary) << "index byte " << i;
    for (u32 g = 0; g < r.count; g++) {
        Quad q = {};
        for (u32 k = 0; k < 4; k++) {
            const u8* p = vertices.data() + (size_t)(4 * g + k) * stride;
            memcpy(&q.x[k], p, 4);
            memcpy(&q.y[k], p + 4, 4);
            if (format.color_count == 1) {
                memcpy(q.color_bytes[k], p + 8, 4);
                memcpy(&q.u[k], p + 12, 4);
                memcpy(&q.v[k], p + 16, 4);
            } else {
                memcpy(q.color[k], p + 8, 16);
                memcpy(&q.u[k], p + 24, 4);
                memcpy(&q.v[k], p + 28, 4);
            }
        }
        r.quads.push_back(q);
        for (u32 k = 0; k < 5; k++) {
            if (index_size == 2) {
                u16 v;
                memcpy(&v, indices.data() + 2 * (5 * g + k), 2);
                r.indices.push_back(v);
            } else {
                u32 v;
                memcpy(&v, indices.data() + 4 * (5 * g + k), 4);
                r.indices.push_back(v);
            }
        }
    }
    return r;
}

const gl_font_t* font_at(u32 i) { return &text_test_atlas()->fonts[i]; }

// Glyph index of a drawn quad, found by its texture rectangle.
u32 glyph_of(const gl_font_t* font, const Quad& q)
{
    const gl_font_atlas_t* atlas = text_test_atlas();
    for (u32 k = 0; k < font->codepoint_count; k++) {
        const gl_glyph_t& g = font->glyphs[k];
        if (q.u[0] == (f32)g.x0 / atlas->width && q.v[0] == (f32)g.y0 / atlas->height &&
            q.u[3] == (f32)g.x1 / atlas->width && q.v[3] == (f32)g.y1 / atlas->height)
            return k;
    }
    return 0xFFFFFFFF;
}

}  // namespace

TEST(TextGeometry, QuadsFollowTheGlyphRecords)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    const gl_font_atlas_t* atlas = text_test_atlas();
    for (u32 f = 0; f < 2; f++) {
        const gl_font_t* font = font_at(f);
        Output r = run("Hi", f, 20.0f, 50.0f, none);
        ASSERT_EQ(r.count, 2u);
        f32 pen = 20.0f;
        for (u32 i = 0; i < 2; i++) {
            const gl_glyph_t& g = font->glyphs[gl_font_find_glyph(font, "Hi"[i])];
            const Quad& q = r.quads[i];
            f32 a = i == 0 && !font->keep_left_bearing ? -g.left : 0.0f;  // no H-i pair
            f32 x0 = pen + (a + g.left), x1 = pen + (a + g.right);
            f32 ex[4] = {x0, x1, x0, x1};
            f32 ey[4] = {50 + g.bottom, 50 + g.bottom, 50 + g.top, 50 + g.top};
            f32 eu[4] = {(f32)g.x0 / atlas->width, (f32)g.x1 / atlas->width, (f32)g.x0 / atlas->width, (f32)g.x1 / atlas->width};
            f32 ev[4] = {(f32)g.y0 / atlas->height, (f32)g.y0 / atlas->height, (f32)g.y1 / atlas->height, (f32)g.y1 / atlas->height};
            for (u32 k = 0; k < 4; k++) {
                EXPECT_EQ(q.x[k], ex[k]);
                EXPECT_EQ(q.y[k], ey[k]);
                EXPECT_EQ(q.u[k], eu[k]);
                EXPECT_EQ(q.v[k], ev[k]);
                for (u32 c = 0; c < 4; c++) EXPECT_EQ(q.color[k][c], 1.0f);
            }
            pen += a + g.advance;
        }
    }
}

TEST(TextGeometry, IndicesAndLayouts)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    const f32 orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    struct Case { gl_vertex_format_t format; u32 first; u32 restart; };
    Case cases[] = {
        {format_float32, 1000, 0xFFFFFFFF},
        {format_packed16, 40, 0xFFFF},
        {{2, 1, 2, 4}, 7, 0xFFFFFFFF},
        {{2, 4, 2, 2}, 0, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(gl_vertex_format_to_u32(c.format));
        Output r = run("abc", 1, 0, 0, none, c.format, c.first, orange);
        ASSERT_EQ(r.count, 3u);
        for (u32 i = 0; i < 3; i++) {
            for (u32 k = 0; k < 4; k++) EXPECT_EQ(r.indices[5 * i + k], c.first + 4 * i + k);
            EXPECT_EQ(r.indices[5 * i + 4], c.restart);
            for (u32 k = 0; k < 4; k++) {
                if (c.format.color_count == 1) {
                    const u8* b = r.quads[i].color_bytes[k];
                    EXPECT_EQ(std::vector<u8>(b, b + 4), (std::vector<u8>{255, 128, 0, 255}));
                } else {
                    EXPECT_EQ(std::vector<f32>(r.quads[i].color[k], r.quads[i].color[k] + 4),
                              std::vector<f32>(orange, orange + 4));
                }
            }
        }
        // Both layouts place the same quads.
        Output reference = run("abc", 1, 0, 0, none);
        for (u32 i = 0; i < 3; i++) {
            EXPECT_EQ(memcmp(r.quads[i].x, reference.quads[i].x, sizeof(f32) * 16), 0);
        }
    }
}

TEST(TextGeometry, PackedColourRoundsToNearestEvenAndClamps)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    // 2.5 / 255 times 255 gives exactly 2.5 in single precision: ties go to the even 2.
    f32 tie = 2.5f / 255.0f;
    ASSERT_EQ(tie * 255.0f, 2.5f);
    const f32 color[4] = {tie, -0.25f, 1.75f, NAN};
    Output r = run("a", 0, 0, 0, none, format_packed16, 0, color);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(std::vector<u8>(r.quads[0].color_bytes[0], r.quads[0].color_bytes[0] + 4),
              (std::vector<u8>{2, 0, 255, 0}));
}

// An empty text, or a font the atlas lacks, writes nothing and returns 0, on the text batch's
// own format and on the others alike.
TEST(TextGeometry, EmptyTextOrMissingFontWritesNothing)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    struct Case {
        const char* text;
        u32 font;
        gl_vertex_format_t format;
    } cases[] = {
        {"", 1, format_float32},
        {"", 0, format_packed16},
        {"Ab", 2, format_float32},
        {"Ab", 0xFFFFFFFF, format_float32},
        {"Ab", 2, format_packed16},
    };
    const f32 white[4] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        u8 vertices[256], indices[64];
        memset(vertices, canary, sizeof(vertices));
        memset(indices, canary, sizeof(indices));
        EXPECT_EQ(gl_text_geometry((const u8*)c.text, strlen(c.text), 0, 0, 'A', text_test_atlas(),
                                   c.font, vertices, indices, 0, white, c.format),
                  0u)
            << "font " << c.font << " text '" << c.text << "'";
        for (u8 b : vertices) EXPECT_EQ(b, canary);
        for (u8 b : indices) EXPECT_EQ(b, canary);
    }
}

// The pen before each glyph equals the measured width of the text before it, for both fonts,
// with and without a previous code point.
TEST(TextGeometry, PenAgreesWithTheMeasureGlyphForGlyph)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    const std::string texts[] = {"AVATAR Toy WAVE LT", "caf\xC3\xA9 \xE2\x82\xAC" "5\xE2\x80\xA6 y\xC3\xBF", "j.,;'Yo"};
    for (u32 f = 0; f < 2; f++) {
        const gl_font_t* font = font_at(f);
        for (const std::string& text : texts) {
            for (u32 previous : {none, (u32)'L'}) {
                SCOPED_TRACE(testing::Message() << f << " " << text << " " << previous);
                Output r = run(text, f, 31.5f, 0, previous);
                // Prefixes that end at a code point boundary, one per glyph.
                std::vector<size_t> ends;
                for (size_t i = 1; i <= text.size(); i++)
                    if (i == text.size() || ((u8)text[i] & 0xC0) != 0x80) ends.push_back(i);
                ASSERT_EQ(r.count, ends.size());
                for (u32 i = 0; i + 1 < r.count; i++) {
                    f32 pen = gl_text_measure(font, data_t{ends[i], ends[i], (u8*)text.data()}, previous, 31.5f, 0).max_x;
                    // The next glyph's box starts at pen + kerning + its left offset.
                    const Quad& next = r.quads[i + 1];
                    const gl_glyph_t& g = font->glyphs[glyph_of(font, next)];
                    u32 prev_cp = font->codepoints[glyph_of(font, r.quads[i])];
                    u32 next_cp = font->codepoints[glyph_of(font, next)];
                    f32 kern = (f32)stbtt_GetCodepointKernAdvance(&font->info, (int)prev_cp, (int)next_cp) * font->scale;
                    EXPECT_EQ(next.x[0], pen + (kern + g.left)) << "glyph " << i + 1;
                }
                f32 end_pen = gl_text_measure(font, text_view(text), previous, 31.5f, 0).max_x;
                const Quad& last = r.quads.back();
                const gl_glyph_t& g = font->glyphs[glyph_of(font, last)];
                EXPECT_NEAR(last.x[1] - g.right + g.advance, end_pen, 1e-3);
            }
        }
    }
}

TEST(TextGeometry, FirstGlyphStartsExactlyAtXWithoutABearingOrKernsAgainstThePrevious)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    const gl_font_t* sans = font_at(1);
    // Starts spread over many magnitudes, so that x - left + left would round away somewhere.
    for (u32 i = 0; i < 400; i++) {
        f32 x = (f32)i * 7.37f - 600.0f + (f32)i * (f32)i * 0.0131f;
        for (const char* text : {"j", "W", "Tree", "1"}) {
            Output r = run(text, 1, x, 0, none);
            ASSERT_EQ(r.quads[0].x[0], x) << text << " at " << x;
            ASSERT_EQ(r.quads[0].x[2], x);
        }
    }
    // With a previous code point the first glyph is kerned, not shifted.
    Output r = run("V", 1, 10, 0, 'A');
    const gl_glyph_t& v = sans->glyphs[gl_font_find_glyph(sans, 'V')];
    f32 kern = (f32)stbtt_GetCodepointKernAdvance(&sans->info, 'A', 'V') * sans->scale;
    ASSERT_NE(kern, 0.0f);
    EXPECT_EQ(r.quads[0].x[0], 10 + (kern + v.left));
    // The monospace font keeps its bearing.
    const gl_font_t* mono = font_at(0);
    Output m = run("j", 0, 10, 0, none);
    EXPECT_EQ(m.quads[0].x[0], 10 + mono->glyphs[gl_font_find_glyph(mono, 'j')].left);
}

// Line breaks of the geometry: the baseline moves down by a line and its gap; B starts at x
// again with no kerning against A. The measure counts the same texts' lines upward.
TEST(TextGeometry, LineBreaks)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    struct Case { std::string text; u32 lines_down; };
    Case cases[] = {{"A\r\nB", 1}, {"A\nB", 1}, {"A\rB", 1}, {"A\n\rB", 2}, {"A\r\rB", 2},
                    {"A\n\nB", 2}, {"A\r\n\nB", 2}, {"\r\nB", 1}};
    for (u32 f = 0; f < 2; f++) {
        const gl_font_t* font = font_at(f);
        const gl_glyph_t& b = font->glyphs[gl_font_find_glyph(font, 'B')];
        f32 step = (f32)(font->descent - font->ascent - font->line_gap) * font->scale;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << f << " " << testing::PrintToString(c.text));
            Output r = run(c.text, f, 5.0f, 300.0f, 'V');
            ASSERT_EQ(r.count, c.text[0] == 'A' ? 2u : 1u);
            const Quad& q = r.quads.back();
            f32 baseline = 300.0f;
            for (u32 i = 0; i < c.lines_down; i++) baseline += step;
            EXPECT_EQ(q.y[0], baseline + b.bottom);
            EXPECT_EQ(q.x[0], font->keep_left_bearing ? 5.0f + b.left : 5.0f);
            gl_text_bounds_t m = gl_text_measure(font, text_view(c.text), 'V', 5.0f, 300.0f);
            EXPECT_FLOAT_EQ(m.max_y - m.min_y, (c.lines_down + 1) * (f32)(font->ascent - font->descent) * font->scale);
        }
    }
}

TEST(TextGeometry, InvalidUtf8DrawsOneReplacementPerRejectedByte)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    const gl_font_t* font = font_at(1);
    const u32 r = 0xFFFD;
    struct Case { std::string text; std::vector<u32> codepoints; };
    Case cases[] = {
        {"\xC3\xA9", {0xE9}},
        {"\xC3\x28", {r, '('}},
        {"\xE2\x82", {r, r}},
        {"\xC0\x80", {r, r}},
        {"\xED\xA0\x80", {r, r, r}},
        {"\xF4\x90\x80\x80", {r, r, r, r}},
        {"a\xE4\xB8\x80" "b", {'a', r, 'b'}},  // U+4E00 decodes but is not baked: the fallback glyph
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Output run_result = run(c.text, 1, 0, 0, none);
        ASSERT_EQ(run_result.count, c.codepoints.size());
        for (u32 i = 0; i < run_result.count; i++)
            EXPECT_EQ(font->codepoints[glyph_of(font, run_result.quads[i])], c.codepoints[i]) << i;
    }
}

// A font with a line gap (the hand-made one: ascender 800, descender -200, gap 90 units at 20
// pixels) and without U+FFFD in its set: the geometry steps lines by ascent - descent + gap,
// the measure counts them by ascent - descent; a bad byte draws and measures the fallback,
// which is then the set's first glyph.
TEST(TextGeometry, LineGapAndASetWithoutTheReplacementCharacter)
{
    std::vector<u8> file = tiny_font({{0, 0, true}, {100, 0, true}, {50, 100, true}}, {2}, 90);
    std::vector<u8> block(0x100000);
    data_t memory = {block.size(), 0, block.data()};
    gl_font_atlas_t* atlas = (gl_font_atlas_t*)data_alloc(&memory, sizeof(gl_font_atlas_t), 8);
    memset(atlas, 0, sizeof(*atlas));
    atlas->memory = memory;
    std::vector<u32> codepoints = {'A'};
    i32 error = 0;
    gl_font_add(atlas, data_t{file.size(), file.size(), file.data()}, 20, codepoints.data(), 1, 1,
                DATA_LITERAL("tiny.ttf"), &error);
    gl_font_atlas_build(atlas, &error);
    ASSERT_EQ(error, 0);
    const gl_font_t* font = &atlas->fonts[0];
    EXPECT_EQ(font->line_gap, 90);
    EXPECT_EQ(font->fallback_glyph, 0u);

    std::string text = "A\nA\xFF";
    std::vector<u8> vertices(4 * 32 * text.size()), indices(5 * 4 * text.size());
    const f32 white[4] = {1, 1, 1, 1};
    u32 count = gl_text_geometry((const u8*)text.data(), text.size(), 0, 0, none, atlas, 0,
                                 vertices.data(), indices.data(), 0, white, format_float32);
    ASSERT_EQ(count, 3u);
    f32 first_bottom, second_bottom, third_x, second_x;
    memcpy(&first_bottom, vertices.data() + 4, 4);
    memcpy(&second_x, vertices.data() + 4 * 32, 4);
    memcpy(&second_bottom, vertices.data() + 4 * 32 + 4, 4);
    memcpy(&third_x, vertices.data() + 8 * 32, 4);
    EXPECT_FLOAT_EQ(first_bottom - second_bottom, (800 + 200 + 90) * font->scale);
    // The bad byte draws the fallback, glyph 0 ('A'), one advance to the right.
    EXPECT_FLOAT_EQ(third_x - second_x, font->glyphs[0].advance);

    gl_text_bounds_t b = gl_text_measure(font, data_t{text.size(), text.size(), (u8*)text.data()}, none, 0, 0);
    EXPECT_FLOAT_EQ(b.max_y, 2 * (800 + 200) * font->scale);
    EXPECT_FLOAT_EQ(b.max_x, 2 * font->glyphs[0].advance);
    EXPECT_EQ(b.last_codepoint, codepoint_replacement);
}

// The walks start as the SSE2 ones, so that a call is never left without one, and start-up then
// takes the AVX ones where the processor has them: the walk in use when the tests begin is the
// one that asking for AVX gives.
TEST(TextGeometry, StartUpTakesTheAvxWalksWhereItCan)
{
    gl_text_walk_t* at_start = gl_text_geometry_text_walk;
    ASSERT_NE(at_start, nullptr);
    bool avx = gl_text_geometry_use_avx(true);
    EXPECT_EQ(gl_text_geometry_text_walk, at_start);
    gl_text_geometry_use_avx(false);
    EXPECT_EQ(gl_text_geometry_text_walk != at_start, avx);
    gl_text_geometry_use_avx(true);
}
