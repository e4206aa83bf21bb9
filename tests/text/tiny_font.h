// A TrueType file made byte by byte for the tests: an empty .notdef and outline records, one
// of them mapped from 'A' by a format 6 cmap; 1000 units per em, ascender 800, descender -200. The outline's points and the line gap are the caller's, so a test can make exactly
// the font it needs: a contour the library cannot walk, or a gap between lines.
#pragma once
#include "base/types.h"
#include <string.h>
#include <vector>

struct tiny_point_t {
    i16 x, y;
    bool on_curve;
};

inline void tiny_put16(std::vector<u8>& out, u32 v)
{
    out.push_back((u8)(v >> 8));
    out.push_back((u8)v);
}

inline void tiny_put32(std::vector<u8>& out, u32 v)
{
    tiny_put16(out, v >> 16);
    tiny_put16(out, v & 0xFFFF);
}

// One outline record: contour ends, no instructions, one flag per point, then x and y as
// 16-bit deltas. `ends`: the last point index of each contour, as the glyph stores them.
inline std::vector<u8> tiny_glyph(const std::vector<tiny_point_t>& points, const std::vector<u16>& ends)
{
    std::vector<u8> glyph;
    i16 x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    for (const tiny_point_t& p : points) {
        if (p.x < x_min) x_min = p.x;
        if (p.x > x_max) x_max = p.x;
        if (p.y < y_min) y_min = p.y;
        if (p.y > y_max) y_max = p.y;
    }
    tiny_put16(glyph, (u16)ends.size());
    for (i16 v : {x_min, y_min, x_max, y_max}) tiny_put16(glyph, (u16)v);
    for (u16 e : ends) tiny_put16(glyph, e);
    tiny_put16(glyph, 0);
    for (const tiny_point_t& p : points) glyph.push_back(p.on_curve ? 1 : 0);
    i16 last = 0;
    for (const tiny_point_t& p : points) tiny_put16(glyph, (u16)(i16)(p.x - last)), last = p.x;
    last = 0;
    for (const tiny_point_t& p : points) tiny_put16(glyph, (u16)(i16)(p.y - last)), last = p.y;
    return glyph;
}

// A composite record placing each of `components` at (0, 0) (16-bit x/y offsets).
inline std::vector<u8> tiny_composite(const std::vector<u16>& components)
{
    std::vector<u8> glyph;
    tiny_put16(glyph, 0xFFFF);  // -1 contours
    for (u32 v : {0u, 0u, 100u, 100u}) tiny_put16(glyph, v);
    for (size_t i = 0; i < components.size(); i++) {
        u32 more = i + 1 < components.size() ? 0x20 : 0;
        tiny_put16(glyph, 0x1 | 0x2 | more);  // word arguments, x/y offsets
        tiny_put16(glyph, components[i]);
        tiny_put32(glyph, 0);
    }
    return glyph;
}

// A font of the given outline records after an empty .notdef (glyph 0), 'A' mapped to glyph
// `mapped` (1 is the first record).
inline std::vector<u8> tiny_font_of(std::vector<std::vector<u8>> records, u32 mapped, i16 line_gap = 0,
                                    const std::vector<u8>* gpos = nullptr)
{
    std::vector<u8> glyf, loca;
    tiny_put16(loca, 0);
    tiny_put16(loca, 0);  // .notdef: empty
    for (std::vector<u8>& r : records) {
        if (r.size() % 2) r.push_back(0);
        glyf.insert(glyf.end(), r.begin(), r.end());
        tiny_put16(loca, (u32)glyf.size() / 2);
    }
    u32 glyph_count = (u32)records.size() + 1;

    std::vector<std::pair<const char*, std::vector<u8>>> tables;
    std::vector<u8> cmap;
    tiny_put16(cmap, 0);           // version
    tiny_put16(cmap, 1);           // one encoding record
    tiny_put16(cmap, 3);           // Windows
    tiny_put16(cmap, 1);           // Unicode BMP
    tiny_put32(cmap, 12);          // subtable offset
    for (u32 v : {6u, 12u, 0u, (u32)'A', 1u, mapped}) tiny_put16(cmap, v);  // format 6: 'A' -> mapped
    tables.push_back({"cmap", cmap});
    tables.push_back({"glyf", glyf});
    std::vector<u8> head(54, 0);
    head[1] = 1;                                       // version 1.0
    memcpy(&head[12], "\x5F\x0F\x3C\xF5", 4);          // magic
    head[18] = 1000 >> 8, head[19] = 1000 & 0xFF;      // units per em
    head[50] = 0;                                      // short loca
    tables.push_back({"head", head});
    std::vector<u8> hhea;
    tiny_put32(hhea, 0x00010000);
    tiny_put16(hhea, 800);
    tiny_put16(hhea, (u16)(i16)-200);
    tiny_put16(hhea, (u16)line_gap);
    while (hhea.size() < 34) hhea.push_back(0);
    tiny_put16(hhea, glyph_count);  // every glyph has its own advance
    tables.push_back({"hhea", hhea});
    std::vector<u8> hmtx;
    for (u32 g = 0; g < glyph_count; g++) {
        tiny_put16(hmtx, g ? 600 : 500);
        tiny_put16(hmtx, 0);
    }
    tables.push_back({"hmtx", hmtx});
    tables.push_back({"loca", loca});
    std::vector<u8> maxp;
    tiny_put32(maxp, 0x00005000);
    tiny_put16(maxp, glyph_count);
    tables.push_back({"maxp", maxp});
    if (gpos) tables.push_back({"GPOS", *gpos});  // last: its end is the file's end

    std::vector<u8> font;
    tiny_put32(font, 0x00010000);
    tiny_put16(font, (u16)tables.size());
    for (u32 v : {0u, 0u, 0u}) tiny_put16(font, v);  // search fields: not read
    u32 offset = 12 + 16 * (u32)tables.size();
    for (auto& t : tables) {
        font.insert(font.end(), t.first, t.first + 4);
        tiny_put32(font, 0);  // checksum: not read
        tiny_put32(font, offset);
        tiny_put32(font, (u32)t.second.size());
        offset += ((u32)t.second.size() + 3) & ~3u;
    }
    for (auto& t : tables) {
        font.insert(font.end(), t.second.begin(), t.second.end());
        while (font.size() % 4) font.push_back(0);
    }
    return font;
}

