// Everything the text code produces, reduced to checksums and compared with a table captured on
// the DejaVu stand-in fonts: the atlas bitmap byte for byte, every glyph record with its
// kerning table and its place in the atlas memory, the lookup tables, the vertices and indices
// of gl_text_geometry in every vertex layout and index size, and the bounds of gl_text_measure.
// Work that makes the text code faster must leave every one of these unchanged; a deliberate
// change of output recaptures the table (the failure message prints the new row).
//
// The checksums depend on the font files: with other DejaVu files than those the table was
// captured on, the test is skipped and says so.
#include "text_fixture.h"
#include "base/file.h"
#include "gl/text_geometry.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// FNV-1a, 64 bits, eight bytes a step: small, and the same on every build.
struct Hash {
    u64 value = 0xcbf29ce484222325ull;
    void bytes(const void* data, u64 length)
    {
        const u8* p = (const u8*)data;
        u64 i = 0;
        for (; i + 8 <= length; i += 8) {
            u64 word;
            memcpy(&word, p + i, 8);
            value = (value ^ word) * 0x100000001b3ull;
        }
        for (; i < length; i++) value = (value ^ p[i]) * 0x100000001b3ull;
    }
    template <typename T>
    void add(const T& v) { bytes(&v, sizeof(v)); }
};

// The font files the table was captured on (Debian 12's fonts-dejavu-core 2.37).
const u64 captured_mono_file = 0x2da64a8778a7377bull;
const u64 captured_sans_file = 0xfe33dcc739f27dbaull;

struct Row {
    const char* name;
    u64 host;
    u64 windows;
};

// Captured before the text code's speed work; see the head of the file. The two builds pack the
// atlas differently: stb_rect_pack sorts the glyph boxes with the C library's qsort, which keeps
// boxes of equal size in their order with glibc and not with msvcrt. Everything that depends on
// the places (bitmap, glyph rectangles, texture coordinates) has a checksum per build.
const Row captured[] = {
    {"atlas 14px", 0xf9d6d5f6560a0c55ull, 0xbf7ca51a51b01ec9ull},
    {"tables 14px font 0", 0xc42a2c0b6ed90660ull, 0x601d760881ad2d88ull},
    {"measure 14px font 0", 0x6fd4b1ddfd001c8dull, 0x6fd4b1ddfd001c8dull},
    {"tables 14px font 1", 0xe927a89bb2ff32ffull, 0x1e32179d838cbfb5ull},
    {"measure 14px font 1", 0xc01bc7374804c6f1ull, 0xc01bc7374804c6f1ull},
    {"atlas 24px", 0x6e831e756f39eb28ull, 0xca26480bbb7cb40bull},
    {"tables 24px font 0", 0x3c800fba30d05566ull, 0x2a30a3ef33eb84aeull},
    {"measure 24px font 0", 0x21f1a50a232e4a03ull, 0x21f1a50a232e4a03ull},
    {"geometry 24px font 0 float32", 0xa8c836b7aa261d12ull, 0x030ae6a3ba7c1d12ull},
    {"geometry 24px font 0 float16", 0x8f5ea1d72a9e1b10ull, 0xafb2538307781b10ull},
    {"geometry 24px font 0 packed32", 0x72ff35fc38f55080ull, 0x73be75cf36b6d080ull},
    {"geometry 24px font 0 packed16", 0x9ad46c4f4567e4f2ull, 0x586ade887a1364f2ull},
    {"geometry 24px font 0 packed_wide", 0x473bc190ef09baccull, 0x899217b75df7baccull},
    {"geometry 24px font 0 float_wide", 0x835290fcb84e4ea0ull, 0xfde1978c0f974ea0ull},
    {"tables 24px font 1", 0xc6a44c4b7f7cbde4ull, 0x85b31e1d2c46724cull},
    {"measure 24px font 1", 0xc3fa588160d5c1bdull, 0xc3fa588160d5c1bdull},
    {"geometry 24px font 1 float32", 0xa6e8a8f7a0304552ull, 0x2696dce5dee6c552ull},
    {"geometry 24px font 1 float16", 0x0f6cffa78c5ddd10ull, 0x718d87452a1a5d10ull},
    {"geometry 24px font 1 packed32", 0x350d423985933fc3ull, 0x725bd5433c46bfc3ull},
    {"geometry 24px font 1 packed16", 0x75277f5a32aacb61ull, 0x5d59f989c3194b61ull},
    {"geometry 24px font 1 packed_wide", 0x7a9a83a10768b784ull, 0x8c1f1aea3a91b784ull},
    {"geometry 24px font 1 float_wide", 0x1e1988449ecd0affull, 0xc46494159f520affull},
    {"atlas 32px", 0x8d3a0df076bf8e62ull, 0xe51a8323c5de3484ull},
    {"tables 32px font 0", 0x33cbf45f0ee8bf74ull, 0xb9feb0ede55efa78ull},
    {"measure 32px font 0", 0xfea53a1671d2c10dull, 0xfea53a1671d2c10dull},
    {"tables 32px font 1", 0xe062604009739961ull, 0xf59472ed946af23bull},
    {"measure 32px font 1", 0x61a255e3f561ca16ull, 0x61a255e3f561ca16ull},
};

