#include "text/measure.h"
#include "text/walk.h"

void gl_utf8_decode(const u8* position, const u8* end, u32* codepoint, u8* length, i32* status)
{
    text_utf8_decode(position, end, codepoint, length, status);
}

u32 text_next_codepoint_multibyte(const u8* p, const u8* end, u32* advance)
{
    u32 codepoint;
    u8 length;
    i32 status = 0;
    text_utf8_decode(p, end, &codepoint, &length, &status);
    if (status != 0) {
        *advance = 1;
        return codepoint_replacement;
    }
    *advance = length;
    return codepoint;
}

u32 text_find_glyph_search(const gl_font_t* font, u32 codepoint)
{
    // Signed bounds: hi may fall below lo = 0 when the search window is empty.
    i64 lo = font->search_first, hi = (i64)font->codepoint_count - 1;
    const u32* codepoints = font->codepoints;
    while (lo <= hi) {
        i64 mid = (lo + hi) >> 1;
        u32 c = codepoints[mid];
        if (c < codepoint) lo = mid + 1;
        else if (c > codepoint) hi = mid - 1;
        else return (u32)mid;
    }
    return font->fallback_glyph;
}

u32 gl_font_find_glyph(const gl_font_t* font, u32 codepoint)
{
    return text_find_glyph(font, codepoint);
}

gl_text_bounds_t gl_text_measure(const gl_font_t* font, data_t text, u32 previous_codepoint,
                                 f32 x, f32 y)
{
    const f32 line_height = (f32)(font->ascent - font->descent) * font->scale;
    const f32 scale = font->scale;
    const gl_glyph_t* glyphs = font->glyphs;
    const u8* p = text.bytes;
    const u8* end = p + text.used;

    f32 pen = x;
    f32 max_x = x;
    f32 line_y = text.used ? y + line_height : y;
    // The previous glyph, or text_line_start (whose pair count is more than any list holds) when
    // there is none: one test of its pair count then finds every glyph whose adjustment needs
    // working out.
    const gl_glyph_t* previous = &text_line_start;
    if (previous_codepoint != codepoint_invalid)
        previous = &glyphs[text_find_glyph(font, previous_codepoint)];
    // The last code point of a glyph off the ASCII path or of a line break; a text that ends in
    // printable ASCII ends with that byte's glyph, which the end looks up instead.
    u32 last = previous_codepoint;

    // Printable ASCII (U+0020 to U+007F) all lies in the direct window when the font's first
    // code point is U+0020 or below; then those bytes skip the window test and index the table
    // from U+0020.
    const u32 direct_first = font->direct_first;
    const u32 ascii_span = direct_first <= 0x20 ? 0x60 : 0;
    const u8* ascii_index = font->direct_index + (ascii_span ? 0x20 - direct_first : 0);

    // The [[likely]] marks keep the common case (printable ASCII after a glyph without pairs) on
    // the straight path: laid out the other way every glyph took four jumps.
    while (p < end) {
        u32 codepoint = *p;
        const gl_glyph_t* glyph;
        if (codepoint - 0x20 < ascii_span) [[likely]] {
            glyph = &glyphs[ascii_index[codepoint - 0x20]];
            p++;
        } else {
            if (codepoint == '\n' || codepoint == '\r') {
                // CR LF is one line break: the LF right after a CR byte adds nothing. A CR is
                // never part of a multi-byte sequence, so the byte before is the step before.
                bool after_cr = p > text.bytes && p[-1] == '\r';
                p++;
                if (codepoint == '\n' && after_cr) continue;
                if (pen > max_x) max_x = pen;
                pen = x;
                line_y += line_height;
                previous = &text_line_start;
                last = codepoint_invalid;
                continue;
            }
            if (codepoint < 0x80) {
                p++;
            } else {
                u32 advance;
                codepoint = text_next_codepoint_multibyte(p, end, &advance);
                p += advance;
            }
            glyph = &glyphs[text_find_glyph(font, codepoint)];
            last = codepoint;
        }
        // Most glyphs have no adjustment, and their step leaves it out: adding a zero would
        // change no bit, since no advance of a baked glyph is -0.
        f32 step = glyph->advance;
        u32 previous_pairs = previous->kern_count;
        if (previous_pairs) [[unlikely]] {
            f32 adjustment = 0.0f;
            if (previous_pairs != text_line_start.kern_count)
                adjustment = (f32)text_kern(previous, codepoint) * scale;
            else if (!font->keep_left_bearing)
                adjustment = -glyph->left;
            step = adjustment + glyph->advance;
        }
        pen += step;
        previous = glyph;
    }
    if (pen > max_x) max_x = pen;
    // An ASCII byte is always a glyph of its own (no sequence takes it as a continuation byte),
    // so a text ending in printable ASCII took the straight path last.
    if (p > text.bytes && (u32)p[-1] - 0x20 < ascii_span) last = p[-1];

    gl_text_bounds_t bounds = {x, max_x, y, line_y, last};
    return bounds;
}
