// stb_truetype and stb_rect_pack, compiled once for the whole program. Their allocations come
// from a scratch arena of ours instead of the C heap.
#include "text/stb_scratch.h"
#include "text/stb_kern.h"
#include "base/data.h"
#include <string.h>

#define STBTT_malloc(x, u) ((void)(u), text_stb_scratch_alloc(x))
#define STBTT_free(x, u) ((void)(u), text_stb_scratch_free(x))

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wtype-limits"
#endif
#define STB_RECT_PACK_IMPLEMENTATION
#include "stb_rect_pack.h"
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Under AddressSanitizer everything in the scratch block but the library's live blocks is
// poisoned (our headers, the alignment gaps, freed and unused bytes), so a read one byte past
// a block the library allocated is reported as it would be for a heap block of its own.
#if defined(__SANITIZE_ADDRESS__)
#define TEXT_STB_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEXT_STB_POISON 1
#endif
#endif
#if TEXT_STB_POISON
#include <sanitizer/asan_interface.h>
#define text_stb_poison(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define text_stb_unpoison(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define text_stb_poison(p, n) ((void)(p), (void)(n))
#define text_stb_unpoison(p, n) ((void)(p), (void)(n))
#endif

// The library frees almost in reverse order of allocation, so the arena is a stack of blocks:
// freeing marks a block, and the top of the stack shrinks past every marked block. A block
// freed out of order waits until the ones above it go.
struct text_stb_block_t {
    u64 start;     // arena `used` before this block was taken
    u64 previous;  // offset of the block below's header + 1; 0 at the bottom
    u64 freed;
    u64 size;      // bytes handed to the library
};

static data_t text_stb_scratch;
static u64 text_stb_top;  // offset of the top block's header + 1; 0 when empty
static u32 text_stb_short;
static u64 text_stb_high;
static u64 text_stb_cap = text_stb_scratch_size;

// Headers stay poisoned between our own reads and writes of them.
static text_stb_block_t text_stb_header_read(const u8* at)
{
    text_stb_unpoison(at, sizeof(text_stb_block_t));
    text_stb_block_t block;
    memcpy(&block, at, sizeof(block));
    text_stb_poison(at, sizeof(text_stb_block_t));
    return block;
}

static void text_stb_header_write(u8* at, const text_stb_block_t& block)
{
    text_stb_unpoison(at, sizeof(text_stb_block_t));
    memcpy(at, &block, sizeof(block));
    text_stb_poison(at, sizeof(text_stb_block_t));
}

void* text_stb_scratch_alloc(u64 size)
{
    if (!text_stb_scratch.bytes) {
        text_stb_scratch = data_arena_create(text_stb_scratch_size);
        if (text_stb_scratch.bytes) text_stb_poison(text_stb_scratch.bytes, text_stb_scratch.reserved);
    }
    u64 start = text_stb_scratch.used;
    u8* p = (u8*)data_alloc(&text_stb_scratch, sizeof(text_stb_block_t) + size, 16);
    if (p && text_stb_scratch.used > text_stb_cap) {
        text_stb_scratch.used = start;
        p = nullptr;
    }
    if (!p) {
        text_stb_short = 1;
        return nullptr;
    }
    text_stb_header_write(p, text_stb_block_t{start, text_stb_top, 0, size});
    text_stb_top = (u64)(p - text_stb_scratch.bytes) + 1;
    if (text_stb_scratch.used > text_stb_high) text_stb_high = text_stb_scratch.used;
    text_stb_unpoison(p + sizeof(text_stb_block_t), size);
    return p + sizeof(text_stb_block_t);
}

void text_stb_scratch_free(void* p)
{
    if (!p) return;
    u8* at = (u8*)p - sizeof(text_stb_block_t);
    text_stb_block_t block = text_stb_header_read(at);
    text_stb_poison(p, block.size);
    block.freed = 1;
    text_stb_header_write(at, block);
    while (text_stb_top) {
        text_stb_block_t top = text_stb_header_read(text_stb_scratch.bytes + text_stb_top - 1);
        if (!top.freed) break;
        text_stb_scratch.used = top.start;
        text_stb_top = top.previous;
    }
}