inline std::vector<u8> tiny_font(const std::vector<tiny_point_t>& points,
                                 const std::vector<u16>& ends, i16 line_gap = 0)
{
    return tiny_font_of({tiny_glyph(points, ends)}, 1, line_gap);
}

// A triangle (glyph 1) under `levels` composites, each naming the one below it `k` times;
// 'A' maps to the top one, whose tree holds k^levels triangles.
inline std::vector<u8> tiny_font_composite_tree(u32 levels, u32 k)
{
    std::vector<std::vector<u8>> records = {
        tiny_glyph({{0, 0, true}, {100, 0, true}, {50, 100, true}}, {2})};
    for (u32 level = 0; level < levels; level++)
        records.push_back(tiny_composite(std::vector<u16>(k, (u16)(level + 1))));
    return tiny_font_of(records, levels + 1);
}

// A triangle (glyph 1), a chain of `chain` composites above it (each naming the one below once),
// and on top the composite 'A' maps to, naming the chain's top (when there is a chain) and then
// the triangle `triangles` times. Its tree holds 1 + (chain ? chain + 1 : 0) + triangles glyph
// records and is chain + 1 components deep.
inline std::vector<u8> tiny_font_wide_composite(u32 chain, u32 triangles)
{
    std::vector<std::vector<u8>> records = {
        tiny_glyph({{0, 0, true}, {100, 0, true}, {50, 100, true}}, {2})};
    for (u32 level = 0; level < chain; level++) records.push_back(tiny_composite({(u16)(level + 1)}));
    std::vector<u16> top;
    if (chain) top.push_back((u16)(chain + 1));
    for (u32 i = 0; i < triangles; i++) top.push_back(1);
    records.push_back(tiny_composite(top));
    return tiny_font_of(records, chain + 2);
}

// A triangle and, as a second contour, the one point (50, 50).
inline std::vector<u8> tiny_font_lone_last_point(bool on_curve)
{
    return tiny_font({{0, 0, true}, {100, 0, true}, {50, 100, true}, {50, 50, on_curve}}, {2, 3});
}

// GPOS tables for the kerning check, laid out as the library walks them: the table's header,
// the lookup list at 10, then what each builder adds. Offsets are counted from the structure
// that holds them, as in the format.
struct tiny_gpos_t {
    std::vector<u8> bytes;

    u32 at() const { return (u32)bytes.size(); }
    void put16(u32 v) { tiny_put16(bytes, v); }
    void set16(u32 at, u32 v)
    {
        bytes[at] = (u8)(v >> 8);
        bytes[at + 1] = (u8)v;
    }
};

// A coverage table of format 2: `ranges` ranges, each [0, 65535] when `wide`, else range i
// covering glyph i alone (coverage index i).
inline void tiny_gpos_coverage(tiny_gpos_t& g, u32 ranges, bool wide)
{
    g.put16(2);
    g.put16(ranges);
    for (u32 i = 0; i < ranges; i++) {
        g.put16(wide ? 0 : i);
        g.put16(wide ? 0xFFFF : i);
        g.put16(wide ? 0 : i);
    }
}

