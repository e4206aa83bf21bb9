// Fuzz targets for the text code, checking results against a plain model, not only survival:
//   text: arbitrary bytes: a text and, in its last six bytes, the start point, colour, code
//         point before it, font and atlas (two atlases: with and without kerning). Every
//         position is decoded and compared with an independent strict decoder; the text is
//         measured and laid out in all four text vertex layouts and index sizes (exact heap buffers with the room the caller must give), and
//         every quad, index and bound is compared with a model of the pen written here from
//         the glyph records alone (lookup, kerning, line breaks, replacement per bad byte).
//   font: a whole font file (seeded with real TrueType fonts, see docs/fuzzing.md), added,
//         built and baked in an exact 1 MiB heap block. The file must be refused (33) or
//         baked, and a baked font must measure and lay out as the model says.
// Built as libFuzzer targets with clang (QUEN_FUZZ=ON defines QUEN_LIBFUZZER_TEXT or
// QUEN_LIBFUZZER_FONT), otherwise as a randomized test with a fixed seed.
#include "text_fixture.h"
#include "tiny_font.h"
#include "base/file.h"
#include "gl/text_geometry.h"
#include <algorithm>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(QUEN_LIBFUZZER_TEXT) || defined(QUEN_LIBFUZZER_FONT)
#define QUEN_LIBFUZZER 1
#endif
#include "common/fuzz_check.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The model.

// Strict UTF-8 by the numbers rather than by the lead byte table: count the leading ones,
// gather the continuation bits, then reject overlong forms, surrogates and values past
// U+10FFFF. Returns the sequence length, or 0 when the bytes at p are no valid sequence.
u32 model_decode(const u8* p, const u8* end, u32* codepoint)
{
    if (p >= end) return 0;
    u32 b = p[0];
    u32 n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || (u64)(end - p) < n) return 0;
    u32 value = n == 1 ? b : b & (0x7F >> n);
    for (u32 i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    static const u32 smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codepoint = value;
    return n;
}

// The glyph index without the direct table: a search of the sorted code points. Inside the
// 256-wide window above the smallest code point one the font lacks gives glyph 0; elsewhere
// one it lacks gives the fallback glyph.
u32 model_glyph(const gl_font_t* font, u32 codepoint)
{
    const u32* begin = font->codepoints;
    const u32* end = begin + font->codepoint_count;
    const u32* at = std::lower_bound(begin, end, codepoint);
    if (at != end && *at == codepoint) return (u32)(at - begin);
    if (codepoint - begin[0] < 256) return 0;
    return font->fallback_glyph;
}

i32 model_kern(const gl_glyph_t* previous, u32 codepoint)
{
    const u32* begin = previous->kern;
    const u32* end = begin + previous->kern_count;
    const u32* at = std::lower_bound(begin, end, codepoint);
    if (at != end && *at == codepoint) return (i32)begin[previous->kern_count + (at - begin)];
    return 0;
}

struct model_glyph_t {
    u32 glyph;
    f32 x, baseline;  // where the quad's left offset and bottom are measured from
};

struct model_t {
    std::vector<model_glyph_t> glyphs;
    f32 max_x, max_y;
    u32 last;
};

