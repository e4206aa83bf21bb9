// Text geometry: one text laid out into textured glyph quads, written straight into a batch's
// mapped vertex and index memory during frame submission.
//
// Per glyph: 4 vertices forming a triangle strip (bottom-left, bottom-right, top-left,
// top-right) and 5 indices b, b + 1, b + 2, b + 3 and the strip cut (0xFFFF or 0xFFFFFFFF), so
// all glyphs of a batch draw with one call. Vertex layouts by the format's color_count:
//   1:         position 2 x f32 at 0, colour 4 x u8 (r, g, b, a) at 8, uv 2 x f32 at 12 (20 bytes)
//   otherwise: position 2 x f32 at 0, colour 4 x f32 at 8, uv 2 x f32 at 24 (32 bytes)
// Vertices advance by gl_vertex_stride(format); indices are 16-bit when index_size is 2,
// 32-bit otherwise.
#pragma once
#include "gl/gl.h"
#include "text/text.h"

// A walk: one vertex layout's loop, with gl_text_geometry's own arguments.
typedef u32 gl_text_walk_t(const u8* text, u64 length, f32 x, f32 y, u32 previous_codepoint,
                           const gl_font_atlas_t* atlas, u32 font_index, void* vertices,
                           void* indices, u32 first_vertex, const f32* color,
                           gl_vertex_format_t format);
// The walk of the text batch's own format, AVX or SSE2 as chosen at start-up (SSE2 until then).
extern gl_text_walk_t* gl_text_geometry_text_walk;
// Any other format: the walk worked out from the format's fields, out of line.
u32 gl_text_geometry_any_format(const u8* text, u64 length, f32 x, f32 y,
                                u32 previous_codepoint, const gl_font_atlas_t* atlas,
                                u32 font_index, void* vertices, void* indices, u32 first_vertex,
                                const f32* color, gl_vertex_format_t format);

// Lays out `length` bytes of UTF-8 from the pen (x, y) on the baseline with font `font_index` of
// the atlas, kerning the first glyph against `previous_codepoint` (or codepoint_invalid), and
// returns the number of glyphs written. Pen positions agree glyph for glyph with
// gl_text_measure's for the same font, previous code point and start x. CR LF, or any other CR
// or LF, moves the baseline down by (ascent - descent + line_gap) * scale and the pen back to x.
// Each byte that fails to decode draws one U+FFFD.
//
// `color` is four floats (red, green, blue, alpha); the packed layout rounds each times 255 to
// the nearest integer (ties to even), clamped to 0..255. `first_vertex` is the index the first
// written vertex has in the vertex buffer.
//
// The caller guarantees room for 4 vertices and 5 indices per byte of text; nothing is checked
// but the font index (a font the atlas lacks writes nothing and returns 0), nothing is
// allocated and nothing outside the written glyphs is touched.
//
// Inline, so that a call goes straight from the caller to the walk of its layout: passing it on
// through a function of its own took a tenth of what a call costs before its first glyph.
inline u32 gl_text_geometry(const u8* text, u64 length, f32 x, f32 y, u32 previous_codepoint,
                            const gl_font_atlas_t* atlas, u32 font_index, void* vertices,
                            void* indices, u32 first_vertex, const f32* color,
                            gl_vertex_format_t format)
{
    gl_text_walk_t* walk = gl_vertex_format_to_u32(format) == gl_vertex_format_text
                               ? gl_text_geometry_text_walk
                               : gl_text_geometry_any_format;
    return walk(text, length, x, y, previous_codepoint, atlas, font_index, vertices, indices,
                first_vertex, color, format);
}

// Which walks later calls take: with `wanted` and where the processor and the system support
// AVX, the AVX ones, else the SSE2 ones; returns whether the AVX walks are now in use. Both give
// the same bytes. The program leaves the choice made at start-up (AVX where it can); tests call
// this to check the SSE2 walks on a processor with AVX.
bool gl_text_geometry_use_avx(bool wanted);