void text_stb_scratch_reset(void)
{
    if (text_stb_scratch.bytes) text_stb_poison(text_stb_scratch.bytes, text_stb_scratch.reserved);
    text_stb_scratch.used = 0;
    text_stb_top = 0;
    text_stb_short = 0;
}

u32 text_stb_scratch_failed(void) { return text_stb_short; }

u64 text_stb_scratch_peak(void) { return text_stb_high; }

void text_stb_scratch_cap(u64 bytes) { text_stb_cap = bytes; }

// ---------------------------------------------------------------------------------------------
// A whole row of the kerning table: what stbtt_GetGlyphKernAdvance answers for (first, seconds[c])
// for every c, with the first glyph's share of the work done once. The pair query walks every
// pair adjustment subtable of GPOS and looks the first glyph up in each one's coverage for every
// pair; the table build asks 193 x 193 of them, and that walk was most of its time. Here the
// walk for the first glyph runs once and keeps, in order, what each covering subtable does with
// a second glyph; the answers are the library's own (same lookups, same order, same early
// returns, its own coverage and class readers), so the tables are exactly what the pair
// queries give. Fonts with only a kern table ask the library pair by pair.

namespace {

enum text_kern_step_kind : u8 {
    text_kern_zero,     // the library returns 0 for every second glyph here
    text_kern_pairs,    // format 1: a pair set searched for the second glyph; no entry: go on
    text_kern_classes,  // format 2: the value of (class of the first, class of the second)
};

struct text_kern_step_t {
    text_kern_step_kind kind;
    stbtt_uint8* table;      // the subtable
    const i32* classes;      // format 2: the second glyphs' classes, when cached
    stbtt_uint8* pairs;      // format 1: the pair value records
    stbtt_int32 pair_count;
    stbtt_int32 class1;      // format 2: the first glyph's class
};

}  // namespace

// The classes of the second glyphs in a class-based subtable: from the cache when it holds
// them or has room for them, else null.
static const i32* text_stb_kern_classes(text_stb_kern_cache_t* cache, stbtt_uint8* table,
                                        const int* seconds, u32 count)
{
    for (u32 i = 0; i < cache->used; i++)
        if (cache->tables[i] == table) return cache->classes[i];
    if (cache->used == 4 || count > 1024) return nullptr;
    i32* classes = cache->classes[cache->used];
    cache->tables[cache->used++] = table;
    for (u32 c = 0; c < count; c++) classes[c] = stbtt__GetGlyphClass(table + ttUSHORT(table + 10), seconds[c]);
    return classes;
}