// The pen walked from (x, y) as the text layer promises: CR LF, CR and LF each break a line (the geometry
// steps down by ascent - descent + line gap, the measure counts up by ascent - descent); a
// byte that does not start a valid sequence is one U+FFFD; kerning against the glyph before,
// never across a line break; the first glyph of a line without one is moved left by its
// `left` unless the font keeps its bearing.
model_t model_walk(const gl_font_t* font, const u8* text, u64 length, u32 previous_codepoint, f32 x,
                   f32 y)
{
    model_t m;
    f32 scale = font->scale;
    f32 line_height = (f32)(font->ascent - font->descent) * scale;
    f32 line_step = (f32)(font->descent - font->ascent - font->line_gap) * scale;
    f32 pen = x, baseline = y;
    m.max_x = x;
    m.max_y = y + (length ? line_height : 0);
    m.last = previous_codepoint;
    const gl_glyph_t* previous =
        previous_codepoint == codepoint_invalid ? nullptr : &font->glyphs[model_glyph(font, previous_codepoint)];
    const u8* end = text + length;
    for (const u8* p = text; p < end;) {
        if (*p == '\r' || *p == '\n') {
            bool crlf = *p == '\r' && p + 1 < end && p[1] == '\n';
            if (pen > m.max_x) m.max_x = pen;
            pen = x;  // every line starts at the start x
            baseline += line_step;
            m.max_y += line_height;
            previous = nullptr;
            m.last = codepoint_invalid;
            p += crlf ? 2 : 1;
            continue;
        }
        u32 codepoint = codepoint_replacement;
        u32 n = model_decode(p, end, &codepoint);
        if (n == 0) codepoint = codepoint_replacement;
        p += n ? n : 1;
        u32 k = model_glyph(font, codepoint);
        const gl_glyph_t* g = &font->glyphs[k];
        f32 a = previous ? (f32)model_kern(previous, codepoint) * scale : font->keep_left_bearing ? 0.0f : -g->left;
        m.glyphs.push_back({k, pen + a, baseline});
        pen += a + g->advance;
        previous = g;
        m.last = codepoint;
    }
    if (pen > m.max_x) m.max_x = pen;
    return m;
}

// Two floats the same up to the rounding of a different order of additions.
bool near(f32 a, f32 b) { return fabsf(a - b) <= 1e-3f + 1e-5f * fabsf(b); }

u8 model_color_byte(f32 c)
{
    f32 v = c * 255.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (u8)nearbyintf(v);
}

// ---------------------------------------------------------------------------------------------
// The checks.

void check_decoder(const u8* begin, size_t size)
{
    const u8* end = begin + size;
    for (size_t i = 0; i <= size; i++) {
        u32 codepoint = 0x12345, expected = 0;
        u8 length = 0xEE;
        i32 status = 0;
        gl_utf8_decode(begin + i, end, &codepoint, &length, &status);
        u32 n = model_decode(begin + i, end, &expected);
        if (n) {
            FUZZ_CHECK(status == 0 && codepoint == expected && length == n);
        } else {
            FUZZ_CHECK(status != 0 && codepoint == codepoint_invalid);
        }
    }
}

// Where and how a text is laid out: the pen's start, the colour, the code point before it.
struct layout_t {
    f32 x, y;
    f32 color[4];
    u32 previous;
};

const layout_t layout_plain = {0, 0, {0.2f, 0.4f, 1.5f, -0.25f}, codepoint_invalid};

void check_layout(const gl_font_atlas_t* atlas, u32 f, const u8* text, size_t size, const layout_t& layout)
{
    const gl_font_t* font = &atlas->fonts[f];
    u32 previous = layout.previous;
    const f32* color = layout.color;
    model_t m = model_walk(font, text, size, previous, layout.x, layout.y);
    data_t view = {size, size, (u8*)text};
    gl_text_bounds_t b = gl_text_measure(font, view, previous, layout.x, layout.y);
    FUZZ_CHECK(b.min_x == layout.x && b.min_y == layout.y);
    FUZZ_CHECK(near(b.max_x, m.max_x) && near(b.max_y, m.max_y));
    FUZZ_CHECK(b.last_codepoint == m.last);

    static const gl_vertex_format_t formats[4] = {{2, 4, 2, 4}, {2, 4, 2, 2}, {2, 1, 2, 4}, {2, 1, 2, 2}};
    f32 inverse_width = 1.0f / atlas->width, inverse_height = 1.0f / atlas->height;
    for (const gl_vertex_format_t& format : formats) {
        bool packed = format.color_count == 1;
        u32 stride = gl_vertex_stride(format), index_size = format.index_size;
        // 16-bit indices start high enough to show a wrap; 32-bit ones past 65,535.
        u32 first = index_size == 2 ? 65534 - 4 * (u32)size : 70000;
        std::vector<u8> vertices(4 * (size_t)stride * size), indices(5 * (size_t)index_size * size);
        u32 count = gl_text_geometry(text, size, layout.x, layout.y, previous, atlas, f, vertices.data(),
                                     indices.data(), first, color, format);
        FUZZ_CHECK(count == m.glyphs.size());
        for (u32 i = 0; i < count && i < m.glyphs.size(); i++) {
            const gl_glyph_t& g = font->glyphs[m.glyphs[i].glyph];
            const f32 xs[4] = {g.left, g.right, g.left, g.right}, ys[4] = {g.bottom, g.bottom, g.top, g.top};
            const f32 us[4] = {(f32)g.x0, (f32)g.x1, (f32)g.x0, (f32)g.x1};
            const f32 vs[4] = {(f32)g.y0, (f32)g.y0, (f32)g.y1, (f32)g.y1};
            for (u32 k = 0; k < 4; k++) {
                const u8* v = vertices.data() + (size_t)(4 * i + k) * stride;
                f32 x, y, u, t;
                memcpy(&x, v, 4);
                memcpy(&y, v + 4, 4);
                memcpy(&u, v + (packed ? 12 : 24), 4);
                memcpy(&t, v + (packed ? 16 : 28), 4);
                FUZZ_CHECK(near(x, m.glyphs[i].x + xs[k]) && near(y, m.glyphs[i].baseline + ys[k]));
                FUZZ_CHECK(u == us[k] * inverse_width && t == vs[k] * inverse_height);
                if (packed) {
                    for (u32 c = 0; c < 4; c++) FUZZ_CHECK(v[8 + c] == model_color_byte(color[c]));
                } else {
                    FUZZ_CHECK(memcmp(v + 8, color, 16) == 0);
                }
            }
            for (u32 k = 0; k < 5; k++) {
                u32 index = 0;
                memcpy(&index, indices.data() + (size_t)(5 * i + k) * index_size, index_size);
                u32 expected = k < 4 ? first + 4 * i + k : (index_size == 2 ? 0xFFFF : 0xFFFFFFFF);
                FUZZ_CHECK(index == expected);
            }
        }
    }
}

