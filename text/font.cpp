#include "text/font.h"
#include "text/stb_kern.h"
#include "text/stb_scratch.h"
#include "base/errors.h"
#include "base/file.h"
#include "base/log.h"
#include "base/os.h"
#include <stdlib.h>
#include <string.h>

u32 gl_default_codepoints[gl_default_codepoint_count] = {
    // U+0020 to U+007E
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E,
    // U+00A0 to U+00FF without the eight places that Latin-9 gives other letters
    0xA0, 0xA1, 0xA2, 0xA3, 0xA5, 0xA7, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
    // the Latin-9 letters that take those places
    0x20AC, 0x0160, 0x0161, 0x017D, 0x017E, 0x0152, 0x0153, 0x0178,
    0xFFFD, 0x2026,
};

gl_font_atlas_t* gl_default_font_atlas;

// The atlas block: the records, the tables and at most a 1024 x 512 bitmap at sizes up to 24
// pixels. Glyph boxes grow with the square of the size, so larger text (a display scaled
// beyond 100 %) gets a block grown in the same proportion.
static const u64 gl_font_atlas_block_size = 0x100000;

static u64 font_atlas_block_size(f32 pixel_height)
{
    f32 ratio = pixel_height / 24.0f;
    if (!(ratio > 1.0f)) return gl_font_atlas_block_size;
    if (ratio > 16.0f) ratio = 16.0f;
    u64 size = (u64)((f64)gl_font_atlas_block_size * ratio * ratio);
    return (size + 0xFFFF) & ~(u64)0xFFFF;
}

// Sends a font failure naming the file.
static void font_report(i32* error, error_id id, data_t name)
{
    error_report_named(error, id, name.bytes, name.used);
}

// ---------------------------------------------------------------------------------------------
// The font file check: everything stb_truetype reads to parse the file, find glyphs, read
// metrics and kerning, and the outlines of the glyphs we bake, must lie inside the file.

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