void text_stb_kern_row(const stbtt_fontinfo* info, int first, const int* seconds, u32 count,
                       i32* values, text_stb_kern_cache_t* cache)
{
    if (!info->gpos) {
        for (u32 c = 0; c < count; c++) values[c] = stbtt_GetGlyphKernAdvance(info, first, seconds[c]);
        return;
    }
    // The first glyph's walk of stbtt__GetGlyphGPOSInfoAdvance, up to its first step that
    // answers for every second glyph.
    text_kern_step_t steps[64];
    u32 step_count = 0;
    bool overflow = false;
    stbtt_uint8* data = info->data + info->gpos;
    if (ttUSHORT(data + 0) != 1 || ttUSHORT(data + 2) != 0) {
        steps[step_count++] = text_kern_step_t{text_kern_zero, nullptr, nullptr, nullptr, 0, 0};
    } else {
        stbtt_uint8* lookup_list = data + ttUSHORT(data + 8);
        stbtt_uint16 lookup_count = ttUSHORT(lookup_list);
        bool done = false;
        for (stbtt_int32 i = 0; i < lookup_count && !done; ++i) {
            stbtt_uint8* lookup = lookup_list + ttUSHORT(lookup_list + 2 + 2 * i);
            if (ttUSHORT(lookup) != 2) continue;
            stbtt_uint16 subtable_count = ttUSHORT(lookup + 4);
            for (stbtt_int32 s = 0; s < subtable_count && !done; s++) {
                stbtt_uint8* table = lookup + ttUSHORT(lookup + 6 + 2 * s);
                stbtt_int32 coverage = stbtt__GetCoverageIndex(table + ttUSHORT(table + 2), first);
                if (coverage == -1) continue;
                if (step_count == 64) {
                    overflow = true;
                    done = true;
                    break;
                }
                text_kern_step_t step = {text_kern_zero, table, nullptr, nullptr, 0, 0};
                stbtt_uint16 format = ttUSHORT(table);
                bool values_supported = ttUSHORT(table + 4) == 4 && ttUSHORT(table + 6) == 0;
                if (format == 1 && values_supported && coverage < ttUSHORT(table + 8)) {
                    stbtt_uint8* pair_set = table + ttUSHORT(table + 10 + 2 * coverage);
                    step.kind = text_kern_pairs;
                    step.pairs = pair_set + 2;
                    step.pair_count = ttUSHORT(pair_set);
                } else if (format == 2 && values_supported) {
                    step.class1 = stbtt__GetGlyphClass(table + ttUSHORT(table + 8), first);
                    if (step.class1 >= 0 && step.class1 < ttUSHORT(table + 12)) {
                        step.kind = text_kern_classes;
                        step.classes = text_stb_kern_classes(cache, table, seconds, count);
                    }
                }
                steps[step_count++] = step;
                if (step.kind != text_kern_pairs) done = true;  // answers for every second glyph
            }
        }
    }
    if (overflow) {  // a font with more covering subtables than we keep: ask pair by pair
        for (u32 c = 0; c < count; c++) values[c] = stbtt_GetGlyphKernAdvance(info, first, seconds[c]);
        return;
    }
    for (u32 c = 0; c < count; c++) {
        int second = seconds[c];
        i32 value = 0;
        for (u32 k = 0; k < step_count; k++) {
            const text_kern_step_t& step = steps[k];
            if (step.kind == text_kern_pairs) {
                // The library's binary search over the pair set, entries of 4 bytes.
                stbtt_int32 l = 0, r = step.pair_count - 1;
                bool found = false;
                while (l <= r) {
                    stbtt_int32 m = (l + r) >> 1;
                    stbtt_uint8* pair = step.pairs + 4 * m;
                    int straw = ttUSHORT(pair);
                    if (second < straw) r = m - 1;
                    else if (second > straw) l = m + 1;
                    else {
                        value = ttSHORT(pair + 2);
                        found = true;
                        break;
                    }
                }
                if (found) break;
                continue;
            }
            if (step.kind == text_kern_classes) {
                stbtt_uint8* table = step.table;
                stbtt_int32 class2 = step.classes ? step.classes[c]
                                                  : stbtt__GetGlyphClass(table + ttUSHORT(table + 10), second);
                stbtt_uint16 class2_count = ttUSHORT(table + 14);
                if (class2 >= 0 && class2 < class2_count)
                    value = ttSHORT(table + 16 + 2 * (step.class1 * class2_count) + 2 * class2);
            }
            break;  // a zero or class step answers
        }
        values[c] = value;
    }
}

// ---------------------------------------------------------------------------------------------
// stbtt_PackFontRangesRenderIntoRects with the 2-tap box filters of 2 x 2 oversampling done
// without the library's ring buffer. Its filters took a third of the bake, one byte at a time
// through a running sum; these give the same bytes: out[i] = (in[i - 1] + in[i]) / 2 with
// in[-1] = 0, and the last one in[n - 2] / 2 (the library's tail, where the rendered glyph
// leaves a zero). Other oversampling goes to the library's filters. Everything else is the
// library's function as it stands.

static void text_stb_h_prefilter2(unsigned char* pixels, int w, int h, int stride)
{
    unsigned char row[1025];
    if (w > 1024) {
        stbtt__h_prefilter(pixels, w, h, stride, 2);
        return;
    }
    for (int j = 0; j < h; j++, pixels += stride) {
        if (w <= 0) continue;
        row[0] = 0;
        memcpy(row + 1, pixels, (size_t)w);
        for (int i = 0; i < w - 1; i++) pixels[i] = (unsigned char)((row[i] + row[i + 1]) >> 1);
        pixels[w - 1] = (unsigned char)(row[w - 1] >> 1);
    }
}

