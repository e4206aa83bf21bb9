#include "text/font.h"
#include "text/font_check.h"
#include "text/measure.h"
#include "text/stb_kern.h"
#include "text/stb_scratch.h"
#include "base/errors.h"
#include "base/file.h"
#include "base/log.h"
#include "base/os.h"
#include <stdio.h>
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
    // The record is made and checked aside, so a refused font leaves the atlas as it was.
    gl_font_t made;
    memset(&made, 0, sizeof(made));
    if (!font_check_file(file, codepoints, codepoint_count, &made)) {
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

static bool font_set_has(const u32* set, u32 count, u32 codepoint)
{
    for (u32 i = 0; i < count; i++)
        if (set[i] == codepoint) return true;
    return false;
}

// Which font draws glyph k of font f: f itself when its file has the glyph, or when no other
// font of the atlas has it (then the file's missing-glyph box, as for any set); otherwise the
// glyph is borrowed from the first other font whose file has it and whose set holds it.
static u32 font_drawn_by(const gl_font_atlas_t* atlas, u32 f, u32 k)
{
    const gl_font_t* font = &atlas->fonts[f];
    int c = (int)font->codepoints[k];
    if (stbtt_FindGlyphIndex(&font->info, c) != 0) return f;
    for (u32 g = 0; g < atlas->font_count; g++) {
        const gl_font_t* other = &atlas->fonts[g];
        if (g != f && stbtt_FindGlyphIndex(&other->info, c) != 0 &&
            font_set_has(other->codepoints, other->codepoint_count, (u32)c))
            return g;
    }
    return f;
}

// A borrowed glyph is marked by its null pair list until the bake copies its lender's glyph
// in (and stays marked for later bakes); every glyph of the font's own has a list, if empty.
static bool font_glyph_borrowed(const gl_glyph_t* glyph) { return glyph->kern == nullptr; }

struct font_kern_rows_t {
    data_t* memory;
    gl_font_t* font;
};

// One glyph's kerning pairs from its row of the table: the second code points with a non-zero
// value, then the values, 4-byte aligned at the arena's end.
static bool font_kern_row(void* context, u32 k, const i32* row)
{
    font_kern_rows_t* rows = (font_kern_rows_t*)context;
    data_t* memory = rows->memory;
    const gl_font_t* font = rows->font;
    gl_glyph_t* glyph = &font->glyphs[k];
    // A borrowed glyph is another font's: no pairs with it, either way.
    if (font_glyph_borrowed(glyph)) return true;
    u64 pad = (0 - ((uintptr_t)memory->bytes + memory->used)) & 3;
    glyph->kern = (u32*)(memory->bytes + memory->used + pad);
    for (u32 c = 0; c < font->codepoint_count; c++) {
        if (row[c] == 0 || font_glyph_borrowed(&font->glyphs[c])) continue;
        u32* entry = (u32*)data_alloc(memory, 4, 4);
        if (!entry) return false;
        *entry = font->codepoints[c];
        glyph->kern_count++;
    }
    if (glyph->kern_count) {
        i32* values = (i32*)data_alloc(memory, 4 * (u64)glyph->kern_count, 4);
        if (!values) return false;
        u32 n = 0;
        for (u32 c = 0; c < font->codepoint_count; c++)
            if (row[c] != 0 && !font_glyph_borrowed(&font->glyphs[c])) values[n++] = row[c];
    }
    return true;
}

static bool font_build_tables(gl_font_atlas_t* atlas, u32 f)
{
    gl_font_t* font = &atlas->fonts[f];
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
    static int glyph_index[gl_font_max_codepoints];
    const stbtt_fontinfo* info = &font->info;
    for (u32 k = 0; k < count; k++) glyph_index[k] = stbtt_FindGlyphIndex(info, (int)codepoints[k]);
    font->fallback_glyph = 0xFFFFFFFF;
    for (u32 k = 0; k < count; k++) {
        if (codepoints[k] == gl_font_fallback_codepoint) font->fallback_glyph = k;
        memset(&font->glyphs[k], 0, sizeof(gl_glyph_t));
        // Until the kerning rows give it a list: a borrowed glyph keeps none.
        if (font_drawn_by(atlas, f, k) == f) font->glyphs[k].kern = font->codepoints;
    }
    font_kern_rows_t rows = {memory, font};
    // The font check walked the same rows within the same budget, so only memory can stop it.
    if (!text_stb_kern_rows(info, glyph_index, count, font_kern_budget, font_kern_row, &rows))
        return false;
    // A set without U+FFFD falls back to its first glyph rather than past the table's end.
    if (font->fallback_glyph == 0xFFFFFFFF) font->fallback_glyph = 0;
    return true;
}

void gl_font_atlas_build(gl_font_atlas_t* atlas, i32* error)
{
    if (*error) return;
    atlas->memory.used = atlas->fonts_end;
    atlas->bitmap = data_t{0, 0, nullptr};
    // Every font's set is sorted before any glyph is looked for in another font's.
    for (u32 f = 0; f < atlas->font_count; f++) font_sort(atlas->fonts[f].codepoints, atlas->fonts[f].codepoint_count);
    for (u32 f = 0; f < atlas->font_count; f++) {
        if (!font_build_tables(atlas, f)) {
            atlas->memory.used = atlas->fonts_end;
            error_report(error, error_gl_font_atlas_build_memory_full);
            return;
        }
    }
    gl_font_atlas_bake(atlas, error);
}

// Fills glyph k of the font from its packed record, in the y-up system of the flipped bitmap.
// `own` lists the glyphs that the font draws itself (null: all of them), in packing order.
static void font_convert_glyphs(gl_font_t* font, const stbtt_packedchar* packed, const u32* own,
                                u32 own_count, u32 height)
{
    for (u32 j = 0; j < own_count; j++) {
        const stbtt_packedchar* p = &packed[j];
        gl_glyph_t* g = &font->glyphs[own ? own[j] : j];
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

// Each borrowed glyph takes its lender's glyph: the rectangle in the shared bitmap, the offsets
// and the advance; it keeps no kerning pairs.
static void font_lend_glyphs(gl_font_atlas_t* atlas)
{
    for (u32 f = 0; f < atlas->font_count; f++) {
        gl_font_t* font = &atlas->fonts[f];
        for (u32 k = 0; k < font->codepoint_count; k++) {
            if (!font_glyph_borrowed(&font->glyphs[k])) continue;
            const gl_font_t* lender = &atlas->fonts[font_drawn_by(atlas, f, k)];
            font->glyphs[k] = lender->glyphs[gl_font_find_glyph(lender, font->codepoints[k])];
            font->glyphs[k].kern_count = 0;
            font->glyphs[k].kern = nullptr;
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
    u32* own[256];
    u32* own_codepoints[256];
    u32 own_count[256];
    i32 result = 1;
    u64 area = 0;
    for (u32 f = 0; f < count && result == 1; f++) {
        gl_font_t* font = &atlas->fonts[f];
        // Borrowed glyphs are packed and drawn by the fonts they come from.
        u32 n = 0;
        for (u32 k = 0; k < font->codepoint_count; k++) n += !font_glyph_borrowed(&font->glyphs[k]);
        own[f] = nullptr;
        own_codepoints[f] = font->codepoints;
        own_count[f] = n;
        if (n < font->codepoint_count) {
            own[f] = (u32*)text_stb_scratch_alloc(sizeof(u32) * n);
            own_codepoints[f] = (u32*)text_stb_scratch_alloc(sizeof(u32) * n);
            if (!own[f] || !own_codepoints[f]) {
                result = -1;
                break;
            }
            u32 j = 0;
            for (u32 k = 0; k < font->codepoint_count; k++) {
                if (font_glyph_borrowed(&font->glyphs[k])) continue;
                own[f][j] = k;
                own_codepoints[f][j++] = font->codepoints[k];
            }
        }
        rects[f] = (stbrp_rect*)text_stb_scratch_alloc(sizeof(stbrp_rect) * (n ? n : 1));
        packed[f] = (stbtt_packedchar*)text_stb_scratch_alloc(sizeof(stbtt_packedchar) * (n ? n : 1));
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
        range->array_of_unicode_codepoints = (int*)own_codepoints[f];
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
            font_convert_glyphs(font, packed[f], own[f], own_count[f], atlas->height);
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
    font_lend_glyphs(atlas);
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

// One font of an atlas about to be made: its file, code points and choice.
struct font_plan_t {
    data_t file;
    const u32* codepoints;
    u32 codepoint_count;
    u32 keep_left_bearing;
};

// A fresh atlas from plans: a block sized for the text and the glyphs, each plan's code point
// set copied into it when `copy` says so (sets that lived in an atlas about to go), then the
// fonts and the build. Null and 33-38 on failure, with the block given back.
static gl_font_atlas_t* font_atlas_make(const font_plan_t* plans, u32 plan_count, f32 pixel_height,
                                        const bool* copy, i32* error)
{
    if (*error) return nullptr;
    // Characters beyond the program's set are mostly wider (a CJK glyph fills its em): room for
    // four of the set's average glyphs each.
    u64 beyond = 0;
    for (u32 p = 0; p < plan_count; p++)
        beyond += plans[p].codepoint_count > gl_default_codepoint_count
                      ? plans[p].codepoint_count - gl_default_codepoint_count : 0;
    u64 base = font_atlas_block_size(pixel_height);
    u64 size = base + base * 4 * beyond / (2 * gl_default_codepoint_count);
    size = (size + 0xFFFF) & ~(u64)0xFFFF;
    data_t memory = data_arena_create(size);
    gl_font_atlas_t* fresh = (gl_font_atlas_t*)data_alloc(&memory, sizeof(gl_font_atlas_t), 8);
    if (!fresh) {
        if (memory.bytes) os_memory_release(memory.bytes, memory.reserved);
        error_report(error, error_gl_font_atlas_memory);
        return nullptr;
    }
    memset(fresh, 0, sizeof(*fresh));
    // The sets go before the font records, which must lie one after another.
    u32* sets[256] = {};
    for (u32 p = 0; p < plan_count && p < 256; p++) {
        sets[p] = (u32*)plans[p].codepoints;
        if (!copy[p]) continue;
        sets[p] = (u32*)data_alloc(&memory, 4 * (u64)plans[p].codepoint_count, 4);
        if (!sets[p]) {
            os_memory_release(memory.bytes, memory.reserved);
            error_report(error, error_gl_font_add_memory_full);
            return nullptr;
        }
        memcpy(sets[p], plans[p].codepoints, 4 * (u64)plans[p].codepoint_count);
    }
    fresh->memory = memory;
    for (u32 p = 0; p < plan_count; p++) {
        const font_plan_t* plan = &plans[p];
        gl_font_add(fresh, plan->file, pixel_height, sets[p], plan->codepoint_count,
                    plan->keep_left_bearing, DATA_LITERAL("a font of the atlas"), error);
    }
    gl_font_atlas_build(fresh, error);
    if (*error) {
        gl_font_atlas_release(fresh);
        return nullptr;
    }
    return fresh;
}

// The plan of an existing font: its set is copied when it lives in its atlas's block.
static font_plan_t font_plan_of(const gl_font_atlas_t* atlas, const gl_font_t* font, bool* copy)
{
    const u8* set = (const u8*)font->codepoints;
    *copy = set >= atlas->memory.bytes && set < atlas->memory.bytes + atlas->memory.used;
    return font_plan_t{font->file, font->codepoints, font->codepoint_count, font->keep_left_bearing};
}

gl_font_atlas_t* gl_font_atlas_create_resized(const gl_font_atlas_t* atlas, f32 pixel_height,
                                              i32* error)
{
    if (*error || !atlas) return nullptr;
    // The font records of the old atlas only lend their files and choices; everything the
    // build makes (tables, glyphs, bitmap) is made again in the new block.
    font_plan_t plans[256];
    bool copy[256];
    for (u32 f = 0; f < atlas->font_count; f++) plans[f] = font_plan_of(atlas, &atlas->fonts[f], &copy[f]);
    return font_atlas_make(plans, atlas->font_count, pixel_height, copy, error);
}

bool gl_font_draws(const gl_font_t* font, u32 codepoint)
{
    if (!font || !font->glyphs) return false;
    u32 k = gl_font_find_glyph(font, codepoint);
    return k < font->codepoint_count && font->codepoints[k] == codepoint;
}

// Reads and checks a lender's file the first time it is asked for.
static bool font_lender_ready(gl_font_lender_t* lender)
{
    if (lender->state == 0) {
        lender->state = 2;
        i32 read_error = 0;
        data_t file = file_read_all(lender->path, 0, &read_error);
        if (read_error || !file.bytes) return false;  // not on this system: nothing to say
        gl_font_t made;
        memset(&made, 0, sizeof(made));
        // Only the file's tables are checked here; the characters it lends are checked when its
        // font is added with them.
        static const u32 no_codepoints[1] = {0};
        if (!font_check_file(file, no_codepoints, 0, &made)) {
            os_memory_release(file.bytes, file.reserved);
            char line[400];
            int n = snprintf(line, sizeof(line), "[WARNING] The font file %.*s is not usable and is passed over.\n",
                             (int)lender->path.used, (const char*)lender->path.bytes);
            if (n > 0) log_append(line, (u64)n < sizeof(line) ? (u64)n : sizeof(line) - 1);
            return false;
        }
        lender->file = file;
        lender->info = made.info;
        lender->state = 1;
    }
    return lender->state == 1;
}

gl_font_atlas_t* gl_font_atlas_create_wider(const gl_font_atlas_t* atlas, f32 pixel_height,
                                            const u32* wanted, u32 wanted_count,
                                            gl_font_lender_t* lenders, u32 lender_count,
                                            i32* error)
{
    if (*error || !atlas) return nullptr;
    // The sets are worked out here; 256 fonts of 1024 code points are more than a stack holds.
    static u32 sets[256][gl_font_max_codepoints];
    static font_plan_t plans[256];
    static bool copy[256];
    u32 count = atlas->font_count;
    for (u32 f = 0; f < count; f++) {
        plans[f] = font_plan_of(atlas, &atlas->fonts[f], &copy[f]);
        copy[f] = true;
        memcpy(sets[f], plans[f].codepoints, 4 * (u64)plans[f].codepoint_count);
        plans[f].codepoints = sets[f];
    }
    u32 fonts = count;  // the atlas's fonts; lending files' fonts come after them
    for (u32 w = 0; w < wanted_count; w++) {
        u32 c = wanted[w];
        if (c > 0x10FFFF) continue;
        bool missing = false;  // a font that does not draw it yet
        bool someone = false;  // a font whose file has it
        for (u32 f = 0; f < fonts; f++) {
            if (!font_set_has(sets[f], plans[f].codepoint_count, c)) missing = true;
            if (stbtt_FindGlyphIndex(&atlas->fonts[f].info, (int)c) != 0) someone = true;
        }
        if (!missing) continue;
        if (!someone) {
            // The first file of the list that has it lends it: through its own font in the
            // atlas, made now when there is none for that file yet.
            u32 from = 0xFFFFFFFF;
            for (u32 l = 0; l < lender_count && from == 0xFFFFFFFF; l++) {
                if (font_lender_ready(&lenders[l]) && stbtt_FindGlyphIndex(&lenders[l].info, (int)c) != 0)
                    from = l;
            }
            if (from == 0xFFFFFFFF) continue;  // no font has it: the fallback glyph stays
            u32 p = fonts;
            while (p < count && plans[p].file.bytes != lenders[from].file.bytes) p++;
            if (p == count) {
                if (count == 255) continue;
                plans[p] = font_plan_t{lenders[from].file, sets[p], 0, 0};
                copy[p] = true;
                count++;
            }
            if (plans[p].codepoint_count < gl_font_max_codepoints)
                sets[p][plans[p].codepoint_count++] = c;
        }
        // Every font of the atlas holds it: drawn from its own file where that has it, and
        // borrowed from the font that has it otherwise.
        for (u32 f = 0; f < fonts; f++) {
            if (font_set_has(sets[f], plans[f].codepoint_count, c)) continue;
            if (plans[f].codepoint_count < gl_font_max_codepoints)
                sets[f][plans[f].codepoint_count++] = c;
        }
    }
    return font_atlas_make(plans, count, pixel_height, copy, error);
}

// ---------------------------------------------------------------------------------------------

gl_font_lender_t gl_default_font_lenders[16];
u32 gl_default_font_lender_count;

void gl_default_font_lenders_use(const data_t* paths, u32 count)
{
    // Files already read stay read (their bytes live as long as the program).
    u32 n = 0;
    for (u32 i = 0; i < count && n < 16; i++) {
        gl_font_lender_t* lender = &gl_default_font_lenders[n++];
        if (lender->path.bytes == paths[i].bytes && lender->path.used == paths[i].used) continue;
        memset(lender, 0, sizeof(*lender));
        lender->path = paths[i];
    }
    gl_default_font_lender_count = n;
}

#define FONT_WINDOWS_FONT(name) DATA_LITERAL("C:\\Windows\\Fonts\\" name)

void gl_default_font_lenders_for_language(u32 language)
{
    // What Windows has for Japanese, Chinese and Korean text, the language's own first (its
    // forms of the shared Han characters), then fonts for Greek, Cyrillic, Arabic, Hebrew,
    // Thai, the Indian scripts and symbols, then the East Asian fonts of the other languages.
    static const data_t japanese[] = {FONT_WINDOWS_FONT("YuGothM.ttc"), FONT_WINDOWS_FONT("meiryo.ttc"),
                                      FONT_WINDOWS_FONT("msgothic.ttc")};
    static const data_t simplified[] = {FONT_WINDOWS_FONT("msyh.ttc"), FONT_WINDOWS_FONT("simsun.ttc")};
    static const data_t traditional[] = {FONT_WINDOWS_FONT("msjh.ttc"), FONT_WINDOWS_FONT("mingliu.ttc")};
    static const data_t korean[] = {FONT_WINDOWS_FONT("malgun.ttf"), FONT_WINDOWS_FONT("gulim.ttc")};
    static const data_t every[] = {
        FONT_WINDOWS_FONT("segoeui.ttf"), FONT_WINDOWS_FONT("tahoma.ttf"),
        FONT_WINDOWS_FONT("Nirmala.ttf"), FONT_WINDOWS_FONT("seguisym.ttf"),
        FONT_WINDOWS_FONT("YuGothM.ttc"), FONT_WINDOWS_FONT("msgothic.ttc"),
        FONT_WINDOWS_FONT("msyh.ttc"),    FONT_WINDOWS_FONT("msjh.ttc"),
        FONT_WINDOWS_FONT("malgun.ttf"),  FONT_WINDOWS_FONT("simsun.ttc"),
    };
    u32 primary = language & 0x3FF, sub = language >> 10;
    const data_t* first = nullptr;
    u32 first_count = 0;
    if (primary == 0x11) first = japanese, first_count = 3;
    else if (primary == 0x12) first = korean, first_count = 2;
    else if (primary == 0x04 && (sub == 2 || sub == 4)) first = simplified, first_count = 2;  // PRC, Singapore
    else if (primary == 0x04) first = traditional, first_count = 2;  // Taiwan, Hong Kong, Macao
    data_t paths[16];
    u32 n = 0;
    for (u32 i = 0; i < first_count; i++) paths[n++] = first[i];
    for (u32 i = 0; i < sizeof(every) / sizeof(every[0]) && n < 16; i++) {
        bool seen = false;
        for (u32 j = 0; j < n; j++) seen = seen || paths[j].bytes == every[i].bytes ||
                                           (paths[j].used == every[i].used &&
                                            memcmp(paths[j].bytes, every[i].bytes, paths[j].used) == 0);
        if (!seen) paths[n++] = every[i];
    }
    gl_default_font_lenders_use(paths, n);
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
