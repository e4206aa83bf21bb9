// stb_truetype and stb_rect_pack, compiled once for the whole program. Their allocations come
// from a scratch arena of ours instead of the C heap.
#include "text/stb_scratch.h"
#include "text/stb_kern.h"
#include "base/data.h"
#include <stdint.h>
#include <stdlib.h>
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
// The kerning table: for every first glyph and every second glyph of the set, what
// stbtt_GetGlyphKernAdvance answers, without asking it pair by pair. The pair query walks
// every pair adjustment subtable of GPOS for each pair; here the walk runs once for many rows
// at a time, subtable by subtable in the library's order, and each subtable is asked only
// about the first glyphs its coverage holds. The answers are the library's own (its coverage,
// class and pair-set searches, its early returns): a row ends at the first covering subtable
// that answers for every second glyph, and a pair set decides only the second glyphs that it
// holds and that no earlier pair set decided.
//
// A lookup or subtable that the lookup list names again adds nothing (what it answered, or
// failed to find, it answers or fails to find again), so each is walked once per block of
// rows. Every step is counted; a walk that would take more than the budget stops.

namespace {

// Rows per block: the block's cells (rows x columns) fit kern_cells.
const u32 kern_cells = 1u << 16;
const i32 kern_undecided = INT32_MIN;

struct kern_entry_t {
    u16 glyph;
    u16 index;  // the row or column
};

struct kern_walk_t {
    const stbtt_fontinfo* info;
    const int* glyphs;
    u32 count;
    u64 work;
    u64 budget;
    // The block.
    u32 first_row, rows;
    u32 open;  // rows whose answer is not complete yet
    kern_entry_t row_glyphs[1024];     // the block's rows by glyph
    kern_entry_t column_glyphs[1024];  // every column by glyph
    u8 row_open[1024];
    u32 row_stamp[1024];
    u32 serial;
    // The second glyphs' classes in the class-based subtable met last.
    const u8* classes_of;
    i32 classes[1024];
};

i32 kern_cell[kern_cells];
u8 kern_seen_lookup[65536 / 8];
u8 kern_seen_subtable[131072 / 8];
kern_walk_t kern_walk_state;

}  // namespace

static u64 text_kern_log2(u64 n)
{
    u64 bits = 1;
    while (n > 1) n >>= 1, bits++;
    return bits;
}

static bool text_kern_seen(u8* bits, u32 at)
{
    u8 bit = (u8)(1u << (at & 7));
    if (bits[at >> 3] & bit) return true;
    bits[at >> 3] |= bit;
    return false;
}

static int text_kern_entry_order(const void* a, const void* b)
{
    const kern_entry_t* x = (const kern_entry_t*)a;
    const kern_entry_t* y = (const kern_entry_t*)b;
    if (x->glyph != y->glyph) return x->glyph < y->glyph ? -1 : 1;
    return x->index < y->index ? -1 : x->index > y->index;
}

// The first entry whose glyph is `glyph` or above.
static u32 text_kern_lower_bound(const kern_entry_t* entries, u32 n, u32 glyph)
{
    u32 l = 0, r = n;
    while (l < r) {
        u32 m = (l + r) / 2;
        if (entries[m].glyph < glyph) l = m + 1;
        else r = m;
    }
    return l;
}

static i32* text_kern_row_cells(kern_walk_t* w, u32 row) { return kern_cell + (u64)(row - w->first_row) * w->count; }

static void text_kern_close(kern_walk_t* w, u32 row)
{
    w->row_open[row - w->first_row] = 0;
    w->open--;
}

// The library's search of a pair set (entries of 4 bytes) for the second glyph.
static bool text_kern_pair_search(stbtt_uint8* pair_set, int second, i32* value)
{
    stbtt_int32 l = 0, r = ttUSHORT(pair_set) - 1;
    stbtt_uint8* pairs = pair_set + 2;
    while (l <= r) {
        stbtt_int32 m = (l + r) >> 1;
        int straw = ttUSHORT(pairs + 4 * m);
        if (second < straw) r = m - 1;
        else if (second > straw) l = m + 1;
        else {
            *value = ttSHORT(pairs + 4 * m + 2);
            return true;
        }
    }
    return false;
}