u64 file_checksum(const char* path)
{
    i32 error = 0;
    data_t file = file_read_all(data_from_cstr(path), 0, &error);
    if (error || !file.bytes) return 0;
    Hash h;
    h.bytes(file.bytes, file.used);
    return h.value;
}

// Deterministic text over the whole baked set and what lies around it: ASCII words and
// punctuation (most kerning pairs), Latin-1 and Latin-9 letters as UTF-8, U+2026 and U+FFFD,
// code points the fonts lack (inside and outside the direct window), CR, LF and CR LF, and
// broken UTF-8 (bad lead bytes, truncated and overlong sequences, surrogates).
std::string mixed_text(u32 bytes, u32 seed)
{
    static const char* pieces[] = {
        "AVATAR", "Toy", "WAVE", "Ty", "LT", "Yo", "fi", "rn", "quen", "mira", " ", " ", " ", ", ", ". ",
        "\n", "\r\n", "\r", "\n\r", "\xC3\xA9", "\xC3\xA4", "\xE2\x82\xAC", "\xC5\x92", "\xC5\xB8",
        "\xE2\x80\xA6", "\xEF\xBF\xBD", "\xC2\xA4", "\xE4\xB8\x80", "\x09", "\xC3\x28", "\xC0\x80",
        "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF", "0123456789", "\"'`^~",
    };
    const u32 piece_count = sizeof(pieces) / sizeof(pieces[0]);
    std::string text;
    u32 state = seed;
    while (text.size() < bytes) {
        state = state * 1103515245u + 12345u;
        u32 pick = (state >> 16) % (piece_count + 40);
        if (pick < piece_count) {
            text += pieces[pick];
        } else {
            // Any code point of the baked set's Latin range, as UTF-8.
            u32 c = 0x20 + (state >> 8) % 0xE0;
            if (c < 0x80) {
                text += (char)c;
            } else {
                text += (char)(0xC0 | (c >> 6));
                text += (char)(0x80 | (c & 0x3F));
            }
        }
    }
    text.resize(bytes);
    return text;
}

std::vector<std::string> texts()
{
    std::vector<std::string> list = {
        "", "A", "AV", "Quenmira", "AVATAR, Toy, caf\xC3\xA9\r\nW\xC3\xA4rme \xE2\x82\xAC 5\xE2\x80\xA6",
        "A\r\nB", "A\nB", "A\rB", "A\n\rB", "A\r\rB", "\n", "\r\n\n", "\xE2\x82", "\xC3\x28",
        "\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80", " leading space", "\xC2\xA4\xE4\xB8\x80\x09",
    };
    list.push_back(mixed_text(2000, 1));
    list.push_back(mixed_text(12000, 7));
    return list;
}

u64 atlas_checksum(const gl_font_atlas_t* atlas)
{
    Hash h;
    h.add(atlas->width);
    h.add(atlas->height);
    h.add(atlas->font_count);
    h.add(atlas->fonts_end);
    h.add(atlas->memory.used);
    h.add((u64)(atlas->bitmap.bytes - atlas->memory.bytes));
    h.bytes(atlas->bitmap.bytes, atlas->bitmap.used);
    return h.value;
}

