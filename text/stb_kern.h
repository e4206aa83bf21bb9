// What text/ asks of stb_truetype beyond its own interface (text/stb.cpp): the kerning table
// straight from the pair tables, and the packer's rendering with faster 2 x 2 filters. Private
// to text/.
#pragma once
#include "base/types.h"
#include "stb_truetype.h"

// Takes one row of kerning values; false stops the walk.
typedef bool (*text_stb_kern_sink_t)(void* context, u32 row, const i32* values);

// For every row r < count (at most 1024), in order: values[c] =
// stbtt_GetGlyphKernAdvance(info, glyphs[r], glyphs[c]) for every c < count, handed to `sink`
// (which may be null: the walk is only counted). The walk reads the font's kerning structures,
// which the font check must have accepted. False when it would take more than `budget` units
// of work (about one per entry read or search step) or when the sink said stop.
bool text_stb_kern_rows(const stbtt_fontinfo* info, const int* glyphs, u32 count, u64 budget,
                        text_stb_kern_sink_t sink, void* context);

// stbtt_PackFontRangesRenderIntoRects, byte for byte, with faster filters for 2 x 2 oversampling.
int text_stb_render_into_rects(stbtt_pack_context* spc, const stbtt_fontinfo* info,
                               stbtt_pack_range* ranges, int num_ranges, stbrp_rect* rects);
