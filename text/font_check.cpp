// The check of an untrusted font file. stb_truetype trusts every offset in a font; before it
// reads a file, this file decides whether everything the library will read to parse it, look
// up and draw the glyphs we bake, and answer kerning queries for them lies inside the file.
// It is the one place where a file's bytes become tables the rest of text/ may hand to the
// library.
#include "text/font_check.h"
#include "text/stb_kern.h"
#include <stdlib.h>
#include <string.h>

static u32 be16(const u8* p) { return ((u32)p[0] << 8) | p[1]; }
static u32 be32(const u8* p) { return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | p[3]; }

struct font_span_t {
    u64 offset;  // 0 when the table is absent (no table can start at 0)
    u64 length;
};

struct font_check_t {
    const u8* data;
    u64 size;
    u64 fontstart;
    font_span_t glyf;
    font_span_t loca;
    u32 loca_long;
    u32 glyph_count;
};

static bool font_inside(u64 end, u64 offset, u64 length)
{
    return offset <= end && length <= end - offset;
}

// The first directory entry with the tag, as stb_truetype's own lookup finds it.
static font_span_t font_table(const font_check_t* c, const char* tag)
{
    const u8* d = c->data;
    u32 count = be16(d + c->fontstart + 4);
    for (u32 i = 0; i < count; i++) {
        const u8* entry = d + c->fontstart + 12 + 16 * (u64)i;
        if (memcmp(entry, tag, 4) == 0) {
            font_span_t span = {be32(entry + 8), be32(entry + 12)};
            return span;
        }
    }
    font_span_t none = {0, 0};
    return none;
}

static bool font_check_cmap(const font_check_t* c, font_span_t cmap)
{
    const u8* d = c->data;
    u64 end = cmap.offset + cmap.length;
    if (cmap.length < 4) return false;
    u32 count = be16(d + cmap.offset + 2);
    if (!font_inside(end, cmap.offset + 4, 8 * (u64)count)) return false;
    // The same choice as stb_truetype: the last Unicode subtable listed.
    u64 map = 0;
    for (u32 i = 0; i < count; i++) {
        const u8* record = d + cmap.offset + 4 + 8 * (u64)i;
        u32 platform = be16(record), encoding = be16(record + 2);
        if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0)
            map = cmap.offset + be32(record + 4);
    }
    if (map == 0 || !font_inside(end, map, 4)) return false;
    u32 format = be16(d + map);
    if (format == 0) {
        u64 bytes = be16(d + map + 2);
        return font_inside(end, map, bytes > 6 + 256 ? bytes : 6 + 256);
    }
    if (format == 6) {
        if (!font_inside(end, map, 10)) return false;
        return font_inside(end, map + 10, 2 * (u64)be16(d + map + 8));
    }
    if (format == 4) {
        if (!font_inside(end, map, 14)) return false;
        u64 segments = be16(d + map + 6) >> 1;
        u32 search_range = be16(d + map + 8) >> 1;
        u32 selector = be16(d + map + 10);
        u32 range_shift = be16(d + map + 12) >> 1;
        // The library's binary search trusts these fields; they must be the standard ones.
        if (segments == 0 || selector > 15 || search_range != (1u << selector) ||
            search_range > segments || search_range + range_shift != segments)
            return false;
        if (!font_inside(end, map, 16 + 8 * segments)) return false;
        u64 ends = map + 14, starts = ends + 2 * segments + 2;
        u64 range_offsets = ends + 6 * segments + 2;
        for (u64 i = 0; i < segments; i++) {
            u32 last = be16(d + ends + 2 * i), first = be16(d + starts + 2 * i);
            u32 range_offset = be16(d + range_offsets + 2 * i);
            if (range_offset == 0 || first > last) continue;
            u64 glyph_ids = range_offsets + 2 * i + range_offset;
            if (!font_inside(end, glyph_ids, 2 * ((u64)last - first + 1))) return false;
        }
        return true;
    }
    if (format == 12 || format == 13) {
        if (!font_inside(end, map, 16)) return false;
        return font_inside(end, map + 16, 12 * (u64)be32(d + map + 12));
    }
    return false;  // 2, 8, 10, 14: the library cannot look these up
}

// GPOS, as the library's kerning query walks it: the lookup list, each pair adjustment
// lookup's subtables, their coverage tables, and for the subtables whose values it reads the
// pair sets (format 1) or class definitions and class records (format 2). Every offset in there
// is 16 bits from the structure before it, so all of it lies within 4 x 64 KiB of the table's
// start; a structure is checked once however many offsets name it. Offsets can name the same
// bytes again in a few bytes of file (a lookup list of 400 entries naming one lookup of 400
// subtables), so every entry read is counted, and a table that costs more than the budget is
// refused.

