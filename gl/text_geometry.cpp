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

// The two text vertex layouts: position at 0, colour at 8 (4 bytes or 4 floats), uv after it.
template <bool packed>
static inline void text_vertex_write(u8* p, f32 x, f32 y, f32 u, f32 v, const u8* color)
{
    memcpy(p, &x, 4);
    memcpy(p + 4, &y, 4);
    memcpy(p + 8, color, packed ? 4 : 16);
    memcpy(p + (packed ? 12 : 24), &u, 4);
    memcpy(p + (packed ? 16 : 28), &v, 4);
}

static u8 text_color_byte(f32 c)
{
    f32 v = c * 255.0f;
    if (!(v >= 0.0f)) return 0;  // negative or NaN
    if (v >= 255.0f) return 255;
    return (u8)nearbyintf(v);    // the default rounding: to nearest, ties to even
}

// One glyph: its quad's four vertices (bottom-left, bottom-right, top-left, top-right) and its
// five indices. The first glyph of a line has a = -left, and a + left is then exactly 0, so its
// box starts exactly at the pen.
template <bool packed, typename index_t>
static inline void text_quad_write(u8* vertices, u32 step, index_t* indices, u32 b, f32 pen,
                                   f32 baseline, f32 a, const gl_glyph_t* g, f32 inverse_width,
                                   f32 inverse_height, const u8* color)
{
#if TEXT_GEOMETRY_SSE2
    if constexpr (!packed) {
        // 16 bytes at a time: each vertex is (x, y, r, g) and (b, a, u, v). The glyph's offsets
        // left, bottom, right, top lie together in its record, as do x0, y0, x1, y1.
        static_assert(offsetof(gl_glyph_t, bottom) == offsetof(gl_glyph_t, left) + 4 &&
                          offsetof(gl_glyph_t, top) == offsetof(gl_glyph_t, left) + 12,
                      "glyph offsets lie together");
        __m128 offsets = _mm_loadu_ps(&g->left);
        __m128 shift = _mm_setr_ps(a, 0.0f, a, 0.0f);
        __m128 origin = _mm_setr_ps(pen, baseline, pen, baseline);
        __m128 box = _mm_add_ps(origin, _mm_add_ps(shift, offsets));  // x0 y0 x1 y1
        __m128i rect = _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)&g->x0), _mm_setzero_si128());
        __m128 inverse = _mm_setr_ps(inverse_width, inverse_height, inverse_width, inverse_height);
        __m128 uv = _mm_mul_ps(_mm_cvtepi32_ps(rect), inverse);         // u0 v0 u1 v1
        __m128 rg = _mm_loadu_ps((const f32*)color);                    // r g b a
        __m128 ba = _mm_movehl_ps(rg, rg);                              // b a b a
        rg = _mm_movelh_ps(rg, rg);                                     // r g r g
        __m128 box_cross = _mm_shuffle_ps(box, box, _MM_SHUFFLE(3, 0, 1, 2));  // x1 y0 x0 y1
        __m128 uv_cross = _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(3, 0, 1, 2));     // u1 v0 u0 v1
#define TEXT_LOW(low, rest) _mm_castpd_ps(_mm_move_sd(_mm_castps_pd(rest), _mm_castps_pd(low)))
        f32* v = (f32*)vertices;
        _mm_storeu_ps(v, TEXT_LOW(box, rg));
        _mm_storeu_ps(v + 4, TEXT_LOW(ba, _mm_movelh_ps(uv, uv)));
        v = (f32*)(vertices + step);
        _mm_storeu_ps(v, TEXT_LOW(box_cross, rg));
        _mm_storeu_ps(v + 4, TEXT_LOW(ba, _mm_movelh_ps(uv_cross, uv_cross)));
        v = (f32*)(vertices + 2 * step);
        _mm_storeu_ps(v, TEXT_LOW(_mm_movehl_ps(box_cross, box_cross), rg));
        _mm_storeu_ps(v + 4, TEXT_LOW(ba, uv_cross));
        v = (f32*)(vertices + 3 * step);
        _mm_storeu_ps(v, TEXT_LOW(_mm_movehl_ps(box, box), rg));
        _mm_storeu_ps(v + 4, TEXT_LOW(ba, uv));
#undef TEXT_LOW
    } else
#endif
    {
        f32 x0 = pen + (a + g->left), x1 = pen + (a + g->right);
        f32 y0 = baseline + g->bottom, y1 = baseline + g->top;
        f32 u0 = (f32)g->x0 * inverse_width, u1 = (f32)g->x1 * inverse_width;
        f32 v0 = (f32)g->y0 * inverse_height, v1 = (f32)g->y1 * inverse_height;
        // Field by field into write-only memory: nothing is staged on the stack and read back.
        text_vertex_write<packed>(vertices, x0, y0, u0, v0, color);
        text_vertex_write<packed>(vertices + step, x1, y0, u1, v0, color);
        text_vertex_write<packed>(vertices + 2 * step, x0, y1, u0, v1, color);
        text_vertex_write<packed>(vertices + 3 * step, x1, y1, u1, v1, color);
    }

    const index_t restart = (index_t)~(index_t)0;
#if TEXT_GEOMETRY_SSE2
    if constexpr (sizeof(index_t) == 4) {
        _mm_storeu_si128((__m128i*)indices, _mm_add_epi32(_mm_set1_epi32((int)b), _mm_setr_epi32(0, 1, 2, 3)));
    } else {
        _mm_storel_epi64((__m128i*)indices, _mm_add_epi16(_mm_set1_epi16((short)b), _mm_setr_epi16(0, 1, 2, 3, 0, 0, 0, 0)));
    }
