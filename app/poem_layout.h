// The poem as the player sees it: wrapped to the window's width, and scrolled so that its end
// is always on screen.
//
// The poem's own text never changes here: the layout only decides where displayed lines start
// and end. A line breaks at each of the poem's line breaks (CR LF, a lone CR or a lone LF, as
// the text is drawn), and where it would pass the right
// edge less the margin it wraps at its last space (the space is not shown); a word longer than
// a whole line breaks before the glyph that does not fit. When there are more lines than fit
// between the top and the bottom of the window, the last ones that fit are shown; a window with
// room for one line only shows the line that holds the newest word, even when the poem's last
// line is the empty one after a line feed.
//
// Cost: the lines are laid out once and kept; a longer poem lays out only its last line again
// and what was added, and only a change of width (or font) lays the whole poem out again. Only
// the last poem_layout_max_lines lines are kept, more than any screen shows. Building the
// displayed text copies the visible lines only, so a frame costs the same whatever the poem's
// length.
#pragma once
#include "base/data.h"

struct gl_font_t;

// Lines kept (a ring); also the most lines ever shown at once.
const u32 poem_layout_max_lines = 1024;
// The displayed text never exceeds this; the earliest visible lines give way first. It stays
// well inside what the text batch takes per frame beside the words.
const u32 poem_layout_display_bytes = 24576;
// Pixels between the left and right window edges and the text.
const f32 poem_layout_margin = 10.0f;

struct poem_line_t {
    u32 start;  // first byte in the poem
    u32 end;    // one past the last byte shown (the wrapping space or line break is not shown)
};

struct poem_layout_t {
    poem_line_t lines[poem_layout_max_lines];  // ring: line k at lines[k % max]
    u64 line_count;        // lines laid out since the last full layout (the last one is open)
    u64 laid_out;          // poem bytes the lines cover
    const u8* poem_bytes;  // the poem laid out (a new poem lays out again)
    const gl_font_t* font;
    f32 width;             // the window width laid out for
    // The left and right margin and the top offset in pixels (the display scale's 10 and 30):
    // the caller sets them; 0 gives poem_layout_margin and 30. A new margin lays out again.
    f32 margin;
    f32 top;
    f32 bottom;            // pixels at the bottom kept free (the notice's), 0: none
    f32 margin_laid_out;   // the margin the lines were laid out with
    f32 font_height;       // the font's pixel height laid out for (a re-baked font may reuse
                           // a freed font's address)
    u64 full_layouts;      // how often the whole poem was laid out (for tests)
    u64 bytes_walked;      // bytes walked by all layouts so far (for tests and benchmarks)
    u8 display[poem_layout_display_bytes];
};

// Brings the lines up to date with the poem and the window's width. Lays out everything again
// when the width, the margin, the font (or its size) or the poem's memory changed or the poem got shorter, else only the
// last line and what follows.
void poem_layout_update(poem_layout_t* layout, const gl_font_t* font, data_t poem, f32 width);

// How many lines fit: the first baseline lies at height - 30 + descender depth, each further line
// one line advance lower, and a line fits while its descender stays inside the window (at
// least one line).
u32 poem_layout_lines_that_fit(const gl_font_t* font, f32 height);

// The text to draw this frame: the last lines that fit (poem_layout_update first) above the
// `bottom` pixels kept free, joined by line feeds, in layout->display. The view stays valid until the next call.
data_t poem_layout_visible(poem_layout_t* layout, const gl_font_t* font, data_t poem, f32 width,
                           f32 height);