const u64 font_gpos_budget = 1u << 22;
const u32 font_gpos_span = 4u << 16;

// What was checked at each byte of that span, by kind.
enum : u8 {
    font_gpos_lookup = 1,
    font_gpos_subtable = 2,
    font_gpos_coverage = 4,
    font_gpos_class_def = 8,
    font_gpos_set_count = 16,  // a pair set's count
    font_gpos_set = 32,        // a pair set's count and its records
};
static u8 font_gpos_checked[font_gpos_span];

struct font_gpos_t {
    const u8* d;
    u64 start;  // the table's offset in the file
    u64 end;    // the table's end
    u64 work;
};

// Whether the structure of `kind` at `at` must still be checked; marks it checked.
static bool font_gpos_first(font_gpos_t* g, u64 at, u8 kind)
{
    u8* checked = &font_gpos_checked[at - g->start];
    if (*checked & kind) return false;
    *checked |= kind;
    return true;
}

// A coverage table; *max_index = its largest coverage index + 1, which the library may look
// up for a glyph it covers. Its ranges are read again for every subtable that names it (and
// counted every time); its extent is checked once.
static bool font_check_coverage(font_gpos_t* g, u64 table, u64* max_index)
{
    const u8* d = g->d;
    *max_index = 0;
    if (font_gpos_first(g, table, font_gpos_coverage)) {
        if (!font_inside(g->end, table, 4)) return false;
        u32 format = be16(d + table), count = be16(d + table + 2);
        if (format == 1 && !font_inside(g->end, table + 4, 2 * (u64)count)) return false;
        if (format == 2 && !font_inside(g->end, table + 4, 6 * (u64)count)) return false;
    }
    u32 format = be16(d + table), count = be16(d + table + 2);
    if (format == 1) {
        *max_index = count;
    } else if (format == 2) {
        g->work += count;
        for (u32 i = 0; i < count; i++) {
            const u8* range = d + table + 4 + 6 * (u64)i;
            u32 first = be16(range), last = be16(range + 2), start_index = be16(range + 4);
            if (first > last) continue;
            u64 top = (u64)start_index + (last - first) + 1;
            if (top > *max_index) *max_index = top;
        }
    }
    return true;  // other formats: the library reads only the format word
}

static bool font_check_class_def(font_gpos_t* g, u64 table)
{
    if (!font_gpos_first(g, table, font_gpos_class_def)) return true;
    const u8* d = g->d;
    u64 end = g->end;
    if (!font_inside(end, table, 2)) return false;
    u32 format = be16(d + table);
    if (format == 1) {
        if (!font_inside(end, table, 6)) return false;
        return font_inside(end, table + 6, 2 * (u64)be16(d + table + 4));
    }
    if (format == 2) {
        if (!font_inside(end, table, 4)) return false;
        return font_inside(end, table + 4, 6 * (u64)be16(d + table + 2));
    }
    return true;
}

// A pair adjustment subtable.
static bool font_check_pair_subtable(font_gpos_t* g, u64 table)
{
    const u8* d = g->d;
    u64 end = g->end;
    if (!font_inside(end, table, 4)) return false;
    u64 coverage_entries;
    if (!font_check_coverage(g, table + be16(d + table + 2), &coverage_entries)) return false;
    u32 format = be16(d + table);
    if (format != 1 && format != 2) return true;
    if (!font_inside(end, table, 8)) return false;
    if (be16(d + table + 4) != 4 || be16(d + table + 6) != 0) return true;  // values not read
    if (format == 1) {
        if (!font_inside(end, table, 10)) return false;
        // A covered glyph's pair set offset, and the count at the set, are read before its
        // index is compared with the set count: every index the coverage can give needs both,
        // and the sets below the count their records too.
        if (!font_inside(end, table + 10, 2 * coverage_entries)) return false;
        u64 sets = be16(d + table + 8);
        g->work += coverage_entries;
        for (u64 k = 0; k < coverage_entries; k++) {
            u64 set = table + be16(d + table + 10 + 2 * k);
            if (k < sets) {
                if (!font_gpos_first(g, set, font_gpos_set)) continue;
                if (!font_inside(end, set, 2)) return false;
                if (!font_inside(end, set + 2, 4 * (u64)be16(d + set))) return false;
            } else if (font_gpos_first(g, set, font_gpos_set_count)) {
                if (!font_inside(end, set, 2)) return false;
            }
        }
        return true;
    }
    if (!font_inside(end, table, 16)) return false;
    if (!font_check_class_def(g, table + be16(d + table + 8))) return false;
    if (!font_check_class_def(g, table + be16(d + table + 10))) return false;
    u64 records = (u64)be16(d + table + 12) * be16(d + table + 14);
    return font_inside(end, table + 16, 2 * records);
}

