// What text/ asks of stb_truetype beyond its own interface (text/stb.cpp): kerning rows straight
// from the pair tables, and the packer's rendering with faster 2 x 2 filters. Private to text/.
#pragma once
#include "base/types.h"
#include "stb_truetype.h"

// The second glyphs' classes of a few class-based subtables, kept across the rows of one table:
// zero it before the first row, and ask every row of it with the same second glyphs.
struct text_stb_kern_cache_t {
    const u8* tables[4];
    i32 classes[4][1024];
    u32 used;
};

// values[c] = stbtt_GetGlyphKernAdvance(info, first, seconds[c]) for every c < count (at most
// 1024), with the first glyph's walk of the pair tables done once for the row.
void text_stb_kern_row(const stbtt_fontinfo* info, int first, const int* seconds, u32 count,
                       i32* values, text_stb_kern_cache_t* cache);

// stbtt_PackFontRangesRenderIntoRects, byte for byte, with faster filters for 2 x 2 oversampling.
int text_stb_render_into_rects(stbtt_pack_context* spc, const stbtt_fontinfo* info,
                               stbtt_pack_range* ranges, int num_ranges, stbrp_rect* rects);
