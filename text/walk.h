// The per-glyph steps shared by gl_text_measure and gl_text_geometry, inline so that both hot
// loops compile to one pass over the bytes. Both must agree glyph for glyph: decoding, glyph
// lookup and the kerning lookup come from here; each loop writes the CR LF rule and the pen
// adjustment in its own form (a shared version measured slower), and the tests compare the two
// glyph for glyph.
#pragma once
#include "text/measure.h"

// The decoder proper, inline for the walks; gl_utf8_decode is this function.
inline void text_utf8_decode(const u8* position, const u8* end, u32* codepoint, u8* length,
                             i32* status)
{
    if (*status != 0) return;
    *codepoint = codepoint_invalid;
    *length = 0;
    if (position >= end) {
        *status = gl_utf8_status_end;
        return;
    }
    u32 b = position[0];
    u32 n, value, low = 0x80, high = 0xBF;
    if (b < 0x80) {
        *codepoint = b;
        *length = 1;
        return;
    } else if (b < 0xC2) {
        *status = gl_utf8_status_bad_lead;
        return;
    } else if (b < 0xE0) {
        n = 2;
        value = b & 0x1F;
    } else if (b < 0xF0) {
        n = 3;
        value = b & 0x0F;
        if (b == 0xE0) low = 0xA0;        // overlong
        else if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b < 0xF5) {
        n = 4;
        value = b & 0x07;
        if (b == 0xF0) low = 0x90;        // overlong
        else if (b == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        *status = gl_utf8_status_bad_lead;
        return;
    }
    *length = (u8)n;
    *codepoint = value;
    if ((u64)(end - position) < n) {
        *status = gl_utf8_status_truncated;
        *codepoint = codepoint_invalid;
        return;
    }
    for (u32 i = 1; i < n; i++) {
        u32 c = position[i];
        if (c < low || c > high) {
            *status = gl_utf8_status_bad_continuation;
            *codepoint = codepoint_invalid;
            return;
        }
        value = (value << 6) | (c & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    *codepoint = value;
}

// A multi-byte step of a text walk at p (< end, *p >= 0x80): the code point to draw and the
// bytes to advance; a rejected sequence gives U+FFFD and advances one byte. Kept out of line:
// the walks handle ASCII themselves, and a call here keeps the compiler from turning the
// pointer's advance into a select that waits for every byte's load.
u32 text_next_codepoint_multibyte(const u8* p, const u8* end, u32* advance);

// The binary search of text_find_glyph, for code points above the direct window. Out of line:
// the walks' hot path is the direct table, and the search inline pushed it aside.
u32 text_find_glyph_search(const gl_font_t* font, u32 codepoint);

inline u32 text_find_glyph(const gl_font_t* font, u32 codepoint)
{
    u32 d = codepoint - font->direct_first;
    if (d < 256) [[likely]] return font->direct_index[d];
    return text_find_glyph_search(font, codepoint);
}

// The previous glyph of the walks at the start of a line: no glyph, and a pair count larger
// than any list holds, so that one test of the previous glyph's pair count finds both the
// glyphs after a glyph with pairs and the first glyph of a line.
inline constexpr gl_glyph_t text_line_start = {
    0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFF, nullptr};

// The kerning adjustment in font units of `codepoint` after the glyph `previous`: the first
// matching entry of its pair list, 0 without one.
inline i32 text_kern(const gl_glyph_t* previous, u32 codepoint)
{
    u32 count = previous->kern_count;
    const u32* codepoints = previous->kern;
    // The list is in ascending order (the build appends pairs in code point order), so the scan
    // stops at the first entry not below the code point.
    for (u32 i = 0; i < count; i++) {
        u32 c = codepoints[i];
        if (c >= codepoint) return c == codepoint ? (i32)codepoints[count + i] : 0;
    }
    return 0;
}