static bool font_check_gpos(const font_check_t* c, font_span_t gpos)
{
    font_gpos_t g = {c->data, gpos.offset, gpos.offset + gpos.length, 0};
    const u8* d = g.d;
    u64 end = g.end;
    if (gpos.length < 4) return false;
    if (be16(d + gpos.offset) != 1 || be16(d + gpos.offset + 2) != 0) return true;  // unread
    if (gpos.length < 10) return false;
    memset(font_gpos_checked, 0, sizeof(font_gpos_checked));
    u64 list = gpos.offset + be16(d + gpos.offset + 8);
    if (!font_inside(end, list, 2)) return false;
    u32 lookups = be16(d + list);
    if (!font_inside(end, list + 2, 2 * (u64)lookups)) return false;
    g.work += lookups;
    for (u32 i = 0; i < lookups; i++) {
        u64 lookup = list + be16(d + list + 2 + 2 * (u64)i);
        if (!font_gpos_first(&g, lookup, font_gpos_lookup)) continue;
        if (!font_inside(end, lookup, 6)) return false;
        if (be16(d + lookup) != 2) continue;
        u32 subtables = be16(d + lookup + 4);
        if (!font_inside(end, lookup + 6, 2 * (u64)subtables)) return false;
        g.work += subtables;
        for (u32 s = 0; s < subtables; s++) {
            u64 table = lookup + be16(d + lookup + 6 + 2 * (u64)s);
            if (!font_gpos_first(&g, table, font_gpos_subtable)) continue;
            if (!font_check_pair_subtable(&g, table)) return false;
            if (g.work > font_gpos_budget) return false;
        }
    }
    return true;
}

static bool font_check_kern(const font_check_t* c, font_span_t kern)
{
    const u8* d = c->data + kern.offset;
    if (kern.length < 4) return false;
    if (be16(d + 2) < 1) return true;
    if (kern.length < 12) return false;
    if (be16(d + 8) != 1) return true;
    return 18 + 6 * (u64)be16(d + 10) <= kern.length;
}

// The tables stb_truetype parses when it opens the font and reads metrics and kerning.
static bool font_check_tables(font_check_t* c)
{
    const u8* d = c->data;
    u64 size = c->size;
    if (size < 12) return false;
    u32 tag = be32(d);
    if (tag == 0x74746366) {  // "ttcf": the first font of the collection
        u32 version = be32(d + 4);
        if (size < 16 || (version != 0x00010000 && version != 0x00020000) || be32(d + 8) < 1)
            return false;
        c->fontstart = be32(d + 12);
        if (!font_inside(size, c->fontstart, 12)) return false;
        tag = be32(d + c->fontstart);
    } else {
        c->fontstart = 0;
    }
    // What stb_truetype takes for a font: TrueType, Apple TrueType, Type 1 wrapper, OpenType.
    if (tag != 0x00010000 && tag != 0x74727565 && tag != 0x31000000 && tag != 0x74797031 &&
        tag != 0x4F54544F)
        return false;
    u32 count = be16(d + c->fontstart + 4);
    if (!font_inside(size, c->fontstart + 12, 16 * (u64)count)) return false;

    static const char* const used[] = {"cmap", "loca", "head", "glyf", "hhea",
                                       "hmtx", "kern", "GPOS", "maxp"};
    font_span_t spans[9];
    for (u32 i = 0; i < 9; i++) {
        spans[i] = font_table(c, used[i]);
        if (spans[i].offset && !font_inside(size, spans[i].offset, spans[i].length)) return false;
    }
    font_span_t cmap = spans[0], loca = spans[1], head = spans[2], glyf = spans[3];
    font_span_t hhea = spans[4], hmtx = spans[5], kern = spans[6], gpos = spans[7];
    font_span_t maxp = spans[8];
    // TrueType outlines only: the program never reads CFF fonts.
    if (!cmap.offset || !loca.offset || !head.offset || !glyf.offset || !hhea.offset ||
        !hmtx.offset || !maxp.offset)
        return false;
    if (head.length < 54 || hhea.length < 36 || maxp.length < 6) return false;

    u32 loca_format = be16(d + head.offset + 50);
    if (loca_format > 1) return false;
    c->glyph_count = be16(d + maxp.offset + 4);
    if (c->glyph_count == 0) return false;
    u64 entry = loca_format ? 4 : 2;
    if (loca.length < entry * ((u64)c->glyph_count + 1)) return false;
    for (u32 g = 0; g <= c->glyph_count; g++) {
        u64 at = loca_format ? be32(d + loca.offset + 4 * (u64)g) : 2 * (u64)be16(d + loca.offset + 2 * (u64)g);
        if (at > glyf.length) return false;
    }
    c->glyf = glyf;
    c->loca = loca;
    c->loca_long = loca_format;

    u32 long_metrics = be16(d + hhea.offset + 34);
    if (long_metrics == 0) return false;
    u64 short_metrics = c->glyph_count > long_metrics ? c->glyph_count - long_metrics : 0;
    if (hmtx.length < 4 * (u64)long_metrics + 2 * short_metrics) return false;

    if (!font_check_cmap(c, cmap)) return false;
    // The library reads GPOS when the font has it, else kern.
    if (gpos.offset) return font_check_gpos(c, gpos);
    if (kern.offset) return font_check_kern(c, kern);
    return true;
}