u64 font_checksum(const gl_font_atlas_t* atlas, u32 f)
{
    const gl_font_t* font = &atlas->fonts[f];
    Hash h;
    h.add((u64)((const u8*)font - atlas->memory.bytes));
    h.add((u64)((const u8*)font->glyphs - atlas->memory.bytes));
    h.add(font->codepoint_count);
    h.bytes(font->codepoints, 4 * (u64)font->codepoint_count);
    h.add(font->pixel_height);
    h.add(font->scale);
    h.add(font->ascent);
    h.add(font->descent);
    h.add(font->line_gap);
    h.bytes(font->direct_index, sizeof(font->direct_index));
    h.add(font->direct_first);
    h.add(font->search_first);
    h.add(font->keep_left_bearing);
    h.add(font->fallback_glyph);
    for (u32 k = 0; k < font->codepoint_count; k++) {
        const gl_glyph_t* g = &font->glyphs[k];
        h.add(g->x0);
        h.add(g->y0);
        h.add(g->x1);
        h.add(g->y1);
        h.add(g->left);
        h.add(g->bottom);
        h.add(g->right);
        h.add(g->top);
        h.add(g->advance);
        h.add(g->kern_count);
        h.add((u64)((const u8*)g->kern - atlas->memory.bytes));
        h.bytes(g->kern, 8 * (u64)g->kern_count);
    }
    return h.value;
}

// Every text laid out at three places, with and without a previous code point, into buffers
// filled with a pattern first; the written range and the 64 bytes after it count, so that
// bytes the call must not touch (between strided vertices and past the end) count too.
u64 geometry_checksum(const gl_font_atlas_t* atlas, u32 f, gl_vertex_format_t format)
{
    static const f32 color[4] = {1.0f, 0.5f, 0.25f, 0.75f};
    static const u32 previous[] = {codepoint_invalid, 'A', 0xE9, 0x2026, 0x4E00};
    static const f32 places[][2] = {{0, 0}, {100.25f, 713.5f}, {-3.75f, 0.125f}};
    u32 stride = gl_vertex_stride(format);
    u32 index_size = format.index_size == 2 ? 2 : 4;
    Hash h;
    u32 first_vertex = 0;
    for (const std::string& text : texts()) {
        std::vector<u8> vertices(4 * (size_t)stride * text.size() + 64, 0xCD);
        std::vector<u8> indices(5 * (size_t)index_size * text.size() + 64, 0xCD);
        for (const f32* place : places) {
            for (u32 p : previous) {
                memset(vertices.data(), 0xCD, vertices.size());
                memset(indices.data(), 0xCD, indices.size());
                u32 n = gl_text_geometry((const u8*)text.data(), text.size(), place[0], place[1], p,
                                         atlas, f, vertices.data(), indices.data(), first_vertex,
                                         color, format);
                h.add(n);
                h.bytes(vertices.data(), 4 * (size_t)stride * n + 64);
                h.bytes(indices.data(), 5 * (size_t)index_size * n + 64);
                first_vertex = (first_vertex + 4 * n + 1) % 60000;
            }
        }
    }
    return h.value;
}

u64 measure_checksum(const gl_font_atlas_t* atlas, u32 f)
{
    static const u32 previous[] = {codepoint_invalid, 'A', 0xE9, 0x2026, 0x4E00};
    static const f32 places[][2] = {{0, 0}, {100.25f, 713.5f}, {-3.75f, 0.125f}};
    Hash h;
    for (const std::string& text : texts()) {
        for (const f32* place : places) {
            for (u32 p : previous) {
                gl_text_bounds_t b = gl_text_measure(&atlas->fonts[f], text_view(text), p, place[0], place[1]);
                h.add(b.min_x);
                h.add(b.max_x);
                h.add(b.min_y);
                h.add(b.max_y);
                h.add(b.last_codepoint);
            }
        }
    }
    return h.value;
}

u64 expected(const Row& row)
{
#ifdef _WIN32
    return row.windows;
#else
    return row.host;
#endif
}

struct Format {
    const char* name;
    gl_vertex_format_t format;
};