// The second atlas: the same fonts at the program's own size with every kerning pair removed,
// so the walks take their paths for glyphs without pairs.
gl_font_atlas_t* fuzz_unkerned_atlas()
{
    static gl_font_atlas_t* atlas;
    if (!atlas) {
        i32 error = 0;
        atlas = gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH), DATA_LITERAL(TEXT_SANS_PATH), 14,
                                                &error);
        if (!atlas) abort();
        for (u32 f = 0; f < atlas->font_count; f++) {
            for (u32 k = 0; k < atlas->fonts[f].codepoint_count; k++) atlas->fonts[f].glyphs[k].kern_count = 0;
        }
    }
    return atlas;
}

// The input's last six bytes (fewer when it is shorter) choose how its text is laid out:
//   0: bit 0 the font, bit 1 the atlas (24 px with kerning, 14 px without), bits 2-4 the code
//      point before the text;
//   1, 2: the start x, a signed 16-bit count of 1/64 pixels; 3, 4: the start y;
//   5: the colour, two bits per channel (alpha from the red and green bits).
// The rest, before them, is the text.
const size_t fuzz_layout_bytes = 6;

[[maybe_unused]] void fuzz_text_one(const u8* data, size_t size)
{
    size_t tail = size < fuzz_layout_bytes ? size : fuzz_layout_bytes;
    u8 p[fuzz_layout_bytes] = {};
    memcpy(p, data + size - tail, tail);
    size -= tail;
    gl_font_atlas_t* atlas = (p[0] & 2) ? fuzz_unkerned_atlas() : text_test_atlas();
    if (!atlas) abort();
    // Its own allocation of exactly the text's size, so a read past the end is reported.
    std::vector<u8> text(data, data + size);
    check_decoder(text.data(), size);
    static const u32 previous[8] = {codepoint_invalid, 'A', 'T', 'f', ' ', 0xFFFD, 0x4E00, 0x20AC};
    static const f32 levels[4] = {0.0f, 1.0f, 0.2f, 1.5f};
    layout_t layout;
    layout.x = (f32)(i16)(p[1] | p[2] << 8) / 64.0f;
    layout.y = (f32)(i16)(p[3] | p[4] << 8) / 64.0f;
    layout.color[0] = levels[p[5] & 3];
    layout.color[1] = levels[(p[5] >> 2) & 3];
    layout.color[2] = levels[(p[5] >> 4) & 3];
    layout.color[3] = levels[(p[5] >> 6) & 3] - 0.25f * (f32)(p[5] & 1);
    layout.previous = previous[(p[0] >> 2) & 7];
    u32 font = (p[0] & 1) % atlas->font_count;
    check_layout(atlas, font, text.data(), size, layout);
}