// A composite glyph names its components, which may be composites again: a small file can
// describe a tree with millions of leaves, and the library's shape reader walks every one of
// them (once per baked glyph). A baked glyph's tree may hold at most this many glyph records,
// counted with repeats, and be at most 8 deep; each record is checked once per font, so a
// font of N bytes is checked in time linear in N and the shape reader stays within the cap.
static const u32 font_max_tree_glyphs = 64;
static const u32 font_max_tree_depth = 8;

// A glyph's tree as the check found it: height << 8 | glyph records (1 .. 64); height 0 is a
// glyph without components. 0 is a tree that cannot be read.
static u32 font_tree(u32 height, u32 count) { return height << 8 | count; }
static u32 font_tree_height(u32 tree) { return tree >> 8; }
static u32 font_tree_count(u32 tree) { return tree & 0xFF; }

// Per glyph of the font being added: 0 not looked at yet, 0xFFFF being looked at (a component
// that refers back to it is refused), else its tree.
static u16 font_tree_glyphs[65536];

static u32 font_check_glyph_record(const font_check_t* c, u32 glyph, u32 depth);

// The tree of `glyph` met `depth` components below a baked glyph; 0 when it cannot be read or
// reaches deeper than font_max_tree_depth. A failure refuses the whole font, so only trees
// that could be read are remembered, and their height does not depend on where they were met.
static u32 font_check_glyph(const font_check_t* c, u32 glyph, u32 depth)
{
    if (glyph >= c->glyph_count) return font_tree(0, 1);  // the library draws nothing for it
    if (depth > font_max_tree_depth) return 0;
    u32 tree = font_tree_glyphs[glyph];
    if (tree == 0xFFFF) return 0;  // a composite that contains itself
    if (tree == 0) {
        font_tree_glyphs[glyph] = 0xFFFF;
        tree = font_check_glyph_record(c, glyph, depth);
        font_tree_glyphs[glyph] = (u16)tree;
    }
    if (tree == 0 || depth + font_tree_height(tree) > font_max_tree_depth) return 0;
    return tree;
}