// A pair set met by a row: the second glyphs it holds decide their cells, unless an earlier
// pair set did. A short set is read entry by entry, a long one searched per column.
static void text_kern_pairs(kern_walk_t* w, u32 row, stbtt_uint8* pair_set)
{
    i32* cells = text_kern_row_cells(w, row);
    u32 pairs = ttUSHORT(pair_set);
    u64 search = text_kern_log2(pairs);
    if (pairs < w->count) {
        w->work += (u64)pairs * text_kern_log2(w->count);
        for (u32 e = 0; e < pairs; e++) {
            u32 second = ttUSHORT(pair_set + 2 + 4 * e);
            for (u32 at = text_kern_lower_bound(w->column_glyphs, w->count, second);
                 at < w->count && w->column_glyphs[at].glyph == second; at++) {
                i32* cell = &cells[w->column_glyphs[at].index];
                if (*cell != kern_undecided) continue;
                w->work += search;
                i32 value;
                if (text_kern_pair_search(pair_set, (int)second, &value)) *cell = value;
            }
        }
    } else {
        w->work += (u64)w->count * search;
        for (u32 c = 0; c < w->count; c++) {
            i32 value;
            if (cells[c] == kern_undecided && text_kern_pair_search(pair_set, w->glyphs[c], &value))
                cells[c] = value;
        }
    }
}

// What a covering subtable does for a row's first glyph.
static void text_kern_hit(kern_walk_t* w, stbtt_uint8* table, u32 row, int first, stbtt_int32 coverage)
{
    // Read no further than the library does: the format, then the value formats of formats 1
    // and 2 only (the font check vouched for no more).
    stbtt_uint16 format = ttUSHORT(table);
    bool values_supported = (format == 1 || format == 2) && ttUSHORT(table + 4) == 4 && ttUSHORT(table + 6) == 0;
    if (format == 1 && values_supported && coverage < ttUSHORT(table + 8)) {
        text_kern_pairs(w, row, table + ttUSHORT(table + 10 + 2 * coverage));
        return;  // the row goes on to the next subtable for the glyphs this one lacks
    }
    if (format == 2 && values_supported) {
        stbtt_int32 class1 = stbtt__GetGlyphClass(table + ttUSHORT(table + 8), first);
        stbtt_uint16 class1_count = ttUSHORT(table + 12), class2_count = ttUSHORT(table + 14);
        if (class1 >= 0 && class1 < class1_count) {
            if (w->classes_of != table) {
                stbtt_uint8* class_def = table + ttUSHORT(table + 10);
                w->work += (u64)w->count * 17;  // a search of up to 65,535 ranges each
                for (u32 c = 0; c < w->count; c++) w->classes[c] = stbtt__GetGlyphClass(class_def, w->glyphs[c]);
                w->classes_of = table;
            }
            i32* cells = text_kern_row_cells(w, row);
            for (u32 c = 0; c < w->count; c++) {
                stbtt_int32 class2 = w->classes[c];
                if (cells[c] != kern_undecided || class2 < 0 || class2 >= class2_count) continue;
                cells[c] = ttSHORT(table + 16 + 2 * (class1 * class2_count) + 2 * class2);
            }
        }
    }
    // Anything else answers 0 for every second glyph the row has not found yet.
    text_kern_close(w, row);
}

// One pair adjustment subtable for the open rows of the block that its coverage holds.
static void text_kern_subtable(kern_walk_t* w, stbtt_uint8* table)
{
    stbtt_uint8* coverage = table + ttUSHORT(table + 2);
    u32 format = ttUSHORT(coverage), n = ttUSHORT(coverage + 2);
    if (format != 1 && format != 2) return;  // the library's lookup answers "not covered"
    w->serial++;
    u64 find = text_kern_log2(w->rows);
    u64 search = text_kern_log2(n);
    w->work += (u64)n * find;
    for (u32 i = 0; i < n && w->open && w->work <= w->budget; i++) {
        u32 low, high;
        if (format == 1) {
            low = high = ttUSHORT(coverage + 4 + 2 * i);
        } else {
            low = ttUSHORT(coverage + 4 + 6 * i);
            high = ttUSHORT(coverage + 4 + 6 * i + 2);
        }
        for (u32 at = text_kern_lower_bound(w->row_glyphs, w->rows, low);
             at < w->rows && w->row_glyphs[at].glyph <= high; at++) {
            w->work += 1;
            u32 slot = w->row_glyphs[at].index - w->first_row;
            if (!w->row_open[slot] || w->row_stamp[slot] == w->serial) continue;
            w->row_stamp[slot] = w->serial;
            int first = w->row_glyphs[at].glyph;
            w->work += search;
            // The library's own search decides the index (or that it finds nothing).
            stbtt_int32 index = stbtt__GetCoverageIndex(coverage, first);
            if (index == -1) continue;
            text_kern_hit(w, table, w->row_glyphs[at].index, first, index);
        }
    }
}