#else
    for (u32 k = 0; k < 4; k++) {
        index_t index = (index_t)(b + k);
        memcpy(indices + k, &index, sizeof(index));
    }
#endif
    memcpy(indices + 4, &restart, sizeof(restart));
}

// One loop per vertex layout and index size; `fixed_stride` is the layout's own size when the
// format's stride equals it (the text formats), 0 to step by `stride` at run time.
template <bool packed, typename index_t, u32 fixed_stride>
static u32 text_geometry_walk(const u8* text, u64 length, f32 x, f32 y, u32 previous_codepoint,
                              const gl_font_atlas_t* atlas, const gl_font_t* font, u8* vertices,
                              index_t* indices, u32 first_vertex, const f32* color, u32 stride)
{
    const u32 step = fixed_stride ? fixed_stride : stride;
    // The bitmap's sides are powers of two, so these products equal the divisions exactly.
    const f32 inverse_width = 1.0f / (f32)atlas->width;
    const f32 inverse_height = 1.0f / (f32)atlas->height;
    const f32 scale = font->scale;
    const f32 line_step = (f32)(font->descent - font->ascent - font->line_gap) * scale;
    const bool keep_left_bearing = font->keep_left_bearing != 0;
    const gl_glyph_t* glyphs = font->glyphs;

    // The colour as the vertex stores it, written by whole words below.
    u8 color_bytes[16];
    if constexpr (packed) {
        for (u32 i = 0; i < 4; i++) color_bytes[i] = text_color_byte(color[i]);
    } else {
        memcpy(color_bytes, color, 16);
    }

    const gl_glyph_t* previous = nullptr;
    if (previous_codepoint != codepoint_invalid)
        previous = &glyphs[text_find_glyph(font, previous_codepoint)];
    f32 pen = x;
    f32 baseline = y;
    u32 b = first_vertex;
    u32 count = 0;
    const u8* p = text;
    const u8* end = text + length;
    while (p < end) {
        u32 codepoint = *p;
        if (codepoint < 0x80) {
            // One test for both line breaks in the common case: nothing else lies this low.
            if (codepoint <= '\r' && (codepoint == '\n' || codepoint == '\r')) {
                // CR LF breaks once: the CR is skipped and the LF breaks.
                if (!(codepoint == '\r' && p + 1 < end && p[1] == '\n')) {
                    pen = x;
                    baseline += line_step;
                    previous = nullptr;
                }
                p++;
                continue;
            }
            p++;
        } else {
            u32 advance;
            codepoint = text_next_codepoint_multibyte(p, end, &advance);
            p += advance;
        }
        const gl_glyph_t* g = &glyphs[text_find_glyph(font, codepoint)];
        f32 a = 0.0f;
        if (previous) {
            if (previous->kern_count) a = (f32)text_kern(previous, codepoint) * scale;
        } else if (!keep_left_bearing) {
            a = -g->left;
        }
        text_quad_write<packed, index_t>(vertices, step, indices, b, pen, baseline, a, g,
                                         inverse_width, inverse_height, color_bytes);
        vertices += 4 * step;
        indices += 5;
        b += 4;
        count++;

        pen += a + g->advance;
        previous = g;
    }
    return count;
}

u32 gl_text_geometry(const u8* text, u64 length, f32 x, f32 y, u32 previous_codepoint,
                     const gl_font_atlas_t* atlas, u32 font_index, void* vertices, void* indices,
                     u32 first_vertex, const f32* color, gl_vertex_format_t format)
{
    const gl_font_t* font = &atlas->fonts[font_index];
    u8* v = (u8*)vertices;
    u32 stride = gl_vertex_stride(format);
    bool packed = format.color_count == 1;
    bool short_indices = format.index_size == 2;
    if (packed) {
        if (short_indices) {
            if (stride == 20)
                return text_geometry_walk<true, u16, 20>(text, length, x, y, previous_codepoint, atlas, font, v, (u16*)indices, first_vertex, color, stride);
            return text_geometry_walk<true, u16, 0>(text, length, x, y, previous_codepoint, atlas, font, v, (u16*)indices, first_vertex, color, stride);
        }
        if (stride == 20)
            return text_geometry_walk<true, u32, 20>(text, length, x, y, previous_codepoint, atlas, font, v, (u32*)indices, first_vertex, color, stride);
        return text_geometry_walk<true, u32, 0>(text, length, x, y, previous_codepoint, atlas, font, v, (u32*)indices, first_vertex, color, stride);
    }
    if (short_indices) {
        if (stride == 32)
            return text_geometry_walk<false, u16, 32>(text, length, x, y, previous_codepoint, atlas, font, v, (u16*)indices, first_vertex, color, stride);
        return text_geometry_walk<false, u16, 0>(text, length, x, y, previous_codepoint, atlas, font, v, (u16*)indices, first_vertex, color, stride);
    }
    if (stride == 32)
        return text_geometry_walk<false, u32, 32>(text, length, x, y, previous_codepoint, atlas, font, v, (u32*)indices, first_vertex, color, stride);
    return text_geometry_walk<false, u32, 0>(text, length, x, y, previous_codepoint, atlas, font, v, (u32*)indices, first_vertex, color, stride);
}
