#include "gl/text_geometry.h"
#include "text/walk.h"
#include <math.h>
#include <string.h>
#include <type_traits>

struct text_vertex_packed_t {
    f32 x, y;
    u8 color[4];
    f32 u, v;
};
struct text_vertex_float_t {
    f32 x, y;
    f32 color[4];
    f32 u, v;
};
static_assert(sizeof(text_vertex_packed_t) == 20, "packed text vertex layout");
static_assert(sizeof(text_vertex_float_t) == 32, "float text vertex layout");

static u8 text_color_byte(f32 c)
{
    f32 v = c * 255.0f;
    if (!(v >= 0.0f)) return 0;  // negative or NaN
    if (v >= 255.0f) return 255;
    return (u8)nearbyintf(v);    // the default rounding: to nearest, ties to even
}

// One loop per vertex layout and index size; `fixed_stride` is the layout's own size when the
// format's stride equals it (the text formats), 0 to step by `stride` at run time.
template <bool packed, typename index_t, u32 fixed_stride>
static u32 text_geometry_walk(const u8* text, u64 length, f32 x, f32 y, u32 previous_codepoint,
                              const gl_font_atlas_t* atlas, const gl_font_t* font, u8* vertices,
                              index_t* indices, u32 first_vertex, const f32* color, u32 stride)
{
    typedef typename std::conditional<packed, text_vertex_packed_t, text_vertex_float_t>::type vertex_t;
    const u32 step = fixed_stride ? fixed_stride : stride;
    // The bitmap's sides are powers of two, so these products equal the divisions exactly.
    const f32 inverse_width = 1.0f / (f32)atlas->width;
    const f32 inverse_height = 1.0f / (f32)atlas->height;
    const f32 scale = font->scale;
    const f32 line_step = (f32)(font->descent - font->ascent - font->line_gap) * scale;
    const bool keep_left_bearing = font->keep_left_bearing != 0;
    const gl_glyph_t* glyphs = font->glyphs;
    const index_t restart = (index_t)~(index_t)0;

    vertex_t vertex;
    if constexpr (packed) {
        for (u32 i = 0; i < 4; i++) vertex.color[i] = text_color_byte(color[i]);
    } else {
        for (u32 i = 0; i < 4; i++) vertex.color[i] = color[i];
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
        u32 c = *p;
        if (c == '\r' || c == '\n') {
            // CR LF breaks once: the CR is skipped and the LF breaks.
            if (!(c == '\r' && p + 1 < end && p[1] == '\n')) {
                pen = x;
                baseline += line_step;
                previous = nullptr;
            }
            p++;
            continue;
        }
        u32 advance;
        u32 codepoint = text_next_codepoint(p, end, &advance);
        p += advance;
        const gl_glyph_t* g = &glyphs[text_find_glyph(font, codepoint)];
        f32 a;
        if (previous) a = (f32)text_kern(previous, codepoint) * scale;
        else a = keep_left_bearing ? 0.0f : -g->left;
        // a + left is exactly 0 for a shifted first glyph, so its box starts exactly at x.
        f32 x0 = pen + (a + g->left), x1 = pen + (a + g->right);
        f32 y0 = baseline + g->bottom, y1 = baseline + g->top;
        f32 u0 = (f32)g->x0 * inverse_width, u1 = (f32)g->x1 * inverse_width;
        f32 v0 = (f32)g->y0 * inverse_height, v1 = (f32)g->y1 * inverse_height;

        vertex.x = x0; vertex.y = y0; vertex.u = u0; vertex.v = v0;
        memcpy(vertices, &vertex, sizeof(vertex));
        vertex.x = x1; vertex.u = u1;
        memcpy(vertices + step, &vertex, sizeof(vertex));
        vertex.x = x0; vertex.y = y1; vertex.u = u0; vertex.v = v1;
        memcpy(vertices + 2 * step, &vertex, sizeof(vertex));
        vertex.x = x1; vertex.u = u1;
        memcpy(vertices + 3 * step, &vertex, sizeof(vertex));
        vertices += 4 * step;

        index_t quad[5] = {(index_t)b, (index_t)(b + 1), (index_t)(b + 2), (index_t)(b + 3), restart};
        memcpy(indices, quad, sizeof(quad));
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