// The outline record of one glyph as the library's shape reader walks it, components included.
static u32 font_check_glyph_record(const font_check_t* c, u32 glyph, u32 depth)
{
    const u8* d = c->data;
    u64 g1, g2;
    if (c->loca_long) {
        g1 = be32(d + c->loca.offset + 4 * (u64)glyph);
        g2 = be32(d + c->loca.offset + 4 * (u64)glyph + 4);
    } else {
        g1 = 2 * (u64)be16(d + c->loca.offset + 2 * (u64)glyph);
        g2 = 2 * (u64)be16(d + c->loca.offset + 2 * (u64)glyph + 2);
    }
    if (g1 == g2) return font_tree(0, 1);  // empty glyph
    u64 end = c->glyf.offset + c->glyf.length;
    u64 g = c->glyf.offset + g1;
    if (!font_inside(end, g, 10)) return 0;
    // The packer cannot place a box whose edges are the wrong way round.
    if ((i16)be16(d + g + 2) > (i16)be16(d + g + 6) || (i16)be16(d + g + 4) > (i16)be16(d + g + 8))
        return 0;
    i32 contours = (i16)be16(d + g);
    if (contours > 0) {
        u64 ends = g + 10;
        if (!font_inside(end, ends, 2 * (u64)contours + 2)) return 0;
        u64 points = ends + 2 * (u64)contours + 2 + be16(d + ends + 2 * (u64)contours);
        u32 n = 1 + be16(d + ends + 2 * (u64)contours - 2);
        // Flags with their repeat counts, then the x and y coordinate bytes they announce.
        static u8 flags[65537];
        u64 p = points, coordinate_bytes = 0;
        u32 flag = 0, repeat = 0;
        for (u32 i = 0; i < n; i++) {
            if (repeat == 0) {
                if (p >= end) return 0;
                flag = d[p++];
                if (flag & 8) {
                    if (p >= end) return 0;
                    repeat = d[p++];
                }
            } else {
                repeat--;
            }
            flags[i] = (u8)flag;
            coordinate_bytes += (flag & 2) ? 1 : ((flag & 16) ? 0 : 2);
            coordinate_bytes += (flag & 4) ? 1 : ((flag & 32) ? 0 : 2);
        }
        flags[n] = 0;
        if (!font_inside(end, p, coordinate_bytes)) return 0;
        // The contour walk reads the next end point at every contour start it meets; with end
        // points out of order that can run past the list, so follow it as the library does.
        u32 next_move = 0, starts = 0;
        for (u32 i = 0; i < n; i++) {
            if (next_move != i) continue;
            // A contour that starts off the curve looks at the point after its first: none
            // follows the glyph's last point, and the library would read past its array.
            if (!(flags[i] & 1) && i + 1 == n) return 0;
            if (!(flags[i] & 1) && (flags[i + 1] & 1)) i++;
            if (!font_inside(end, ends, 2 * (u64)starts + 2)) return 0;
            next_move = 1 + be16(d + ends + 2 * (u64)starts);
            starts++;
        }
        return font_tree(0, 1);
    }
    u32 count = 1, height = 0;
    if (contours < 0) {
        u64 p = g + 10;
        for (;;) {
            if (!font_inside(end, p, 4)) return 0;
            u32 flags = be16(d + p), component = be16(d + p + 2);
            p += 4;
            if (!(flags & 2)) return 0;  // point matching: the library cannot place it
            p += (flags & 1) ? 4 : 2;
            if (flags & 8) p += 2;
            else if (flags & 0x40) p += 4;
            else if (flags & 0x80) p += 8;
            if (p > end) return 0;
            u32 below = font_check_glyph(c, component, depth + 1);
            if (below == 0) return 0;
            count += font_tree_count(below);
            if (count > font_max_tree_glyphs) return 0;
            if (font_tree_height(below) + 1 > height) height = font_tree_height(below) + 1;
            if (!(flags & 0x20)) break;
        }
    }
    return font_tree(height, count);
}

// ---------------------------------------------------------------------------------------------

static int font_check_codepoint_order(const void* a, const void* b)
{
    u32 x = *(const u32*)a, y = *(const u32*)b;
    return x < y ? -1 : x > y;
}

bool font_check_file(data_t file, const u32* codepoints, u32 codepoint_count, gl_font_t* made)
{
    font_check_t check = {file.bytes, file.bytes ? file.used : 0, 0, {0, 0}, {0, 0}, 0, 0};
    if (!font_check_tables(&check)) return false;
    stbtt_fontinfo* info = &made->info;
    bool usable = stbtt_InitFont(info, file.bytes, (int)check.fontstart) != 0;
    if (usable) {
        stbtt_GetFontVMetrics(info, &made->ascent, &made->descent, &made->line_gap);
        usable = made->ascent > made->descent;  // a positive scale: boxes the right way round
    }
    // Every baked code point must lead to a glyph whose outline the library can walk.
    memset(font_tree_glyphs, 0, sizeof(u16) * (u64)check.glyph_count);
    static u32 sorted[gl_font_max_codepoints];
    static int glyphs[gl_font_max_codepoints];
    memcpy(sorted, codepoints, sizeof(u32) * (u64)codepoint_count);
    qsort(sorted, codepoint_count, sizeof(u32), font_check_codepoint_order);
    for (u32 i = 0; usable && i < codepoint_count; i++) {
        u32 glyph = (u32)stbtt_FindGlyphIndex(info, (int)sorted[i]);
        usable = glyph < check.glyph_count && font_check_glyph(&check, glyph, 0) != 0;
        glyphs[i] = (int)glyph;
    }
    // The kerning table of these glyphs, in the order the build asks (code points ascending),
    // must be had within the budget that the build is given.
    return usable && text_stb_kern_rows(info, glyphs, codepoint_count, font_kern_budget, nullptr, nullptr);
}