// `lookups` entries of the lookup list all name one pair adjustment lookup, whose `subtables`
// entries all name one class-based subtable: its coverage has `ranges` ranges (see
// tiny_gpos_coverage), and every pair of glyphs it covers is kerned by `value`.
inline std::vector<u8> tiny_gpos_repeated(u32 lookups, u32 subtables, u32 ranges, bool wide, i16 value)
{
    tiny_gpos_t g;
    g.put16(1), g.put16(0), g.put16(0), g.put16(0), g.put16(10);  // 1.0, no scripts or features
    u32 list = g.at();
    g.put16(lookups);
    for (u32 i = 0; i < lookups; i++) g.put16(2 + 2 * lookups);
    u32 lookup = g.at();
    g.put16(2), g.put16(0), g.put16(subtables);
    for (u32 s = 0; s < subtables; s++) g.put16(6 + 2 * subtables);
    u32 table = g.at();
    g.put16(2);  // class-based pairs
    u32 coverage_field = g.at();
    g.put16(0);
    g.put16(4), g.put16(0);                    // x advance of the first glyph only
    g.put16(18), g.put16(18);                  // both class definitions at 18: every glyph class 0
    g.put16(1), g.put16(1), g.put16((u16)value);
    g.put16(2), g.put16(0);                    // the class definition: format 2, no ranges
    g.set16(coverage_field, g.at() - table);
    tiny_gpos_coverage(g, ranges, wide);
    (void)list, (void)lookup;
    while (g.bytes.size() % 4) g.bytes.push_back(0);
    return g.bytes;
}

// One lookup of `subtables` pair-set subtables, each covering glyphs 0 and 1 with one pair set
// each: the sets of the first subtables hold no pair, so the walk goes on to the next; the last
// subtable has `last_sets` sets, and its offset for coverage index 1 ('A', glyph 1) lies
// `past_end` bytes beyond the table's end (the library reads the set's count there before it
// compares the index with the set count). With `past_end` 0 it names an empty set inside.
inline std::vector<u8> tiny_gpos_pair_sets(u32 subtables, u32 last_sets, u32 past_end)
{
    tiny_gpos_t g;
    g.put16(1), g.put16(0), g.put16(0), g.put16(0), g.put16(10);
    g.put16(1), g.put16(4);  // the lookup list: one lookup, at 14
    u32 lookup = g.at();
    g.put16(2), g.put16(0), g.put16(subtables);
    u32 first_table = g.at() + 2 * subtables;
    for (u32 s = 0; s < subtables; s++) g.put16(first_table + 14 * s - lookup);
    u32 coverage = first_table + 14 * subtables, empty_set = coverage + 8;
    for (u32 s = 0; s < subtables; s++) {
        u32 table = g.at();
        bool last = s + 1 == subtables;
        g.put16(1), g.put16(coverage - table), g.put16(4), g.put16(0);
        g.put16(last ? last_sets : 2);
        g.put16(empty_set - table), g.put16(empty_set - table);
    }
    g.put16(1), g.put16(2), g.put16(0), g.put16(1);  // the coverage: format 1, glyphs 0 and 1
    g.put16(0);                                      // the empty pair set
    while (g.bytes.size() % 4) g.bytes.push_back(0);
    u32 table = first_table + 14 * (subtables - 1);
    if (past_end) g.set16(table + 12, g.at() + past_end - table);
    return g.bytes;
}

// One lookup of `subtables` pair-set subtables that all cover glyphs 0 and 1 and all name one
// pair set of `pairs` pairs for glyphs 2 and up (so no pair is ever found and every row walks
// every subtable): a few kilobytes that ask for subtables x rows x columns searches.
inline std::vector<u8> tiny_gpos_shared_set(u32 subtables, u32 pairs)
{
    tiny_gpos_t g;
    g.put16(1), g.put16(0), g.put16(0), g.put16(0), g.put16(10);
    g.put16(1), g.put16(4);
    u32 lookup = g.at();
    g.put16(2), g.put16(0), g.put16(subtables);
    u32 first_table = g.at() + 2 * subtables;
    for (u32 s = 0; s < subtables; s++) g.put16(first_table + 14 * s - lookup);
    u32 coverage = first_table + 14 * subtables, set = coverage + 8;
    for (u32 s = 0; s < subtables; s++) {
        u32 table = g.at();
        g.put16(1), g.put16(coverage - table), g.put16(4), g.put16(0), g.put16(2);
        g.put16(set - table), g.put16(set - table);
    }
    g.put16(1), g.put16(2), g.put16(0), g.put16(1);
    g.put16(pairs);
    for (u32 p = 0; p < pairs; p++) g.put16(2 + p), g.put16((u16)(i16)-10);
    while (g.bytes.size() % 4) g.bytes.push_back(0);
    return g.bytes;
}