// A coverage table of a pair adjustment; *max_index = its largest coverage index + 1.
static bool font_check_coverage(const u8* d, u64 end, u64 table, u64* max_index)
{
    *max_index = 0;
    if (!font_inside(end, table, 4)) return false;
    u32 format = be16(d + table), count = be16(d + table + 2);
    if (format == 1) {
        if (!font_inside(end, table + 4, 2 * (u64)count)) return false;
        *max_index = count;
    } else if (format == 2) {
        if (!font_inside(end, table + 4, 6 * (u64)count)) return false;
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

static bool font_check_class_def(const u8* d, u64 end, u64 table)
{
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

// The pair adjustment lookups that stb_truetype reads for kerning.
static bool font_check_gpos(const font_check_t* c, font_span_t gpos)
{
    const u8* d = c->data;
    u64 end = gpos.offset + gpos.length;
    if (gpos.length < 4) return false;
    if (be16(d + gpos.offset) != 1 || be16(d + gpos.offset + 2) != 0) return true;  // unread
    if (gpos.length < 10) return false;
    u64 list = gpos.offset + be16(d + gpos.offset + 8);
    if (!font_inside(end, list, 2)) return false;
    u32 lookups = be16(d + list);
    if (!font_inside(end, list + 2, 2 * (u64)lookups)) return false;
    for (u32 i = 0; i < lookups; i++) {
        u64 lookup = list + be16(d + list + 2 + 2 * (u64)i);
        if (!font_inside(end, lookup, 6)) return false;
        if (be16(d + lookup) != 2) continue;
        u32 subtables = be16(d + lookup + 4);
        if (!font_inside(end, lookup + 6, 2 * (u64)subtables)) return false;
        for (u32 s = 0; s < subtables; s++) {
            u64 table = lookup + be16(d + lookup + 6 + 2 * (u64)s);
            if (!font_inside(end, table, 4)) return false;
            u64 coverage_entries;
            if (!font_check_coverage(d, end, table + be16(d + table + 2), &coverage_entries))
                return false;
            u32 format = be16(d + table);
            if (format != 1 && format != 2) continue;
            if (!font_inside(end, table, 8)) return false;
            if (be16(d + table + 4) != 4 || be16(d + table + 6) != 0) continue;
            if (format == 1) {
                if (!font_inside(end, table, 10)) return false;
                // The pair set offset of a covered glyph is read before its index is checked.
                if (!font_inside(end, table + 10, 2 * coverage_entries)) return false;
                u64 sets = be16(d + table + 8);
                if (sets > coverage_entries) sets = coverage_entries;
                for (u64 k = 0; k < sets; k++) {
                    u64 set = table + be16(d + table + 10 + 2 * k);
                    if (!font_inside(end, set, 2)) return false;
                    if (!font_inside(end, set + 2, 4 * (u64)be16(d + set))) return false;
                }
            } else {
                if (!font_inside(end, table, 16)) return false;
                if (!font_check_class_def(d, end, table + be16(d + table + 8))) return false;
                if (!font_check_class_def(d, end, table + be16(d + table + 10))) return false;
                u64 records = (u64)be16(d + table + 12) * be16(d + table + 14);
                if (!font_inside(end, table + 16, 2 * records)) return false;
            }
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

static int font_compare_codepoints(const void* a, const void* b)
{
    u32 x = *(const u32*)a, y = *(const u32*)b;
    return x < y ? -1 : x > y;
}

// A code point twice would give two glyphs one lookup slot: the direct table keeps the later
// index, and the search may land on either. Checked on a sorted copy; the set stays as given.
static bool font_has_duplicates(const u32* codepoints, u32 count)
{
    u32 sorted[gl_font_max_codepoints];
    memcpy(sorted, codepoints, sizeof(u32) * (u64)count);
    qsort(sorted, count, sizeof(u32), font_compare_codepoints);
    for (u32 i = 1; i < count; i++) {
        if (sorted[i] == sorted[i - 1]) return true;
    }
    return false;
}

void gl_font_add(gl_font_atlas_t* atlas, data_t file, f32 pixel_height, u32* codepoints,
                 u32 codepoint_count, u32 keep_left_bearing, data_t name, i32* error)
{
    if (*error) return;
    // NaN fails both comparisons. Past 2048 pixels the rasteriser's integer arithmetic is no
    // longer known to hold, and no bitmap the atlas can grow to would take such glyphs.
    if (!(pixel_height > 0.0f && pixel_height <= gl_font_max_pixel_height)) {
        font_report(error, error_gl_font_pixel_height, name);
        return;
    }
    if (codepoint_count == 0 || codepoint_count > gl_font_max_codepoints || !codepoints) {
        font_report(error, error_gl_font_codepoint_count, name);
        return;
    }
    for (u32 i = 0; i < codepoint_count; i++) {
        if (codepoints[i] > 0x10FFFF) {
            font_report(error, error_gl_font_codepoint_count, name);
            return;
        }
    }
    if (font_has_duplicates(codepoints, codepoint_count)) {
        font_report(error, error_gl_font_codepoint_count, name);
        return;
    }
    font_check_t check = {file.bytes, file.bytes ? file.used : 0, 0, {0, 0}, {0, 0}, 0, 0};
    if (!font_check_tables(&check)) {
        font_report(error, error_gl_font_file_not_truetype, name);
        return;
    }
    // The record is made and checked aside, so a refused font leaves the atlas as it was.
    gl_font_t made;
    memset(&made, 0, sizeof(made));
    stbtt_fontinfo* info = &made.info;
    bool usable = stbtt_InitFont(info, file.bytes, (int)check.fontstart) != 0;
    if (usable) {
        stbtt_GetFontVMetrics(info, &made.ascent, &made.descent, &made.line_gap);
        usable = made.ascent > made.descent;  // a positive scale: boxes the right way round
    }
    // Every baked code point must lead to a glyph whose outline the library can walk.
    memset(font_tree_glyphs, 0, sizeof(u16) * (u64)check.glyph_count);
    for (u32 i = 0; usable && i < codepoint_count; i++) {
        u32 glyph = (u32)stbtt_FindGlyphIndex(info, (int)codepoints[i]);
        usable = glyph < check.glyph_count && font_check_glyph(&check, glyph, 0) != 0;
    }
    if (!usable) {
        font_report(error, error_gl_font_file_not_truetype, name);
        return;
    }
    // Fonts lie one after another: a font added after a build takes the place of the built
    // tables and bitmap.
    data_t memory = atlas->memory;
    if (atlas->font_count) memory.used = atlas->fonts_end;
    gl_font_t* font = (gl_font_t*)data_alloc(&memory, sizeof(gl_font_t), 8);
    if (!font || atlas->font_count == 255) {
        font_report(error, error_gl_font_add_memory_full, name);
        return;
    }
    // Nothing may point into the discarded tables any more: the bake refuses fonts without
    // them until the atlas is built again.
    atlas->memory = memory;
    atlas->bitmap = data_t{0, 0, nullptr};
    atlas->width = atlas->height = 0;
    for (u32 f = 0; f < atlas->font_count; f++) {
        atlas->fonts[f].glyphs = nullptr;
        atlas->fonts[f].fallback_glyph = 0xFFFFFFFF;
    }
    *font = made;
    if (!atlas->fonts) atlas->fonts = font;
    atlas->font_count++;
    font->file = file;
    font->codepoints = codepoints;
    font->codepoint_count = codepoint_count;
    font->pixel_height = pixel_height;
    font->keep_left_bearing = keep_left_bearing;
    font->fallback_glyph = 0xFFFFFFFF;
    font->scale = stbtt_ScaleForPixelHeight(&font->info, pixel_height);
    atlas->fonts_end = atlas->memory.used;
}

// Marks the glyphs that can come first in a kerning pair: those covered by a pair adjustment
// lookup of GPOS, or the first glyphs of the kern table when the font has no GPOS, as the
// library reads them. The library's answer for any other first glyph is 0, so the table build
// skips those rows: the tables stay exactly what 193 x 193 queries give. Returns false when no
// glyph can start a pair. The structures were checked when the font was added.
static bool font_pair_first_glyphs(const stbtt_fontinfo* info, u8* marks /* 8192 bytes */)
{
    const u8* d = info->data;
    memset(marks, 0, 8192);
    bool any = false;
    auto mark = [&](u32 glyph) {
        marks[glyph >> 3] |= (u8)(1u << (glyph & 7));
        any = true;
    };
    if (info->gpos) {
        const u8* gpos = d + info->gpos;
        if (be16(gpos) != 1 || be16(gpos + 2) != 0) return false;
        const u8* list = gpos + be16(gpos + 8);
        u32 lookups = be16(list);
        for (u32 i = 0; i < lookups; i++) {
            const u8* lookup = list + be16(list + 2 + 2 * i);
            if (be16(lookup) != 2) continue;
            u32 subtables = be16(lookup + 4);
            for (u32 s = 0; s < subtables; s++) {
                const u8* table = lookup + be16(lookup + 6 + 2 * s);
                const u8* coverage = table + be16(table + 2);
                u32 format = be16(coverage), count = be16(coverage + 2);
                for (u32 k = 0; k < count; k++) {
                    if (format == 1) {
                        mark(be16(coverage + 4 + 2 * k));
                    } else if (format == 2) {
                        const u8* range = coverage + 4 + 6 * k;
                        for (u32 g = be16(range); g <= be16(range + 2); g++) mark(g);
                    }
                }
            }
        }
    } else if (info->kern) {
        const u8* kern = d + info->kern;
        if (be16(kern + 2) < 1 || be16(kern + 8) != 1) return false;
        u32 pairs = be16(kern + 10);
        for (u32 k = 0; k < pairs; k++) mark(be16(kern + 18 + 6 * k));
    }
    return any;
}

// Sorts by exchange, as small as the set is (193 code points, once at start-up).
static void font_sort(u32* codepoints, u32 count)
{
    for (u32 j = 0; j + 1 < count; j++) {
        for (u32 k = j + 1; k < count; k++) {
            if (codepoints[j] > codepoints[k]) {
                u32 t = codepoints[j];
                codepoints[j] = codepoints[k];
                codepoints[k] = t;
            }
        }
    }
}

static bool font_build_tables(gl_font_atlas_t* atlas, gl_font_t* font)
{
    data_t* memory = &atlas->memory;
    u32 count = font->codepoint_count;
    font->glyphs = (gl_glyph_t*)data_alloc(memory, sizeof(gl_glyph_t) * (u64)count, 8);
    if (!font->glyphs) return false;
    u32* codepoints = font->codepoints;
    font_sort(codepoints, count);

    memset(font->direct_index, 0, sizeof(font->direct_index));
    font->direct_first = codepoints[0];
    font->search_first = 0;
    for (u32 k = 0; k < count; k++) {
        u32 d = codepoints[k] - font->direct_first;
        if (d >= 256) {
            font->search_first = k;
            break;
        }
        font->direct_index[d] = (u8)k;
    }

    // The library's pair query looks both glyphs up each time; look them up once instead.
    int glyph_index[gl_font_max_codepoints];
    const stbtt_fontinfo* info = &font->info;
    static u8 first_glyphs[8192];
    bool kerning = font_pair_first_glyphs(info, first_glyphs);
    for (u32 k = 0; k < count; k++) glyph_index[k] = stbtt_FindGlyphIndex(info, (int)codepoints[k]);

    font->fallback_glyph = 0xFFFFFFFF;
    i32 values[gl_font_max_codepoints], row[gl_font_max_codepoints];
    static text_stb_kern_cache_t kern_cache;  // 16 KiB: off the stack, as first_glyphs
    kern_cache.used = 0;
    for (u32 k = 0; k < count; k++) {
        if (codepoints[k] == gl_font_fallback_codepoint) font->fallback_glyph = k;
        gl_glyph_t* glyph = &font->glyphs[k];
        memset(glyph, 0, sizeof(*glyph));
        u64 pad = (0 - ((uintptr_t)memory->bytes + memory->used)) & 3;
        glyph->kern = (u32*)(memory->bytes + memory->used + pad);
        u32 first = (u32)glyph_index[k];
        if (!kerning || !(first_glyphs[first >> 3] & (1u << (first & 7)))) continue;
        text_stb_kern_row(info, glyph_index[k], glyph_index, count, row, &kern_cache);
        for (u32 c = 0; c < count; c++) {
            i32 value = row[c];
            if (value == 0) continue;
            u32* entry = (u32*)data_alloc(memory, 4, 4);
            if (!entry) return false;
            *entry = codepoints[c];
            values[glyph->kern_count++] = value;
        }
        if (glyph->kern_count) {
            u32* tail = (u32*)data_alloc(memory, 4 * (u64)glyph->kern_count, 4);
            if (!tail) return false;
            memcpy(tail, values, 4 * (u64)glyph->kern_count);
        }
    }
    // A set without U+FFFD falls back to its first glyph rather than past the table's end.
    if (font->fallback_glyph == 0xFFFFFFFF) font->fallback_glyph = 0;
    return true;
}

void gl_font_atlas_build(gl_font_atlas_t* atlas, i32* error)
{
    if (*error) return;
    atlas->memory.used = atlas->fonts_end;
    atlas->bitmap = data_t{0, 0, nullptr};
    for (u32 f = 0; f < atlas->font_count; f++) {
        if (!font_build_tables(atlas, &atlas->fonts[f])) {
            atlas->memory.used = atlas->fonts_end;
            error_report(error, error_gl_font_atlas_build_memory_full);
            return;
        }
    }
    gl_font_atlas_bake(atlas, error);
}

// Fills glyph k of the font from its packed record, in the y-up system of the flipped bitmap.
static void font_convert_glyphs(gl_font_t* font, const stbtt_packedchar* packed, u32 height)
{
    for (u32 k = 0; k < font->codepoint_count; k++) {
        const stbtt_packedchar* p = &packed[k];
        gl_glyph_t* g = &font->glyphs[k];
        g->x0 = p->x0;
        g->y0 = (u16)(height - p->y1);
        g->x1 = p->x1;
        g->y1 = (u16)(height - p->y0);
        g->left = p->xoff;
        g->bottom = -p->yoff2;
        g->right = p->xoff2;
        g->top = -p->yoff;
        g->advance = p->xadvance;
    }
}

static void font_flip(data_t bitmap, u32 width, u32 height)
{
    u32 words = width / 4;
    for (u32 i = 0; i < height / 2; i++) {
        u8* a = bitmap.bytes + (u64)i * width;
        u8* b = bitmap.bytes + (u64)(height - 1 - i) * width;
        for (u32 w = 0; w < words; w++) {
            u32 x, y;
            memcpy(&x, a + 4 * w, 4);
            memcpy(&y, b + 4 * w, 4);
            memcpy(a + 4 * w, &y, 4);
            memcpy(b + 4 * w, &x, 4);
        }
    }
}

// One packing try at the atlas's current size: 1 when every glyph of every font was placed and
// drawn, 0 when one did not fit, -1 when the rasteriser's memory ran out. Rectangles of all
// fonts are placed before any glyph is drawn, so a try that fails draws nothing; the places
// are the same as the library's one-call packing gives, since drawing never moves the packer.
// `glyph_area` receives the area of all glyph boxes as the packer gets them (padding and
// oversampling included, the same at every size): a bitmap smaller than that cannot hold them,
// so such a try stops before packing, and the bake skips those sizes.
static i32 font_pack_try(gl_font_atlas_t* atlas, u64* glyph_area)
{
    text_stb_scratch_reset();
    stbtt_pack_context context;
    // Packing needs no pixels: the bitmap is cleared and handed over only once everything fits.
    if (!stbtt_PackBegin(&context, nullptr, atlas->width, atlas->height, 0, 1, nullptr)) return -1;
    u32 count = atlas->font_count;
    stbtt_pack_range ranges[256];
    stbrp_rect* rects[256];
    stbtt_packedchar* packed[256];
    int gathered[256];
    i32 result = 1;
    u64 area = 0;
    for (u32 f = 0; f < count && result == 1; f++) {
        gl_font_t* font = &atlas->fonts[f];
        u32 n = font->codepoint_count;
        rects[f] = (stbrp_rect*)text_stb_scratch_alloc(sizeof(stbrp_rect) * n);
        packed[f] = (stbtt_packedchar*)text_stb_scratch_alloc(sizeof(stbtt_packedchar) * n);
        if (!rects[f] || !packed[f]) {
            result = -1;
            break;
        }
        memset(packed[f], 0, sizeof(stbtt_packedchar) * n);
        stbtt_PackSetOversampling(&context, 2, 2);
        stbtt_pack_range* range = &ranges[f];
        memset(range, 0, sizeof(*range));
        range->font_size = font->pixel_height;
        range->first_unicode_codepoint_in_range = 0;
        range->array_of_unicode_codepoints = (int*)font->codepoints;
        range->num_chars = (int)n;
        range->chardata_for_range = packed[f];
        gathered[f] = stbtt_PackFontRangesGatherRects(&context, &font->info, range, 1, rects[f]);
        for (int r = 0; r < gathered[f]; r++) area += (u64)rects[f][r].w * rects[f][r].h;
    }
    if (result == 1) {
        *glyph_area = area;
        if (area > (u64)atlas->width * atlas->height) result = 0;
    }
    for (u32 f = 0; f < count && result == 1; f++) {
        stbtt_PackFontRangesPackRects(&context, rects[f], gathered[f]);
        for (int r = 0; r < gathered[f]; r++) {
            if (!rects[f][r].was_packed) result = 0;
        }
    }
    if (result == 1) {
        memset(atlas->bitmap.bytes, 0, atlas->bitmap.used);
        context.pixels = atlas->bitmap.bytes;
    }
    for (u32 f = 0; f < count && result == 1; f++) {
        gl_font_t* font = &atlas->fonts[f];
        if (!text_stb_render_into_rects(&context, &font->info, &ranges[f], 1, rects[f]))
            result = 0;
        else
            font_convert_glyphs(font, packed[f], atlas->height);
    }
    stbtt_PackEnd(&context);
    if (text_stb_scratch_failed()) result = -1;
    return result;
}

void gl_font_atlas_bake(gl_font_atlas_t* atlas, i32* error)
{
    if (*error) return;
    for (u32 f = 0; f < atlas->font_count; f++) {
        if (!atlas->fonts[f].glyphs) {
            error_report(error, error_gl_font_atlas_bake_stale);
            return;
        }
    }
    u32 width = 256, height = 256;
    u64 glyph_area = 0;
    for (;;) {
        u64 size = (u64)width * height;
        atlas->width = (u16)width;
        atlas->height = (u16)height;
        u8* bytes = (u8*)data_alloc(&atlas->memory, size, 1);
        if (!bytes || width > 0x8000) {
            atlas->bitmap = data_t{0, 0, nullptr};
            atlas->width = atlas->height = 0;
            error_report(error, error_gl_font_atlas_bake_bitmap_full);
            return;
        }
        atlas->bitmap = data_t{size, size, bytes};
        // Known too small for the glyphs' area after the first try: that size is not tried.
        i32 packed = size < glyph_area ? 0 : font_pack_try(atlas, &glyph_area);
        if (packed == 1) break;
        // Give the bitmap back, whatever happens next.
        atlas->memory.used -= size;
        atlas->bitmap = data_t{0, 0, nullptr};
        if (packed < 0) {
            atlas->width = atlas->height = 0;
            error_report(error, error_gl_font_atlas_bake_scratch);
            return;
        }
        if (width > height) height *= 2;
        else width *= 2;
    }
    font_flip(atlas->bitmap, width, height);
}

// ---------------------------------------------------------------------------------------------

static data_t font_read(data_t path, i32* error)
{
    data_t none = {0, 0, nullptr};
    if (*error) return none;
    i32 read_error = 0;
    // Read into memory of our own rather than mapped: a mapped file that another program
    // writes or cuts shows the change through the view (or faults on the lost pages), so the
    // bytes the check accepted would not be the bytes the rasteriser reads. A file that
    // shrinks while it is read fails the read.
    data_t file = file_read_all(path, 0, &read_error);
    if (read_error) {
        // The read's own code goes to the program's file code, as every file failure does.
        if (file_error == 0) file_error = read_error;
        font_report(error, error_gl_font_file_unreadable, path);
        return none;
    }
    // An empty file reads fine (no bytes, no code): it is no font, not a failed read.
    if (!file.bytes) font_report(error, error_gl_font_file_not_truetype, path);
    return file;
}

gl_font_atlas_t* gl_font_atlas_create_from_files(data_t monospace_path, data_t proportional_path,
                                                 u32 pixel_size, i32* error)
{
    if (*error) return nullptr;
    f32 pixel_height = (f32)(pixel_size ? pixel_size : 14);
    data_t monospace = font_read(monospace_path, error);
    data_t proportional = font_read(proportional_path, error);
    if (*error) return nullptr;

    data_t memory = data_arena_create(font_atlas_block_size(pixel_height));
    gl_font_atlas_t* atlas = (gl_font_atlas_t*)data_alloc(&memory, sizeof(gl_font_atlas_t), 8);
    if (!atlas) {
        error_report(error, error_gl_font_atlas_memory);
        return nullptr;
    }
    memset(atlas, 0, sizeof(*atlas));
    atlas->memory = memory;
    gl_font_add(atlas, monospace, pixel_height, gl_default_codepoints, gl_default_codepoint_count,
                1, monospace_path, error);
    gl_font_add(atlas, proportional, pixel_height, gl_default_codepoints,
                gl_default_codepoint_count, 0, proportional_path, error);
    gl_font_atlas_build(atlas, error);
    return *error ? nullptr : atlas;
}

gl_font_atlas_t* gl_font_atlas_create_resized(const gl_font_atlas_t* atlas, f32 pixel_height,
                                              i32* error)
{
    if (*error || !atlas) return nullptr;
    data_t memory = data_arena_create(font_atlas_block_size(pixel_height));
    gl_font_atlas_t* fresh = (gl_font_atlas_t*)data_alloc(&memory, sizeof(gl_font_atlas_t), 8);
    if (!fresh) {
        if (memory.bytes) os_memory_release(memory.bytes, memory.reserved);
        error_report(error, error_gl_font_atlas_memory);
        return nullptr;
    }
    memset(fresh, 0, sizeof(*fresh));
    fresh->memory = memory;
    // The font records of the old atlas only lend their files and choices; everything the
    // build makes (tables, glyphs, bitmap) is made again in the new block.
    for (u32 f = 0; f < atlas->font_count; f++) {
        const gl_font_t* font = &atlas->fonts[f];
        gl_font_add(fresh, font->file, pixel_height, font->codepoints, font->codepoint_count,
                    font->keep_left_bearing, DATA_LITERAL("a font of the atlas"), error);
    }
    gl_font_atlas_build(fresh, error);
    if (*error) {
        gl_font_atlas_release(fresh);
        return nullptr;
    }
    return fresh;
}

void gl_font_atlas_release(gl_font_atlas_t* atlas)
{
    if (!atlas) return;
    data_t memory = atlas->memory;  // the record lives inside the block it names
    os_memory_release(memory.bytes, memory.reserved);
}

gl_font_atlas_t* gl_default_font_atlas_create_from_files(data_t monospace_path,
                                                         data_t proportional_path,
                                                         u32 pixel_size, i32* error)
{
    if (*error) return nullptr;
    if (gl_default_font_atlas) return gl_default_font_atlas;
    // Set only once built: a half-built atlas must never be found by a later text batch.
    gl_default_font_atlas =
        gl_font_atlas_create_from_files(monospace_path, proportional_path, pixel_size, error);
    return gl_default_font_atlas;
}

gl_font_atlas_t* gl_default_font_atlas_create(u32 pixel_size, i32* error)
{
    return gl_default_font_atlas_create_from_files(DATA_LITERAL("C:\\Windows\\Fonts\\consola.ttf"),
                                                   DATA_LITERAL("C:\\Windows\\Fonts\\Verdana.ttf"),
                                                   pixel_size, error);
}
