#include "gl/text_geometry.h"
#include "text/walk.h"
#include <math.h>
#include <stddef.h>
#include <string.h>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TEXT_GEOMETRY_SSE2 1
#else
#define TEXT_GEOMETRY_SSE2 0
#endif

static u8 text_color_byte(f32 c)
{
    f32 v = c * 255.0f;
    if (!(v >= 0.0f)) return 0;  // negative or NaN
    if (v >= 255.0f) return 255;
    return (u8)nearbyintf(v);    // the default rounding: to nearest, ties to even
}

// One writer for both text vertex layouts: the position at 0, the colour at 8 (four bytes or
// four floats) and the texture coordinate right after it (at 12 or 24). The vertices come
// straight from the glyph's box (x0, y0, x1, y1) and texture box (u0, v0, u1, v1), and from the
// same boxes with x swapped (x1, y0, x0, y1). The packed layout writes each vertex in three
// pieces; the float layout in two 16-byte halves, which costs shuffles but saves stores, and
// the stores set the pace (measured: 10% less time per glyph for 20% more instructions).
//
// The box is pen + (a + left), baseline + bottom, pen + (a + right), baseline + top, where a is
// the glyph's adjustment (kerning, or -left for the first glyph of a line). An adjusted glyph
// adds (a, lift, a, lift) to its offsets: `lift` is +0 for the float layout and -0 for the
// packed one, which keeps each layout's earlier arithmetic to the bit.
template <bool packed>
struct text_layout {
    static constexpr u32 uv_offset = packed ? 12 : 24;
    static constexpr f32 lift = packed ? -0.0f : 0.0f;
};

#if TEXT_GEOMETRY_SSE2
// The glyph's offsets left, bottom, right, top as one vector.
static inline __m128 text_glyph_offsets(const gl_glyph_t* g)
{
    static_assert(offsetof(gl_glyph_t, bottom) == offsetof(gl_glyph_t, left) + 4 &&
                      offsetof(gl_glyph_t, top) == offsetof(gl_glyph_t, left) + 12,
                  "glyph offsets lie together");
    return _mm_loadu_ps(&g->left);
}

