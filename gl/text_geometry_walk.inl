// The text walks and their quad writer, compiled twice by gl/text_geometry.cpp: once for every
// x86-64 processor (SSE2) and, where the compiler can target AVX for a part of a file, once with
// AVX in a namespace of its own (TEXT_GEOMETRY_WIDE 1). Included only there, inside a namespace.

#if TEXT_GEOMETRY_SSE2
// One writer for both vertex layouts. The vertices come straight from the glyph's box (x0, y0,
// x1, y1) and texture box (u0, v0, u1, v1), and from the same boxes with x swapped (x1, y0, x0,
// y1). The packed layout writes each vertex in three pieces. The float layout goes out a vertex
// a store with AVX; with SSE2 in two 16-byte halves, which costs shuffles but saves stores, and
// the stores set the pace (measured: 10% less time per glyph for 20% more instructions).
template <bool packed>
static inline void text_quad_write(u8* v, u32 step, const gl_glyph_t* g, __m128 box,
                                   __m128 inverse, __m128 color, u32 color_word)
{
    __m128i rect = _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)&g->x0), _mm_setzero_si128());
    __m128 uv = _mm_mul_ps(_mm_cvtepi32_ps(rect), inverse);
    u8* p[4] = {v, v + step, v + 2 * step, v + 3 * step};
    if constexpr (!packed) {
#if TEXT_GEOMETRY_WIDE
        // A vertex a store. A vertex's halves are x y r g and b a u v, and one shuffle of two
        // registers takes the first two floats of each half from one and the last two from
        // the other: from (box | b a b a) and (r g r g | texture box), each corner is one
        // shuffle.
        __m256 colors = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_movelh_ps(color, color)),
                                             _mm_movehl_ps(color, color), 1);  // r g r g | b a b a
        __m256 box_side = _mm256_insertf128_ps(colors, box, 0);
        __m256 uv_side = _mm256_insertf128_ps(colors, uv, 1);
        _mm256_storeu_ps((f32*)p[0], _mm256_shuffle_ps(box_side, uv_side, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm256_storeu_ps((f32*)p[1], _mm256_shuffle_ps(box_side, uv_side, _MM_SHUFFLE(1, 2, 1, 2)));
        _mm256_storeu_ps((f32*)p[2], _mm256_shuffle_ps(box_side, uv_side, _MM_SHUFFLE(3, 0, 3, 0)));
        _mm256_storeu_ps((f32*)p[3], _mm256_shuffle_ps(box_side, uv_side, _MM_SHUFFLE(3, 2, 3, 2)));
#else
        __m128 box_cross = _mm_shuffle_ps(box, box, _MM_SHUFFLE(3, 0, 1, 2));  // x1 y0 x0 y1
        __m128 uv_cross = _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(3, 0, 1, 2));
        // Float colour: each vertex as two halves, x y r g and b a u v: eight stores, not twelve.
        _mm_storeu_ps((f32*)p[0], _mm_shuffle_ps(box, color, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_storeu_ps((f32*)(p[0] + 16), _mm_shuffle_ps(color, uv, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps((f32*)p[1], _mm_shuffle_ps(box_cross, color, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_storeu_ps((f32*)(p[1] + 16), _mm_shuffle_ps(color, uv_cross, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps((f32*)p[2], _mm_shuffle_ps(box_cross, color, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps((f32*)(p[2] + 16), _mm_shuffle_ps(color, uv_cross, _MM_SHUFFLE(3, 2, 3, 2)));
        _mm_storeu_ps((f32*)p[3], _mm_shuffle_ps(box, color, _MM_SHUFFLE(1, 0, 3, 2)));
        _mm_storeu_ps((f32*)(p[3] + 16), _mm_shuffle_ps(color, uv, _MM_SHUFFLE(3, 2, 3, 2)));
#endif
        return;
    }
    __m128 box_cross = _mm_shuffle_ps(box, box, _MM_SHUFFLE(3, 0, 1, 2));  // x1 y0 x0 y1
    __m128 uv_cross = _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(3, 0, 1, 2));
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

#if TEXT_GEOMETRY_SSE2
// The pen (x, baseline, x, baseline) moved by the step in every lane: x takes the sum and the
// baseline keeps its bits.
static inline __m128 text_pen_step(__m128 pen_box, __m128 steps)
{
#if TEXT_GEOMETRY_WIDE
    return _mm_blend_ps(_mm_add_ps(pen_box, steps), pen_box, 0xA);
#else
    // Without a blend: the baseline lanes add -0, which changes no bit.
    return _mm_add_ps(pen_box, _mm_unpacklo_ps(steps, _mm_set1_ps(-0.0f)));
#endif
}
#endif

// One loop per vertex layout and index size; `fixed_stride` is the layout's own size when the
// format's stride equals it (the text formats), 0 to step by the format's stride at run time.
template <bool packed, typename index_t, u32 fixed_stride>
static u32 text_geometry_walk(const u8* text, u64 length, f32 x, f32 y, u32 previous_codepoint,
                              const gl_font_atlas_t* atlas, u32 font_index, void* vertex_memory,
                              void* index_memory, u32 first_vertex, const f32* color,
                              gl_vertex_format_t format)
{
    if (font_index >= atlas->font_count) return 0;
    const gl_font_t* font = &atlas->fonts[font_index];
    u8* vertices = (u8*)vertex_memory;
    index_t* indices = (index_t*)index_memory;
    const u32 step = fixed_stride ? fixed_stride : gl_vertex_stride(format);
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
#if defined(__GNUC__) || defined(__clang__)
    // An empty statement that hides the step's value from the compiler, so that it keeps the
    // step in a register: GCC rebuilt the constant in every glyph (three instructions of 45).
    __asm__("" : "+x"(next));
#endif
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
    // The table's entry for a byte c of that range is direct_index[c - direct_first]; its
    // address is taken from c itself, so the loops read it with one index and no extra step.
    const uintptr_t ascii_index = (uintptr_t)font->direct_index - direct_first;
    f32 pen = x;
    f32 baseline = y;
#if TEXT_GEOMETRY_SSE2
    // The pen as (x, baseline, x, baseline), so that the glyph's box is one addition away.
    __m128 pen_box = _mm_setr_ps(pen, baseline, pen, baseline);
#endif
    const u8* const first_vertex_byte = vertices;

    // One glyph's quad, indices and pen step; `a` is its adjustment when `adjusted`.
    auto emit = [&](const gl_glyph_t* g, bool adjusted, f32 a) {
#if TEXT_GEOMETRY_SSE2
        __m128 box = text_glyph_offsets(g);
#if TEXT_GEOMETRY_WIDE
        __m128 steps = _mm_broadcast_ss(&g->advance);  // one read, no shuffle
#else
        __m128 steps = _mm_set1_ps(g->advance);
#endif
        if (adjusted) [[unlikely]] {
            box = _mm_add_ps(_mm_setr_ps(a, lift, a, lift), box);
            steps = _mm_set1_ps(a + g->advance);
        }
        box = _mm_add_ps(pen_box, box);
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
#if TEXT_GEOMETRY_SSE2
        pen_box = text_pen_step(pen_box, steps);
#else
        pen += adjusted ? a + g->advance : g->advance;
#endif
    };

    const u8* p = text;
    const u8* end = text + length;
    while (p < end) {
        // Any glyph: a line break, a UTF-8 sequence, the first glyph of a line or a glyph after
        // one with pairs.
        u32 codepoint = *p;
        const gl_glyph_t* g;
        if (codepoint - 0x20 < ascii_span) [[likely]] {
            // Printable ASCII inside the direct window: one test, one table read.
            g = &glyphs[*(const u8*)(ascii_index + codepoint)];
            p++;
        } else {
            if (codepoint == '\n' || codepoint == '\r') {
                // CR LF breaks once: the CR is skipped and the LF breaks.
                if (!(codepoint == '\r' && p + 1 < end && p[1] == '\n')) {
                    pen = x;
                    baseline += (f32)(font->descent - font->ascent - font->line_gap) * scale;
#if TEXT_GEOMETRY_SSE2
                    pen_box = _mm_setr_ps(pen, baseline, pen, baseline);
#endif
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
        const u32 previous_pairs = previous->kern_count;
        if (previous_pairs != 0) {
            if (previous_pairs != text_line_start.kern_count)
                a = (f32)text_kern(previous, codepoint) * scale;
            else if (!keep_left_bearing) a = -g->left;
        }
        emit(g, previous_pairs != 0, a);
        previous = g;
        if (g->kern_count != 0) continue;

        // The straight run: printable ASCII after a glyph without pairs takes no adjustment,
        // so this loop keeps no previous glyph and tests each glyph's own pairs once. It
        // leaves at any other byte with `previous` still a glyph without pairs, which is all
        // that the next glyph asks of it.
        while (p < end) {
            u32 d = (u32)*p - 0x20;
            if (d >= ascii_span) [[unlikely]] break;
            const gl_glyph_t* h = &glyphs[*(const u8*)(ascii_index + 0x20 + d)];
            p++;
            emit(h, false, 0.0f);
            if (h->kern_count != 0) [[unlikely]] {
                previous = h;
                break;
            }
        }
    }
    return (u32)((u64)(vertices - first_vertex_byte) / (4 * step));
}

// The walks, by layout: packed colour, 16-bit indices, the layout's own stride. Called through
// this table so that each stays a function of its own: inlined together into one, the eight
// shared the registers badly and every call paid for spills.
static constexpr gl_text_walk_t* walks[8] = {
    text_geometry_walk<false, u32, 0>, text_geometry_walk<false, u32, 32>,
    text_geometry_walk<false, u16, 0>, text_geometry_walk<false, u16, 32>,
    text_geometry_walk<true, u32, 0>,  text_geometry_walk<true, u32, 20>,
    text_geometry_walk<true, u16, 0>,  text_geometry_walk<true, u16, 20>,
};

