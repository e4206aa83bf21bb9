// UTF-8 decoding, glyph lookup and text measurement.
//
// Texts are data_t strings: `used` bytes of UTF-8, no terminator. Coordinates are pixels, y up.
// None of these allocates, fails or keeps state; they only read the font tables built by
// gl_font_atlas_build (text/font.h).
#pragma once
#include "text/font.h"

// No code point: returned for every rejected sequence, and passed where nothing stands before
// a text.
const u32 codepoint_invalid = 0xFFFFFFFF;
// Measured and drawn in place of every byte that fails to decode.
const u32 codepoint_replacement = 0xFFFD;

// Decoder status values (the decoder's own, not error codes of the program).
enum : i32 {
    gl_utf8_status_end = 1,               // position >= end: nothing to decode
    gl_utf8_status_truncated = 2,         // the sequence's last byte lies at or beyond end
    gl_utf8_status_bad_lead = 5,          // 0x80-0xC1 or 0xF5-0xFF
    gl_utf8_status_bad_continuation = 6,  // a continuation byte out of its range
};

// Decodes the one sequence at `position` (end = one past the last byte) without moving.
// Strict: overlong forms, surrogates and values above U+10FFFF are rejected.
// With *status 0 on entry: *codepoint = the value or codepoint_invalid, *length = the bytes the
// lead byte claims (0 for a bad lead byte or at the end), *status = 0 or one of the values
// above. A non-zero *status on entry returns at once and writes nothing.
void gl_utf8_decode(const u8* position, const u8* end, u32* codepoint, u8* length, i32* status);

// Index of the glyph of `codepoint` in font->glyphs: one table read inside the 256-code-point
// direct window (0, the smallest code point's glyph, for a code point of the window that the
// font lacks), a binary search above it, and fallback_glyph for anything else.
u32 gl_font_find_glyph(const gl_font_t* font, u32 codepoint);

// The rectangle a text occupies, from pen advances and kerning (not ink).
struct gl_text_bounds_t {
    f32 min_x;           // the start x; every line starts there
    f32 max_x;           // the largest pen x at the end of any line (at least min_x)
    f32 min_y;           // the start y
    f32 max_y;           // min_y + lines * line height (min_y for an empty text)
    u32 last_codepoint;  // last glyph's code point; codepoint_invalid after a final line break;
                         // the previous code point passed in for an empty text
};

// Measures `text` with `font` from the pen (x, y). `previous_codepoint` stands before the text on
// the same line (kerned against the first glyph) or is codepoint_invalid. Lines count upward by
// (ascent - descent) * scale, without the line gap. CR, LF, and CR LF each end a line. Each
// byte that fails to decode measures as one U+FFFD. The first glyph of a line without a previous
// code point is moved left by its `left` offset unless the font has keep_left_bearing set, so
// the pen positions agree with gl_text_geometry's glyph for glyph.
gl_text_bounds_t gl_text_measure(const gl_font_t* font, data_t text, u32 previous_codepoint,
                                 f32 x, f32 y);