template <bool packed>
static inline void text_quad_write(u8* v, u32 step, const gl_glyph_t* g, __m128 box,
                                   __m128 inverse, __m128 color, u32 color_word)
{
    __m128i rect = _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)&g->x0), _mm_setzero_si128());
    __m128 uv = _mm_mul_ps(_mm_cvtepi32_ps(rect), inverse);
    __m128 box_cross = _mm_shuffle_ps(box, box, _MM_SHUFFLE(3, 0, 1, 2));  // x1 y0 x0 y1
    __m128 uv_cross = _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(3, 0, 1, 2));
    u8* p[4] = {v, v + step, v + 2 * step, v + 3 * step};
    if constexpr (!packed) {
        // Float colour: each vertex as two halves, x y r g and b a u v: eight stores, not twelve.
        _mm_storeu_ps((f32*)p[0], _mm_shuffle_ps(box, color, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_storeu_ps((f32*)(p[0] + 16), _mm_shuffle_ps(color, uv, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps((f32*)p[1], _mm_shuffle_ps(box_cross, color, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_storeu_ps((f32*)(p[1] + 16), _mm_shuffle_ps(color, uv_cross, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps((f32*)p[2], _mm_shuffle_ps(box_cross, color, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps((f32*)(p[2] + 16), _mm_shuffle_ps(color, uv_cross, _MM_SHUFFLE(3, 2, 3, 2)));
        _mm_storeu_ps((f32*)p[3], _mm_shuffle_ps(box, color, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps((f32*)(p[3] + 16), _mm_shuffle_ps(color, uv, _MM_SHUFFLE(3, 2, 3, 2)));
        return;
    }
    const u32 uv_at = text_layout<packed>::uv_offset;
    for (u32 k = 0; k < 4; k++) memcpy(p[k] + 8, &color_word, 4);
    _mm_storel_pi((__m64*)p[0], box);
    _mm_storel_pi((__m64*)(p[0] + uv_at), uv);
    _mm_storel_pi((__m64*)p[1], box_cross);
    _mm_storel_pi((__m64*)(p[1] + uv_at), uv_cross);
    _mm_storeh_pi((__m64*)p[2], box_cross);
    _mm_storeh_pi((__m64*)(p[2] + uv_at), uv_cross);
    _mm_storeh_pi((__m64*)p[3], box);
    _mm_storeh_pi((__m64*)(p[3] + uv_at), uv);
}
#endif

// The same quad without SIMD, value for value.
template <bool packed>
static inline void text_quad_write_scalar(u8* v, u32 step, const gl_glyph_t* g, f32 pen,
                                          f32 baseline, f32 a, bool adjusted, f32 inverse_width,
                                          f32 inverse_height, const f32* color, u32 color_word)
{
    const f32 lift = text_layout<packed>::lift;
    f32 x[2] = {g->left, g->right};
    f32 y[2] = {g->bottom, g->top};
    if (adjusted) {
        x[0] = a + x[0];
        x[1] = a + x[1];
        y[0] = lift + y[0];
        y[1] = lift + y[1];
    }
    for (u32 i = 0; i < 2; i++) {
        x[i] = pen + x[i];
        y[i] = baseline + y[i];
    }
    f32 u[2] = {(f32)g->x0 * inverse_width, (f32)g->x1 * inverse_width};
    f32 w[2] = {(f32)g->y0 * inverse_height, (f32)g->y1 * inverse_height};
    for (u32 k = 0; k < 4; k++) {
        u8* p = v + k * step;
        memcpy(p, &x[k & 1], 4);
        memcpy(p + 4, &y[k >> 1], 4);
        if constexpr (packed) memcpy(p + 8, &color_word, 4);
        else memcpy(p + 8, color, 16);
        memcpy(p + text_layout<packed>::uv_offset, &u[k & 1], 4);
        memcpy(p + text_layout<packed>::uv_offset + 4, &w[k >> 1], 4);
    }
}

// One loop per vertex layout and index size; `fixed_stride` is the layout's own size when the
// format's stride equals it (the text formats), 0 to step by `stride` at run time.
template <bool packed, typename index_t, u32 fixed_stride>
static u32 text_geometry_walk(const u8* text, u64 length, f32 x, f32 y, u32 previous_codepoint,
                              const gl_font_atlas_t* atlas, const gl_font_t* font, u8* vertices,
                              void* index_memory, u32 first_vertex, const f32* color, u32 stride)
{
    index_t* indices = (index_t*)index_memory;
    const u32 step = fixed_stride ? fixed_stride : stride;
    // The bitmap's sides are powers of two, so these products equal the divisions exactly.
    const f32 inverse_width = 1.0f / (f32)atlas->width;
    const f32 inverse_height = 1.0f / (f32)atlas->height;
    const f32 scale = font->scale;
    const bool keep_left_bearing = font->keep_left_bearing != 0;
    const gl_glyph_t* glyphs = font->glyphs;
    const f32 lift = text_layout<packed>::lift;

    u32 color_word = 0;  // the packed layout's colour bytes, r g b a in address order
    if constexpr (packed) {
        u8 bytes[4];
        for (u32 i = 0; i < 4; i++) bytes[i] = text_color_byte(color[i]);
        memcpy(&color_word, bytes, 4);
    }
#if TEXT_GEOMETRY_SSE2
    const __m128 inverse = _mm_setr_ps(inverse_width, inverse_height, inverse_width, inverse_height);
    const __m128 color_vector = _mm_loadu_ps(color);
    // The glyph's four indices b..b+3 in the low lanes, advanced by 4 per glyph.
    __m128i first_four, next;
    if constexpr (sizeof(index_t) == 4) {
        first_four = _mm_add_epi32(_mm_set1_epi32((int)first_vertex), _mm_setr_epi32(0, 1, 2, 3));
        next = _mm_set1_epi32(4);
    } else {
        first_four = _mm_add_epi16(_mm_set1_epi16((short)first_vertex), _mm_setr_epi16(0, 1, 2, 3, 0, 0, 0, 0));
        next = _mm_set1_epi16(4);
    }
#else
    u32 b = first_vertex;  // the glyph's first index
#endif
    const index_t restart = (index_t)~(index_t)0;

    // The previous glyph, or text_line_start (whose pair count is more than any list holds) when
    // there is none: one test of its pair count then finds every glyph whose adjustment needs
    // working out.
    const gl_glyph_t* previous = &text_line_start;
    if (previous_codepoint != codepoint_invalid)
        previous = &glyphs[text_find_glyph(font, previous_codepoint)];
    // Printable ASCII (U+0020 to U+007F) all lies in the direct window when the font's first
    // code point is U+0020 or below; then those bytes skip the window test and index the table
    // from U+0020.
    const u32 direct_first = font->direct_first;
    const u32 ascii_span = direct_first <= 0x20 ? 0x60 : 0;
    const u8* ascii_index = font->direct_index + (ascii_span ? 0x20 - direct_first : 0);
    f32 pen = x;
    f32 baseline = y;
    const u8* const first_vertex_byte = vertices;
    const u8* p = text;
    const u8* end = text + length;
    while (p < end) {
        u32 codepoint = *p;
        const gl_glyph_t* g;
        // The [[likely]] marks keep the common case (ASCII, after a glyph without pairs) on
        // the straight path: laid out the other way every glyph took several jumps.
        if (codepoint - 0x20 < ascii_span) [[likely]] {
            // Printable ASCII inside the direct window: one test, one table read.
            g = &glyphs[ascii_index[codepoint - 0x20]];
            p++;
        } else {
            if (codepoint == '\n' || codepoint == '\r') {
                // CR LF breaks once: the CR is skipped and the LF breaks.
                if (!(codepoint == '\r' && p + 1 < end && p[1] == '\n')) {
                    pen = x;
                    baseline += (f32)(font->descent - font->ascent - font->line_gap) * scale;
                    previous = &text_line_start;
                }
                p++;
                continue;
            }
            if (codepoint < 0x80) {
                p++;
            } else {
                u32 advance;
                codepoint = text_next_codepoint_multibyte(p, end, &advance);
                p += advance;
            }
            g = &glyphs[text_find_glyph(font, codepoint)];
        }
        // Most glyphs have no adjustment (a = 0), and their box and pen step leave it out:
        // adding a zero changes no bit here, since a successful bake gives no offset or advance
        // of -0 (2 x 2 oversampling puts every offset a quarter pixel off the grid, and
        // advances are the scale times a whole number of font units).
        f32 a = 0.0f;
        f32 pen_step = g->advance;
        const u32 previous_pairs = previous->kern_count;
        bool adjusted = previous_pairs != 0;
        if (adjusted) [[unlikely]] {
            if (previous_pairs != text_line_start.kern_count)
                a = (f32)text_kern(previous, codepoint) * scale;
            else if (!keep_left_bearing) a = -g->left;
            pen_step = a + g->advance;
        }
#if TEXT_GEOMETRY_SSE2
        __m128 box = text_glyph_offsets(g);
        if (adjusted) [[unlikely]] box = _mm_add_ps(_mm_setr_ps(a, lift, a, lift), box);
        box = _mm_add_ps(_mm_setr_ps(pen, baseline, pen, baseline), box);
        text_quad_write<packed>(vertices, step, g, box, inverse, color_vector, color_word);
        if constexpr (sizeof(index_t) == 4) _mm_storeu_si128((__m128i*)indices, first_four);
        else _mm_storel_epi64((__m128i*)indices, first_four);
        first_four = sizeof(index_t) == 4 ? _mm_add_epi32(first_four, next) : _mm_add_epi16(first_four, next);
#else
        text_quad_write_scalar<packed>(vertices, step, g, pen, baseline, a, adjusted,
                                       inverse_width, inverse_height, color, color_word);
        for (u32 k = 0; k < 4; k++) {
            index_t index = (index_t)(b + k);
            memcpy(indices + k, &index, sizeof(index));
        }
        b += 4;
#endif
        memcpy(indices + 4, &restart, sizeof(restart));
        vertices += 4 * step;
        indices += 5;

        pen += pen_step;
        previous = g;
    }
    return (u32)((u64)(vertices - first_vertex_byte) / (4 * step));
}

// The walks, by layout: packed colour, 16-bit indices, the layout's own stride. Called through
// this table so that each stays a function of its own: inlined together into one, the eight
// shared the registers badly and every call paid for spills.
typedef u32 text_walk_t(const u8* text, u64 length, f32 x, f32 y, u32 previous_codepoint,
                        const gl_font_atlas_t* atlas, const gl_font_t* font, u8* vertices,
                        void* indices, u32 first_vertex, const f32* color, u32 stride);
static text_walk_t* const text_walks[8] = {
    text_geometry_walk<false, u32, 0>, text_geometry_walk<false, u32, 32>,
    text_geometry_walk<false, u16, 0>, text_geometry_walk<false, u16, 32>,
    text_geometry_walk<true, u32, 0>,  text_geometry_walk<true, u32, 20>,
    text_geometry_walk<true, u16, 0>,  text_geometry_walk<true, u16, 20>,
};

u32 gl_text_geometry(const u8* text, u64 length, f32 x, f32 y, u32 previous_codepoint,
                     const gl_font_atlas_t* atlas, u32 font_index, void* vertices, void* indices,
                     u32 first_vertex, const f32* color, gl_vertex_format_t format)
{
    if (font_index >= atlas->font_count) return 0;
    const gl_font_t* font = &atlas->fonts[font_index];
    // The text batch's own format goes straight to its walk: working the walk out from the
    // format's fields took a word of three or four glyphs a tenth of its instructions.
    if (gl_vertex_format_to_u32(format) == gl_vertex_format_text)
        return text_geometry_walk<false, u32, 32>(text, length, x, y, previous_codepoint, atlas,
                                                  font, (u8*)vertices, indices, first_vertex,
                                                  color, 32);
    u32 stride = gl_vertex_stride(format);
    bool packed = format.color_count == 1;
    bool short_indices = format.index_size == 2;
    bool own_stride = stride == (packed ? 20u : 32u);
    text_walk_t* walk = text_walks[4 * packed + 2 * short_indices + own_stride];
    return walk(text, length, x, y, previous_codepoint, atlas, font, (u8*)vertices, indices,
                first_vertex, color, stride);
}