// The code points a fuzzed font is baked with: capitals and small letters (kerning pairs) and
// U+FFFD, which the font may lack.
u32* fuzz_font_codepoints(u32* count)
{
    static u32 codepoints[53];
    for (u32 i = 0; i < 26; i++) {
        codepoints[i] = 'A' + i;
        codepoints[26 + i] = 'a' + i;
    }
    codepoints[52] = 0xFFFD;
    *count = 53;
    return codepoints;
}

[[maybe_unused]] void fuzz_font_one(const u8* data, size_t size)
{
    std::vector<u8> exact(data, data + size);  // its own allocation of exactly this size
    u32 count;
    u32* codepoints = fuzz_font_codepoints(&count);
    std::vector<u8> block(0x100000);
    data_t memory = {block.size(), 0, block.data()};
    gl_font_atlas_t* atlas = (gl_font_atlas_t*)data_alloc(&memory, sizeof(gl_font_atlas_t), 8);
    memset(atlas, 0, sizeof(*atlas));
    atlas->memory = memory;
    i32 error = 0;
    data_t file = {exact.size(), exact.size(), exact.data()};
    gl_font_add(atlas, file, 12, codepoints, count, 0, DATA_LITERAL("fuzzed.ttf"), &error);
    gl_font_atlas_build(atlas, &error);
    FUZZ_CHECK(error == 0 || error == 33 || error == 36 || error == 37);
    if (error == 0) {
        static const char* const texts[] = {"AVATAR Wave", "To\r\nyou\n\xEF\xBF\xBD\xC3"};
        for (const char* t : texts) check_layout(atlas, 0, (const u8*)t, strlen(t), layout_plain);
    }
}

}  // namespace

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

TEST(TextFuzz, RandomBytesLayOutAsTheModelSays)
{
    ASSERT_NE(text_test_atlas(), nullptr);
    std::mt19937 random(20240611);
    for (u32 i = 0; i < 3000; i++) {
        std::vector<u8> text = fuzz_random_text(random);
        // Every font and atlas with every code point before; the start and colour at random.
        text.push_back((u8)(i & 31));
        for (u32 b = 1; b < 6; b++) text.push_back((u8)random());
        fuzz_text_one(text.data(), text.size());
        if (HasFailure()) break;
    }
    // Valid sequences of every length, which random bytes rarely make, from a start off the
    // origin.
    std::string valid = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF AV\r\nTo\rV\n";
    for (char first : {'\0', '\1', '\2', '\3', '\x17'}) {
        std::string text = valid + first + "\x40\x1F\xC0\xF3\x1B";
        fuzz_text_one((const u8*)text.data(), text.size());
    }
}

// Damaged copies of a real font and of the hand-made one: cut short, or with bytes changed
// (mostly in the table directory and the tables' heads, where offsets live).
TEST(TextFuzz, DamagedFontFilesAreRefusedOrBakedAsTheModelSays)
{
    i32 error = 0;
    data_t sans = file_read_all(DATA_LITERAL(TEXT_SANS_PATH), 0, &error);
    ASSERT_EQ(error, 0);
    std::vector<std::vector<u8>> originals = {std::vector<u8>(sans.bytes, sans.bytes + sans.used),
                                              tiny_font_lone_last_point(true)};
    std::mt19937 random(777);
    for (u32 i = 0; i < 60; i++) {
        std::vector<u8> font = originals[i % 2];
        if (i % 5 == 0) font.resize(random() % font.size());
        u32 patches = 1 + random() % 8;
        for (u32 p = 0; p < patches && !font.empty(); p++) {
            u32 range = font.size() < 4096 ? (u32)font.size() : (random() % 2 ? 4096 : (u32)font.size());
            font[random() % range] = (u8)random();
        }
        fuzz_font_one(font.data(), font.size());
        if (HasFailure()) break;
    }
    for (const std::vector<u8>& font : originals) fuzz_font_one(font.data(), font.size());
}
#endif
