// Fonts and the glyph atlas.
//
// All text is drawn from one atlas: a single 8-bit coverage bitmap into which the glyphs of
// every font are rasterised, plus per-font tables giving, for each code point, the glyph's
// rectangle in the bitmap, its quad offsets, its advance and its kerning pairs.
//
// Memory: an atlas lives in one linear arena (`memory`) that holds the atlas record itself, the
// font records (one after another, no gaps), the glyph and kerning tables and, last, the bitmap.
// The font files' bytes stay in memory for the life of the program (stb_truetype reads them
// on demand). Nothing is ever freed.
//
// Coordinates are y-up throughout: the bitmap's first row is the bottom row of the glyph
// images, glyph rows y0/y1 count from it, and `bottom`/`top` are heights above the baseline.
//
// Errors use the render error code (first failure wins; nothing happens when it is already
// non-zero). Every failure sends a one-line message to log_error; font failures name the file:
//   32 a font file could not be read (and the file code lands in `file_error` if it was 0)
//   33 the file is not a usable TrueType font (empty, too short, table directory or a table the
//      library reads lies outside the file, no glyf outlines, unknown cmap format, ascender
//      not above descender, a baked code point without a readable glyph, a kerning table
//      that would take more than its budget of work, ...)
//   34 a font's code point count is 0 or above 1024, a code point is above U+10FFFF, or one
//      appears twice
//   35 a font record or the glyph / kerning tables do not fit in the atlas memory
//   36 the bitmap no longer fits in the atlas memory (the growth stopped)
//   37 the rasteriser's scratch memory ran out (or could not be had)
//   38 the atlas memory block could not be had
//   39 a font's pixel height is not above 0 and at most gl_font_max_pixel_height (NaN too)
//   40 a bake with a font whose tables are not built (a font was added after the last build)
//
// stb_truetype trusts a font's internal offsets ("NO SECURITY GUARANTEE"). Before the library
// sees a file, text/font_check.cpp (the one file that reads untrusted bytes) checks what
// locates the glyphs: the table directory and every table it uses lie inside the file, cmap's
// chosen subtable and its arrays, hhea/hmtx/maxp/head sizes, and every loca entry inside glyf;
// every baked code point must map to an existing glyph whose outline record lies inside glyf
// and whose contours the library can walk without reading past its point array (no contour may
// start off the curve at the glyph's last point); every offset the library's kerning query can
// follow (GPOS lookups, pair subtables, coverage, class definitions, pair sets) lies inside its
// table, and the kerning table of the font's code points must be had within a fixed budget of
// work (a few kilobytes of GPOS can name the same subtables millions of times). That catches
// files that are cut short or are no font at all. A deliberately crafted font can still mislead the library's outline and
// kerning readers: only the system's own font files are ever loaded.
//
// The library's internal allocations (packer nodes, glyph outlines, rasteriser edges) come from
// a scratch arena of our own (text/stb.cpp), emptied at the start of every packing try. Under
// AddressSanitizer all of it but the live blocks is poisoned, so the sanitizer sees a read
// past one of the library's blocks as it would past a heap block.
#pragma once
#include "base/data.h"
#include "stb_rect_pack.h"
#include "stb_truetype.h"

// One glyph. The atlas rectangle is in bitmap pixels (y0 the bottom edge, x1/y1 exclusive);
// the quad offsets are pixels from the pen on the baseline, y up.
struct gl_glyph_t {
    u16 x0;
    u16 y0;
    u16 x1;
    u16 y1;
    f32 left;
    f32 bottom;
    f32 right;
    f32 top;
    f32 advance;
    u32 kern_count;
    // kern_count code points that may follow this glyph (ascending), directly followed by
    // kern_count signed adjustments in font units; entry i of each half belongs together.
    u32* kern;
};

struct gl_font_t {
    stbtt_fontinfo info;
    data_t file;          // the whole font file (read-only); never released
    u32* codepoints;      // sorted ascending once the tables are built (may be shared by fonts)
    gl_glyph_t* glyphs;   // one per code point, same order
    u32 codepoint_count;
    f32 pixel_height;     // descender to ascender, pixels
    f32 scale;            // pixels per font unit = pixel_height / (ascent - descent)
    i32 ascent;
    i32 descent;
    i32 line_gap;
    u8 direct_index[256]; // glyph index of direct_first + i; 0 where the font has no such code point
    u32 direct_first;     // the smallest code point
    u32 search_first;     // first index outside the direct window (start of the binary search)
    u32 keep_left_bearing;// 0: the first glyph of a line is moved left by its `left` offset
    u32 fallback_glyph;   // glyph of U+FFFD; 0xFFFFFFFF until the tables are built
};

struct gl_font_atlas_t {
    data_t memory;        // the atlas's own arena: this record, fonts, tables, bitmap
    data_t bitmap;        // width * height coverage bytes, first row = bottom row
    gl_font_t* fonts;     // font_count records, one after another
    u16 width;
    u16 height;
    u8 font_count;
    u64 fonts_end;        // memory.used right after the last font record
};

// A font holds at most this many code points (the packer's and kerning scratch lists).
const u32 gl_font_max_codepoints = 1024;
// Pixel heights a font takes: above 0 and at most this.
const f32 gl_font_max_pixel_height = 2048.0f;
// Code points that a font lacks are drawn and measured with the glyph of this one.
const u32 gl_font_fallback_codepoint = 0xFFFD;