static void text_stb_v_prefilter2(unsigned char* pixels, int w, int h, int stride)
{
    // From the last row up, so that the row above is still unfiltered when it is read.
    for (int i = h - 1; i >= 0; i--) {
        unsigned char* row = pixels + (size_t)i * stride;
        const unsigned char* above = i > 0 ? row - stride : nullptr;
        if (i == h - 1) {
            for (int j = 0; j < w; j++) row[j] = above ? (unsigned char)(above[j] >> 1) : 0;
        } else if (above) {
            for (int j = 0; j < w; j++) row[j] = (unsigned char)((above[j] + row[j]) >> 1);
        } else {
            for (int j = 0; j < w; j++) row[j] = (unsigned char)(row[j] >> 1);
        }
    }
}

// Whether the rasteriser's memory fits: its edge list for these contours, for a bitmap wider
// than 64 pixels its scanline buffer, and the chunks its active edges come from (at most one
// active edge per edge). The library does not check the scanline buffer, which it writes at
// once, and asserts on a missing chunk, so a full scratch would stop it there. The same room
// is taken here, in the same order, and given back: the scratch is a stack, so the library's
// own requests, made next, land where these were. One that does not fit sets the scratch's
// failure mark, as the library's would.
static bool text_stb_rasterizer_fits(const int* winding_lengths, int winding_count, int width)
{
    u64 points = 0;
    for (int i = 0; i < winding_count; i++) points += (u64)winding_lengths[i];
    // stbtt__hheap_alloc's chunk size for an active edge.
    const u64 edge_size = sizeof(stbtt__active_edge);
    const u64 per_chunk = edge_size < 32 ? 2000 : edge_size < 128 ? 800 : 100;
    const u64 chunk = sizeof(stbtt__hheap_chunk) + edge_size * per_chunk;
    const u64 chunks = (points + per_chunk - 1) / per_chunk;
    // The chunks as one block: each of its own would take its header and pad to 16 bytes.
    const u64 header = sizeof(text_stb_block_t);
    const u64 heap = chunks ? chunks * (header + ((chunk + 15) & ~(u64)15)) - header : 0;

    void* edges = text_stb_scratch_alloc(sizeof(stbtt__edge) * (points + 1));
    void* scanline = nullptr;
    if (edges && width > 64) scanline = text_stb_scratch_alloc(((u64)width * 2 + 1) * sizeof(float));
    bool fits = edges && (width <= 64 || scanline);
    void* active = nullptr;
    if (fits && heap) {
        active = text_stb_scratch_alloc(heap);
        fits = active != nullptr;
    }
    text_stb_scratch_free(active);
    text_stb_scratch_free(scanline);
    text_stb_scratch_free(edges);
    return fits;
}

// stbtt_MakeGlyphBitmapSubpixel without a shift, and its stbtt_Rasterize, call for call, but
// the rasteriser runs only when its memory fits (text_stb_rasterizer_fits); otherwise the
// glyph stays blank and the failure mark fails the bake.
static void text_stb_make_glyph_bitmap(const stbtt_fontinfo* info, unsigned char* output,
                                       int out_w, int out_h, int out_stride, float scale_x,
                                       float scale_y, int glyph)
{
    int ix0, iy0;
    stbtt_vertex* vertices;
    int num_verts = stbtt_GetGlyphShape(info, glyph, &vertices);
    stbtt_GetGlyphBitmapBoxSubpixel(info, glyph, scale_x, scale_y, 0, 0, &ix0, &iy0, 0, 0);
    stbtt__bitmap bitmap;
    bitmap.pixels = output;
    bitmap.w = out_w;
    bitmap.h = out_h;
    bitmap.stride = out_stride;
    if (bitmap.w && bitmap.h) {
        float scale = scale_x > scale_y ? scale_y : scale_x;
        int winding_count = 0;
        int* winding_lengths = nullptr;
        stbtt__point* windings = stbtt_FlattenCurves(vertices, num_verts, 0.35f / scale,
                                                     &winding_lengths, &winding_count,
                                                     info->userdata);
        if (windings) {
            if (text_stb_rasterizer_fits(winding_lengths, winding_count, bitmap.w))
                stbtt__rasterize(&bitmap, windings, winding_lengths, winding_count, scale_x,
                                 scale_y, 0, 0, ix0, iy0, 1, info->userdata);
            STBTT_free(winding_lengths, info->userdata);
            STBTT_free(windings, info->userdata);
        }
    }
    STBTT_free(vertices, info->userdata);
}