const Format formats[] = {
    {"float32", {2, 4, 2, 4}},    // the text batches' default: 32-byte vertices, 32-bit indices
    {"float16", {2, 4, 2, 2}},
    {"packed32", {2, 1, 2, 4}},   // 20-byte vertices with the colour in four bytes
    {"packed16", {2, 1, 2, 2}},
    {"packed_wide", {2, 1, 3, 2}},  // a stride the layout does not fill: 24 bytes for 20
    {"float_wide", {2, 5, 2, 4}},   // 36 bytes for 32
};

struct Result {
    const char* name;
    u64 checksum;
};

std::vector<Result> compute()
{
    std::vector<Result> rows;
    static std::vector<std::string> names;
    names.clear();
    std::vector<u64> values;
    auto row = [&](std::string name, u64 v) {
        names.push_back(name);
        values.push_back(v);
    };
    for (u32 size : {14u, 24u, 32u}) {
        i32 error = 0;
        gl_font_atlas_t* atlas = size == 24
                                     ? text_test_atlas()
                                     : gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH),
                                                                       DATA_LITERAL(TEXT_SANS_PATH), size, &error);
        EXPECT_EQ(error, 0);
        EXPECT_NE(atlas, nullptr);
        if (!atlas) return rows;
        std::string px = std::to_string(size) + "px";
        row("atlas " + px, atlas_checksum(atlas));
        for (u32 f = 0; f < 2; f++) {
            std::string font = px + " font " + std::to_string(f);
            row("tables " + font, font_checksum(atlas, f));
            row("measure " + font, measure_checksum(atlas, f));
            if (size != 24) continue;  // the geometry at the program's size
            for (const Format& fm : formats)
                row("geometry " + font + " " + fm.name, geometry_checksum(atlas, f, fm.format));
        }
    }
    for (size_t i = 0; i < names.size(); i++) rows.push_back(Result{names[i].c_str(), values[i]});
    return rows;
}

TEST(TextOutputChecksum, EveryOutputMatchesTheCapturedTable)
{
    u64 mono = file_checksum(TEXT_MONO_PATH), sans = file_checksum(TEXT_SANS_PATH);
    ASSERT_NE(mono, 0u) << "cannot read " TEXT_MONO_PATH;
    ASSERT_NE(sans, 0u) << "cannot read " TEXT_SANS_PATH;
    if (mono != captured_mono_file || sans != captured_sans_file) {
        GTEST_SKIP() << "the stand-in fonts differ from those the table was captured on (files "
                     << std::hex << "0x" << mono << ", 0x" << sans << "; table 0x" << captured_mono_file
                     << ", 0x" << captured_sans_file << ")";
    }
    // The geometry has two sets of walks, AVX and SSE2: both must give the captured bytes.
    for (bool avx : {true, false}) {
        if (gl_text_geometry_use_avx(avx) != avx) {
            printf("this processor or system has no AVX: only the SSE2 walks are checked\n");
            continue;
        }
        SCOPED_TRACE(avx ? "AVX walks" : "SSE2 walks");
        std::vector<Result> rows = compute();
        const size_t captured_count = sizeof(captured) / sizeof(captured[0]);
        ASSERT_EQ(rows.size(), captured_count);
        for (size_t i = 0; i < rows.size(); i++) {
            char line[160];
            snprintf(line, sizeof(line), "    {\"%s\", 0x%016llxull},", rows[i].name,
                     (unsigned long long)rows[i].checksum);
            EXPECT_STREQ(rows[i].name, captured[i].name);
            EXPECT_EQ(rows[i].checksum, expected(captured[i])) << "now:\n" << line;
        }
    }
    gl_text_geometry_use_avx(true);
}

// Prints the table's rows as they are now (run by hand to recapture: --gtest_also_run_disabled_tests).
TEST(TextOutputChecksum, DISABLED_PrintTable)
{
    printf("const u64 captured_mono_file = 0x%016llxull;\n", (unsigned long long)file_checksum(TEXT_MONO_PATH));
    printf("const u64 captured_sans_file = 0x%016llxull;\n", (unsigned long long)file_checksum(TEXT_SANS_PATH));
    for (const Result& r : compute())
        printf("    {\"%s\", 0x%016llxull},\n", r.name, (unsigned long long)r.checksum);
}

}  // namespace