// The program's set: Latin-9 (0x20-0x7E, 0xA0-0xFF with its eight replacements), U+FFFD and
// U+2026. Stored unsorted; building an atlas sorts it in place, and both default fonts share it.
const u32 gl_default_codepoint_count = 193;
extern u32 gl_default_codepoints[gl_default_codepoint_count];

// The default atlas: null until gl_default_font_atlas_create succeeds.
extern gl_font_atlas_t* gl_default_font_atlas;

// Appends a font record to the atlas and parses the file (font 0 of the file). `codepoints`
// must stay alive and is sorted in place by the build. `name` only names the file in messages.
// Adding a font after a build discards the built tables and the bitmap of every font (their
// glyph pointers become null): build again before use; a bake alone refuses with 40.
// Stores 39, 34, 33 or 35 (see above); on failure no record is added.
void gl_font_add(gl_font_atlas_t* atlas, data_t file, f32 pixel_height, u32* codepoints,
                 u32 codepoint_count, u32 keep_left_bearing, data_t name, i32* error);

// Builds every font's lookup and kerning tables (rewinding the arena to `fonts_end` first, so
// it may run again) and then bakes. Sorts each font's code points in place. A set without
// U+FFFD gets fallback_glyph 0 (its smallest code point), so lookups never leave the table.
// Stores 35, or bake's codes.
void gl_font_atlas_build(gl_font_atlas_t* atlas, i32* error);

// Packs and rasterises every font into the bitmap, starting at 256 x 256 and doubling the
// smaller side (width first) until all glyphs fit, then flips the bitmap so its first row is the
// bottom row, and fills the glyph records. Stores 36 or 37; the arena then ends where it was.
// Stores 40 and does nothing else when a font's tables are not built (build first).
void gl_font_atlas_bake(gl_font_atlas_t* atlas, i32* error);

// A font file the atlas may borrow glyphs from for characters its own fonts lack (a user name
// or Windows' message in another script). Read, checked and parsed on first use; the bytes are
// kept for the life of the program, as every font file's are.
struct gl_font_lender_t {
    data_t path;          // where the file is looked for; names it in messages
    data_t file;          // its bytes once read
    stbtt_fontinfo info;  // parsed once the check took it
    u32 state;            // 0 not looked at yet, 1 usable, 2 absent or refused
};

// A new atlas holding what `atlas` holds at `pixel_height`, and also drawing the code points
// `wanted` that it does not draw yet. Each of its fonts draws those that its own file has and
// borrows the others from the first font that has them: another font of the atlas, or else
// the first of `lenders` (read and checked here on first use) that has them, added to the
// atlas as a lending font with only those code points. A code point that no font has, or that
// would take a font past gl_font_max_codepoints, is left out and keeps being drawn with the
// fallback glyph. Null and 33-38 on failure, with nothing kept (the lenders' files stay read).
gl_font_atlas_t* gl_font_atlas_create_wider(const gl_font_atlas_t* atlas, f32 pixel_height,
                                            const u32* wanted, u32 wanted_count,
                                            gl_font_lender_t* lenders, u32 lender_count,
                                            i32* error);

// True when `font` draws `codepoint` with a glyph of its own or a borrowed one (not with the
// fallback glyph).
bool gl_font_draws(const gl_font_t* font, u32 codepoint);

// The fonts Windows has for scripts the game's fonts lack, in the order they are tried: first
// those of the player's language (a Windows language identifier: Japanese, Chinese, Korean),
// then the others for every script. Filled on first use; tests may put other files in their
// place with gl_default_font_lenders_use.
extern gl_font_lender_t gl_default_font_lenders[16];
extern u32 gl_default_font_lender_count;
void gl_default_font_lenders_for_language(u32 language);
void gl_default_font_lenders_use(const data_t* paths, u32 count);

// Reads two font files whole, each into its own block (a copy, so what is checked is what is
// rasterised however the files change afterwards), and builds a two-font atlas in a fresh
// block (1 MiB up to 24 pixels, more for larger text): font 0 (monospace) with
// keep_left_bearing 1, font 1 (proportional) with 0, both with gl_default_codepoints at
// `pixel_size` pixels (0 means 14). Does not touch the globals.
// Returns null and stores 32-38 on failure.
gl_font_atlas_t* gl_font_atlas_create_from_files(data_t monospace_path, data_t proportional_path,
                                                 u32 pixel_size, i32* error);

// A new atlas holding the fonts of `atlas` (the same files, code points and left-bearing
// choices, in the same order) at `pixel_height`, in a block of its own large enough for that
// size; its tables and bitmap are built from scratch. The files are shared, not read again:
// `atlas` may be released afterwards. Null and 33-38 on failure, with nothing kept.
gl_font_atlas_t* gl_font_atlas_create_resized(const gl_font_atlas_t* atlas, f32 pixel_height,
                                              i32* error);
// Gives an atlas's block back to the system (the atlas record lives in it). The font files
// stay: other atlases may share them.
void gl_font_atlas_release(gl_font_atlas_t* atlas);

// The default atlas from "C:\Windows\Fonts\consola.ttf" and "C:\Windows\Fonts\Verdana.ttf".
// Once built it is kept in gl_default_font_atlas and returned by every later call, whatever size
// that call asks for. On failure returns null and leaves gl_default_font_atlas null.
gl_font_atlas_t* gl_default_font_atlas_create(u32 pixel_size, i32* error);
// The same with other files standing in for the two Windows fonts (host tests use DejaVu).
gl_font_atlas_t* gl_default_font_atlas_create_from_files(data_t monospace_path,
                                                         data_t proportional_path,
                                                         u32 pixel_size, i32* error);