int text_stb_render_into_rects(stbtt_pack_context* spc, const stbtt_fontinfo* info,
                               stbtt_pack_range* ranges, int num_ranges, stbrp_rect* rects)
{
    int i, j, k, missing_glyph = -1, return_value = 1;
    int old_h_over = spc->h_oversample;
    int old_v_over = spc->v_oversample;
    k = 0;
    for (i = 0; i < num_ranges; ++i) {
        float fh = ranges[i].font_size;
        float scale = fh > 0 ? stbtt_ScaleForPixelHeight(info, fh) : stbtt_ScaleForMappingEmToPixels(info, -fh);
        float recip_h, recip_v, sub_x, sub_y;
        spc->h_oversample = ranges[i].h_oversample;
        spc->v_oversample = ranges[i].v_oversample;
        recip_h = 1.0f / spc->h_oversample;
        recip_v = 1.0f / spc->v_oversample;
        sub_x = stbtt__oversample_shift(spc->h_oversample);
        sub_y = stbtt__oversample_shift(spc->v_oversample);
        for (j = 0; j < ranges[i].num_chars; ++j) {
            stbrp_rect* r = &rects[k];
            if (r->was_packed && r->w != 0 && r->h != 0) {
                stbtt_packedchar* bc = &ranges[i].chardata_for_range[j];
                int advance, lsb, x0, y0, x1, y1;
                int codepoint = ranges[i].array_of_unicode_codepoints == NULL
                                    ? ranges[i].first_unicode_codepoint_in_range + j
                                    : ranges[i].array_of_unicode_codepoints[j];
                int glyph = stbtt_FindGlyphIndex(info, codepoint);
                stbrp_coord pad = (stbrp_coord)spc->padding;
                r->x += pad;
                r->y += pad;
                r->w -= pad;
                r->h -= pad;
                stbtt_GetGlyphHMetrics(info, glyph, &advance, &lsb);
                stbtt_GetGlyphBitmapBox(info, glyph, scale * spc->h_oversample,
                                        scale * spc->v_oversample, &x0, &y0, &x1, &y1);
                unsigned char* at = spc->pixels + r->x + r->y * spc->stride_in_bytes;
                text_stb_make_glyph_bitmap(info, at, r->w - spc->h_oversample + 1,
                                           r->h - spc->v_oversample + 1, spc->stride_in_bytes,
                                           scale * spc->h_oversample, scale * spc->v_oversample,
                                           glyph);
                if (spc->h_oversample == 2)
                    text_stb_h_prefilter2(at, r->w, r->h, spc->stride_in_bytes);
                else if (spc->h_oversample > 1)
                    stbtt__h_prefilter(at, r->w, r->h, spc->stride_in_bytes, spc->h_oversample);
                if (spc->v_oversample == 2)
                    text_stb_v_prefilter2(at, r->w, r->h, spc->stride_in_bytes);
                else if (spc->v_oversample > 1)
                    stbtt__v_prefilter(at, r->w, r->h, spc->stride_in_bytes, spc->v_oversample);
                bc->x0 = (stbtt_int16)r->x;
                bc->y0 = (stbtt_int16)r->y;
                bc->x1 = (stbtt_int16)(r->x + r->w);
                bc->y1 = (stbtt_int16)(r->y + r->h);
                bc->xadvance = scale * advance;
                bc->xoff = (float)x0 * recip_h + sub_x;
                bc->yoff = (float)y0 * recip_v + sub_y;
                bc->xoff2 = (x0 + r->w) * recip_h + sub_x;
                bc->yoff2 = (y0 + r->h) * recip_v + sub_y;
                if (glyph == 0) missing_glyph = j;
            } else if (spc->skip_missing) {
                return_value = 0;
            } else if (r->was_packed && r->w == 0 && r->h == 0 && missing_glyph >= 0) {
                ranges[i].chardata_for_range[j] = ranges[i].chardata_for_range[missing_glyph];
            } else {
                return_value = 0;
            }
            ++k;
        }
    }
    spc->h_oversample = old_h_over;
    spc->v_oversample = old_v_over;
    return return_value;
}
