// The poem's displayed lines: wrapping at the window's width and the tail that fits.
#include "app/poem_layout.h"
#include "text/text.h"
#include <string.h>

// Pixels from the top edge to the first line's descender line (the poem's first baseline is
// height - 30 + descender depth).
static const f32 poem_layout_top = 30.0f;

static f32 poem_layout_margin_of(const poem_layout_t* layout)
{
    return layout->margin > 0.0f ? layout->margin : poem_layout_margin;
}

static f32 poem_layout_top_of(const poem_layout_t* layout)
{
    return layout->top > 0.0f ? layout->top : poem_layout_top;
}

static void poem_layout_push(poem_layout_t* layout, u64 start, u64 end)
{
    layout->lines[layout->line_count % poem_layout_max_lines] = poem_line_t{(u32)start, (u32)end};
    ++layout->line_count;
}

// Lays the poem out from byte `from`, the start of a line, to its end. Every line but the last
// is final; the last one stays open for what the next words add. The pen follows the text
// geometry's: the measure of one glyph against the glyph before it gives the pen after it.
static void poem_layout_walk(poem_layout_t* layout, data_t poem, u64 from)
{
    const gl_font_t* font = layout->font;
    const f32 left = layout->margin_laid_out;
    const f32 limit = layout->width - layout->margin_laid_out;
    const u8* bytes = poem.bytes;
    const u64 end = poem.used;

    u64 start = from;          // the current line's first byte
    u64 space = UINT64_MAX;    // the current line's last space after its first byte
    f32 pen = left;
    u32 previous = codepoint_invalid;
    u64 i = start;
    while (i < end) {
        u8 b = bytes[i];
        if (b == '\n' && i == start && i > 0 && bytes[i - 1] == '\r') {
            // The LF of a CR LF: the CR broke the line already (perhaps in an earlier layout,
            // when the poem ended with it).
            start = i + 1;
        } else if (b == '\n' || b == '\r') {
            // CR LF, a lone CR and a lone LF each break the line, as the text is drawn.
            poem_layout_push(layout, start, i);
            start = i + 1;
        } else {
            u32 codepoint = codepoint_invalid;
            u8 length = 0;
            i32 status = 0;
            gl_utf8_decode(bytes + i, bytes + end, &codepoint, &length, &status);
            if (status != 0 || length == 0) {
                codepoint = codepoint_replacement;
                length = 1;
            }
            data_t glyph = {length, length, (u8*)bytes + i};
            f32 after = gl_text_measure(font, glyph, previous, pen, 0.0f).max_x;
            // Spaces may hang past the edge; anything else that passes it starts a new line,
            // unless it is the line's first glyph (a line holds at least one).
            if (b != ' ' && after > limit && i > start) {
                if (space != UINT64_MAX) {
                    poem_layout_push(layout, start, space);
                    start = space + 1;
                } else {
                    poem_layout_push(layout, start, i);  // a word longer than the line
                    start = i;
                }
            } else {
                if (b == ' ' && i > start) space = i;
                pen = after;
                previous = codepoint;
                i += length;
                continue;
            }
        }
        // A new line starts at `start`: walk on from there.
        i = start;
        space = UINT64_MAX;
        pen = left;
        previous = codepoint_invalid;
    }
    poem_layout_push(layout, start, end);  // the open last line
    layout->bytes_walked += end - from;
    layout->laid_out = end;
}

void poem_layout_update(poem_layout_t* layout, const gl_font_t* font, data_t poem, f32 width)
{
    f32 margin = poem_layout_margin_of(layout);
    bool same = layout->font == font && layout->width == width && layout->poem_bytes == poem.bytes &&
                layout->margin_laid_out == margin && layout->font_height == font->pixel_height &&
                poem.used >= layout->laid_out && layout->line_count > 0;
    if (same && poem.used == layout->laid_out) return;
    u64 from = 0;
    if (same) {
        // Only the open last line can change: take it back and lay out from its start.
        --layout->line_count;
        from = layout->lines[layout->line_count % poem_layout_max_lines].start;
    } else {
        layout->line_count = 0;
        layout->font = font;
        layout->width = width;
        layout->margin_laid_out = margin;
        layout->font_height = font->pixel_height;
        layout->poem_bytes = poem.bytes;
        ++layout->full_layouts;
    }
    poem_layout_walk(layout, poem, from);
}

static u32 poem_layout_lines_below(const gl_font_t* font, f32 height, f32 top)
{
    f32 advance = (f32)(font->ascent - font->descent + font->line_gap) * font->scale;
    if (!(advance > 0.0f)) return 1;
    f32 room = height - top;
    if (!(room >= advance)) return 1;
    f32 lines = room / advance + 1.0f;
    return lines >= (f32)poem_layout_max_lines ? poem_layout_max_lines : (u32)lines;
}

u32 poem_layout_lines_that_fit(const gl_font_t* font, f32 height)
{
    return poem_layout_lines_below(font, height, poem_layout_top);
}

data_t poem_layout_visible(poem_layout_t* layout, const gl_font_t* font, data_t poem, f32 width,
                           f32 height)
{
    poem_layout_update(layout, font, poem, width);
    u64 count = layout->line_count;
    u64 kept = count < poem_layout_max_lines ? count : poem_layout_max_lines;
    u64 shown = poem_layout_lines_below(font, height - layout->bottom, poem_layout_top_of(layout));
    if (shown > kept) shown = kept;
    // A poem that ends in punctuation ends in a line feed, and its last line is still empty.
    // When that empty line is all the window has room for, the line above it, which holds the
    // newest word, is shown instead.
    if (shown == 1 && kept > 1) {
        const poem_line_t& last = layout->lines[(count - 1) % poem_layout_max_lines];
        if (last.end == last.start) --count;
    }

    // From the last line back, as many as fit on screen and into the display buffer.
    u64 bytes = 0;
    u64 first = count;
    while (first > count - shown) {
        const poem_line_t& line = layout->lines[(first - 1) % poem_layout_max_lines];
        u64 need = (line.end - line.start) + (first < count ? 1 : 0);
        if (bytes + need > poem_layout_display_bytes) break;
        bytes += need;
        --first;
    }
    u64 used = 0;
    for (u64 k = first; k < count; ++k) {
        const poem_line_t& line = layout->lines[k % poem_layout_max_lines];
        memcpy(layout->display + used, poem.bytes + line.start, line.end - line.start);
        used += line.end - line.start;
        if (k + 1 < count) layout->display[used++] = '\n';
    }
    return data_t{used, used, layout->display};
}