// One class-based subtable covering every glyph whose second class definition is of a format
// the library does not know (it answers class -1, so no pair is kerned), in the last two bytes
// of the table and so of the file.
inline std::vector<u8> tiny_gpos_class_def_at_end()
{
    tiny_gpos_t g;
    g.put16(1), g.put16(0), g.put16(0), g.put16(0), g.put16(10);
    g.put16(1), g.put16(4);
    g.put16(2), g.put16(0), g.put16(1), g.put16(8);  // the lookup at 14, its subtable at 22
    u32 table = g.at();
    g.put16(2), g.put16(18), g.put16(4), g.put16(0);  // coverage at 18
    u32 second = g.at() + 2;
    g.put16(28), g.put16(0), g.put16(1), g.put16(1), g.put16((u16)(i16)-50);
    g.put16(2), g.put16(1), g.put16(0), g.put16(0xFFFF), g.put16(0);  // the coverage: every glyph
    g.put16(2), g.put16(0);                                            // the first classes: all 0
    while ((g.bytes.size() + 2) % 4) g.bytes.push_back(0);
    g.set16(second, g.at() - table);
    g.put16(3);
    return g.bytes;
}

// A table that kerns by every route the library knows, for glyphs 0 and 1: a lookup of a
// pair-set subtable for glyph 1 (pairs with 0 and 1), a class-based subtable for both glyphs
// behind it, and a second lookup of a pair-set subtable for glyph 0; a lookup of another type
// between them. Tests mutate it word by word.
inline std::vector<u8> tiny_gpos_every_route()
{
    tiny_gpos_t g;
    g.put16(1), g.put16(0), g.put16(0), g.put16(0), g.put16(10);
    u32 list = g.at();
    g.put16(3), g.put16(0), g.put16(0), g.put16(0);
    auto offset_from = [&](u32 field, u32 base) { g.set16(field, g.at() - base); };

    // Lookup 1: two pair subtables.
    offset_from(list + 2, list);
    u32 lookup = g.at();
    g.put16(2), g.put16(0), g.put16(2), g.put16(0), g.put16(0);
    offset_from(lookup + 6, lookup);
    u32 pairs = g.at();
    g.put16(1), g.put16(0), g.put16(4), g.put16(0), g.put16(1), g.put16(0);
    offset_from(pairs + 2, pairs);
    g.put16(1), g.put16(1), g.put16(1);  // coverage: glyph 1
    offset_from(pairs + 10, pairs);
    g.put16(2), g.put16(0), g.put16((u16)(i16)-30), g.put16(1), g.put16((u16)(i16)-40);
    offset_from(lookup + 8, lookup);
    u32 classes = g.at();
    g.put16(2), g.put16(0), g.put16(4), g.put16(0), g.put16(0), g.put16(0), g.put16(2), g.put16(2);
    for (i16 v : {5, 6, 7, 8}) g.put16((u16)v);
    offset_from(classes + 2, classes);
    g.put16(2), g.put16(1), g.put16(0), g.put16(1), g.put16(0);  // coverage: glyphs 0 and 1
    offset_from(classes + 8, classes);
    g.put16(1), g.put16(0), g.put16(2), g.put16(1), g.put16(0);  // first classes: 0 -> 1, 1 -> 0
    offset_from(classes + 10, classes);
    g.put16(2), g.put16(1), g.put16(1), g.put16(1), g.put16(1);  // second classes: 1 -> 1

    // Lookup 2: a single adjustment, which kerning passes over.
    offset_from(list + 4, list);
    g.put16(1), g.put16(0), g.put16(0);

    // Lookup 3: glyph 0's pairs.
    offset_from(list + 6, list);
    u32 lookup3 = g.at();
    g.put16(2), g.put16(0), g.put16(1), g.put16(0);
    offset_from(lookup3 + 6, lookup3);
    u32 pairs3 = g.at();
    g.put16(1), g.put16(0), g.put16(4), g.put16(0), g.put16(1), g.put16(0);
    offset_from(pairs3 + 2, pairs3);
    g.put16(1), g.put16(1), g.put16(0);  // coverage: glyph 0
    offset_from(pairs3 + 10, pairs3);
    g.put16(1), g.put16(1), g.put16(9);
    while (g.bytes.size() % 4) g.bytes.push_back(0);
    return g.bytes;
}
