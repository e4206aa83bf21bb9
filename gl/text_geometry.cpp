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
// GCC and clang can target AVX for part of a file, and the processor is asked at start-up.
// (MSVC takes the SSE2 walks: it would encode their SSE2 intrinsics the old way beside AVX.)
#if TEXT_GEOMETRY_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define TEXT_GEOMETRY_AVX 1
#else
#define TEXT_GEOMETRY_AVX 0
#endif

static u8 text_color_byte(f32 c)
{
    f32 v = c * 255.0f;
    if (!(v >= 0.0f)) return 0;  // negative or NaN
    if (v >= 255.0f) return 255;
    return (u8)nearbyintf(v);    // the default rounding: to nearest, ties to even
}

// The text vertex layouts: the position at 0, the colour at 8 (four bytes or four floats) and
// the texture coordinate right after it (at 12 or 24).
//
// A glyph's box is pen + (a + left), baseline + bottom, pen + (a + right), baseline + top,
// where a is the glyph's adjustment (kerning, or -left for the first glyph of a line). An
// adjusted glyph adds (a, lift, a, lift) to its offsets: `lift` is +0 for the float layout and
// -0 for the packed one, which keeps each layout's earlier arithmetic to the bit.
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

namespace text_sse2 {
#define TEXT_GEOMETRY_WIDE 0
#include "gl/text_geometry_walk.inl"
#undef TEXT_GEOMETRY_WIDE
}  // namespace text_sse2

#if TEXT_GEOMETRY_AVX
// The same walks with AVX: the three-operand forms spare the register copies SSE2 needs, and a
// float-colour vertex goes out in one 32-byte store instead of two. Used only where the
// processor and the system support AVX (text_cpu_has_avx); the outputs are the same bit for
// bit, since both do the same additions and products in the same order.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace text_avx {
#define TEXT_GEOMETRY_WIDE 1
#include "gl/text_geometry_walk.inl"
#undef TEXT_GEOMETRY_WIDE
}  // namespace text_avx
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// AVX needs the processor's support and the system's: the system must save the upper halves of
// the vector registers (bits 1 and 2 of XCR0).
static bool text_cpu_has_avx()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 6) == 6;
}
static const bool text_has_avx = text_cpu_has_avx();
#else
static const bool text_has_avx = false;
#endif

// The AVX walks or the SSE2 ones.
static gl_text_walk_t* const* text_walk_set(bool avx)
{
#if TEXT_GEOMETRY_AVX
    if (avx) return text_avx::walks;
#endif
    (void)avx;
    return text_sse2::walks;
}

// Where a layout's walk stands in either set (the order of `walks`).
static constexpr u32 text_walk_index(bool packed, bool short_indices, bool own_stride)
{
    return 4 * packed + 2 * short_indices + own_stride;
}

// The set later calls take. Both start as the SSE2 walks, fixed when the program is built, so
// that a call made before this file's start-up code has run (from another file's static
// initialiser) still finds a walk; start-up then takes the AVX ones where it can, and tests may
// choose again.
static constinit gl_text_walk_t* const* text_walks = text_sse2::walks;
constinit gl_text_walk_t* gl_text_geometry_text_walk =
    text_sse2::walks[text_walk_index(false, false, true)];

bool gl_text_geometry_use_avx(bool wanted)
{
    bool avx = wanted && text_has_avx;
    text_walks = text_walk_set(avx);
    gl_text_geometry_text_walk = text_walks[text_walk_index(false, false, true)];
    return avx;
}
[[maybe_unused]] static const bool text_walks_chosen = gl_text_geometry_use_avx(true);

// Any format but the text batch's: the walk worked out from the format's fields. Out of line,
// so that the text batch's own calls do not save and restore the registers this needs.
u32 gl_text_geometry_any_format(const u8* text, u64 length, f32 x, f32 y, u32 previous_codepoint,
                                const gl_font_atlas_t* atlas, u32 font_index, void* vertices,
                                void* indices, u32 first_vertex, const f32* color,
                                gl_vertex_format_t format)
{
    u32 stride = gl_vertex_stride(format);
    bool packed = format.color_count == 1;
    bool short_indices = format.index_size == 2;
    bool own_stride = stride == (packed ? 20u : 32u);
    gl_text_walk_t* walk = text_walks[text_walk_index(packed, short_indices, own_stride)];
    return walk(text, length, x, y, previous_codepoint, atlas, font_index, vertices, indices,
                first_vertex, color, format);
}