// The walk of the GPOS lookups for the block's rows. False when it went past the budget.
static bool text_kern_walk_gpos(kern_walk_t* w)
{
    stbtt_uint8* data = w->info->data + w->info->gpos;
    if (ttUSHORT(data + 0) != 1 || ttUSHORT(data + 2) != 0) return true;  // no kerning at all
    stbtt_uint8* list = data + ttUSHORT(data + 8);
    u32 lookups = ttUSHORT(list);
    memset(kern_seen_lookup, 0, sizeof(kern_seen_lookup));
    memset(kern_seen_subtable, 0, sizeof(kern_seen_subtable));
    w->classes_of = nullptr;
    for (u32 i = 0; i < lookups && w->open; i++) {
        w->work++;
        u32 lookup_at = ttUSHORT(list + 2 + 2 * i);
        if (text_kern_seen(kern_seen_lookup, lookup_at)) continue;
        stbtt_uint8* lookup = list + lookup_at;
        if (ttUSHORT(lookup) != 2) continue;
        u32 subtables = ttUSHORT(lookup + 4);
        for (u32 s = 0; s < subtables && w->open; s++) {
            w->work++;
            u32 table_at = lookup_at + ttUSHORT(lookup + 6 + 2 * s);
            if (text_kern_seen(kern_seen_subtable, table_at)) continue;
            text_kern_subtable(w, list + table_at);
            if (w->work > w->budget) return false;
        }
    }
    return w->work <= w->budget;
}

bool text_stb_kern_rows(const stbtt_fontinfo* info, const int* glyphs, u32 count, u64 budget,
                        text_stb_kern_sink_t sink, void* context)
{
    if (count == 0 || count > 1024) return count == 0;
    kern_walk_t* w = &kern_walk_state;
    w->info = info;
    w->glyphs = glyphs;
    w->count = count;
    w->work = 0;
    w->budget = budget;
    w->serial = 0;
    memset(w->row_stamp, 0, sizeof(w->row_stamp));
    for (u32 c = 0; c < count; c++) w->column_glyphs[c] = kern_entry_t{(u16)glyphs[c], (u16)c};
    qsort(w->column_glyphs, count, sizeof(kern_entry_t), text_kern_entry_order);

    // Without GPOS the library reads the kern table: its first glyphs are marked once, and the
    // rows of other glyphs are all 0 without asking.
    static u8 kern_firsts[65536 / 8];
    bool kern_only = !info->gpos;
    if (kern_only) {
        memset(kern_firsts, 0, sizeof(kern_firsts));
        stbtt_uint8* kern = info->kern ? info->data + info->kern : nullptr;
        if (kern && ttUSHORT(kern + 2) >= 1 && ttUSHORT(kern + 8) == 1) {
            u32 pairs = ttUSHORT(kern + 10);
            w->work += pairs;
            for (u32 k = 0; k < pairs; k++) text_kern_seen(kern_firsts, ttUSHORT(kern + 18 + 6 * k));
        }
    }

    u32 block_rows = kern_cells / count;
    for (u32 first_row = 0; first_row < count; first_row += block_rows) {
        w->first_row = first_row;
        w->rows = count - first_row < block_rows ? count - first_row : block_rows;
        w->open = w->rows;
        for (u32 r = 0; r < w->rows; r++) {
            w->row_glyphs[r] = kern_entry_t{(u16)glyphs[first_row + r], (u16)(first_row + r)};
            w->row_open[r] = 1;
        }
        qsort(w->row_glyphs, w->rows, sizeof(kern_entry_t), text_kern_entry_order);
        for (u64 i = 0; i < (u64)w->rows * count; i++) kern_cell[i] = kern_undecided;
        if (kern_only) {
            for (u32 r = 0; r < w->rows; r++) {
                u32 first = (u32)glyphs[first_row + r];
                if (!(kern_firsts[first >> 3] & (1u << (first & 7)))) continue;
                i32* cells = text_kern_row_cells(w, first_row + r);
                for (u32 c = 0; c < count; c++) cells[c] = stbtt_GetGlyphKernAdvance(info, (int)first, glyphs[c]);
            }
        } else if (!text_kern_walk_gpos(w)) {
            return false;
        }
        if (w->work > budget) return false;
        for (u32 r = 0; r < w->rows; r++) {
            i32* cells = text_kern_row_cells(w, first_row + r);
            for (u32 c = 0; c < count; c++)
                if (cells[c] == kern_undecided) cells[c] = 0;
            if (sink && !sink(context, first_row + r, cells)) return false;
        }
    }
    return true;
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
