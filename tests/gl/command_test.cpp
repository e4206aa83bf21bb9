// Command records, the text recorder and the colour encodings.
#include "fixture.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "text/measure.h"
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

TEST(gl_command, record_is_72_bytes_and_lists_index_by_record_size)
{
    EXPECT_EQ(sizeof(gl_command_t), 72u);
    // The program's 20 MiB main list holds 20,971,520 / 72 records; the next push fails.
    data_t arena = data_arena_create(gl_fixture_command_arena_size);
    u32 count = 0;
    gl_command_t* first = gl_command_push(&arena, &count);
    gl_command_t* last = first;
    while (gl_command_t* c = gl_command_push(&arena, &count)) last = c;
    EXPECT_EQ(count, 291271u);
    EXPECT_EQ((u8*)last - (u8*)first, (i64)(72 * (count - 1)));
    EXPECT_EQ(gl_command_push(&arena, &count), nullptr);
    EXPECT_EQ(count, 291271u);
}

TEST(gl_command, push_into_too_little_room_changes_nothing)
{
    alignas(8) u8 bytes[2 * 72 - 1];
    data_t arena = {sizeof(bytes), 0, bytes};
    u32 count = 0;
    ASSERT_NE(gl_command_push(&arena, &count), nullptr);
    EXPECT_EQ(gl_command_push(&arena, &count), nullptr);  // R - 1 bytes free
    EXPECT_EQ(arena.used, 72u);
    EXPECT_EQ(count, 1u);

    data_t none = {0, 0, nullptr};  // a render state without its arena
    EXPECT_EQ(gl_command_push(&none, &count), nullptr);
    EXPECT_EQ(count, 1u);
}

TEST(gl_color, srgb_to_linear)
{
    struct { f32 s, linear; } cases[] = {
        {0.0f, 0.0f},          {0.04045f, 0.0031308f}, {0.5f, 0.2140411f},
        {1.0f, 1.0f},          {-0.5f, -0.0386997f},   {2.0f, 4.9538458f},
        {128 * 0.003921569f, 0.2158605f},
    };
    for (auto c : cases) {
        f32 in[4] = {c.s, c.s, c.s, 0.25f}, out[4];
        gl_color_srgb_to_linear(in, out);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], c.linear, 1e-6f * (1 + fabsf(c.linear))) << c.s;
        EXPECT_EQ(out[3], 0.25f);  // alpha is never converted
    }
    // 0.04045 itself is divided, not raised.
    f32 edge[4] = {0.04045f, 0, 0, 1}, out[4];
    gl_color_srgb_to_linear(edge, out);
    EXPECT_EQ(out[0], 0.04045f / 12.92f);
    f32 nan_in[4] = {NAN, 0, 0, 1};
    gl_color_srgb_to_linear(nan_in, out);
    EXPECT_TRUE(isnan(out[0]));
}

TEST(gl_color, clear_bytes_round_to_nearest_even_and_clamp)
{
    struct { f32 c; u8 byte; } cases[] = {
        {0.5f, 128},  // 127.5: the even neighbour
        {0.25f, 64},  // 63.75
        {1.2f, 255}, {-0.1f, 0}, {0.0f, 0}, {1.0f, 255},
        {0.5f / 255.0f, 0},   // 0.5 rounds to the even 0
        {1.5f / 255.0f, 2},   // 1.5 to 2
        {NAN, 0},
    };
    for (auto c : cases) EXPECT_EQ(gl_color_to_byte(c.c), c.byte) << c.c;

    gl_fixture_t f;
    gl_fixture_init(&f);
    const f32 black[4] = {0, 0, 0, 1};
    gl_command_t* clear = gl_command_push_clear(&f.gl, black);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->type, gl_command_type_clear);
    const u8 expected[4] = {0, 0, 0, 255};
    EXPECT_EQ(memcmp(clear->clear.color, expected, 4), 0);
}

TEST(gl_command, text_is_copied_into_the_payload_with_a_linear_colour)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    gl_batch_t batch = {};
    alignas(8) u8 list[2 * 72];
    u8 payload[8];
    batch.commands = {sizeof(list), 0, list};
    batch.payload = {sizeof(payload), 0, payload};
    batch.command_type = gl_command_type_text;

    char word[] = "moon";
    const f32 magenta[4] = {1.0f, 0.0f, 1.0f, 0.5f};
    gl_command_push_text(&batch, data_from_cstr(word), 12.5f, 30.0f, 1, magenta);
    memcpy(word, "XXXX", 4);  // the caller may reuse its bytes at once
    ASSERT_EQ(batch.command_count, 1u);
    gl_command_t* c = (gl_command_t*)list;
    EXPECT_EQ(c->type, gl_command_type_text);
    EXPECT_EQ(c->text.x, 12.5f);
    EXPECT_EQ(c->text.y, 30.0f);
    EXPECT_EQ(c->text.z, 0.0f);
    EXPECT_EQ(c->text.font_index, 1u);
    EXPECT_EQ(c->text.glyph_count, 0u);
    EXPECT_EQ(c->text.previous_codepoint, codepoint_invalid);
    ASSERT_EQ(c->text.text.used, 4u);
    EXPECT_EQ(c->text.text.bytes, payload);
    EXPECT_EQ(memcmp(c->text.text.bytes, "moon", 4), 0);
    const f32 linear[4] = {1.0f, 0.0f, 1.0f, 0.5f};
    EXPECT_EQ(memcmp(c->text.color, linear, sizeof(linear)), 0);

    // Five more bytes do not fit into the payload's remaining four: the command stays, empty.
    gl_command_push_text(&batch, data_from_cstr("stars"), 0, 0, 0, magenta);
    ASSERT_EQ(batch.command_count, 2u);
    EXPECT_EQ(c[1].text.text.used, 0u);
    EXPECT_EQ(c[1].text.text.bytes, nullptr);
    EXPECT_EQ(batch.payload.used, 4u);

    // A full list drops the command silently.
    gl_command_push_text(&batch, data_from_cstr("x"), 0, 0, 0, magenta);
    EXPECT_EQ(batch.command_count, 2u);
    EXPECT_EQ(batch.payload.used, 4u);
    EXPECT_EQ(recorder.messages_length, 0u);
}

TEST(gl_command, geometry_commands_are_all_or_nothing)
{
    gl_batch_t batch = {};
    batch.command_type = gl_command_type_triangle_strip;
    batch.format = gl_vertex_format_from_u32(gl_vertex_format_color);  // 24-byte vertices
    alignas(8) u8 list[2 * 72];
    alignas(4) u8 payload[6 * 24];
    batch.commands = {sizeof(list), 0, list};
    batch.payload = {sizeof(payload), 0, payload};
    f32 vertices[5 * 6] = {};
    for (int i = 0; i < 30; i++) vertices[i] = (f32)i;

    gl_command_t* strip = gl_command_push_triangle_strip(&batch, vertices, 1);  // 3 vertices
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->type, gl_command_type_triangle_strip);
    EXPECT_EQ(strip->triangle_strip.count, 1u);
    EXPECT_EQ(batch.payload.used, 72u);
    EXPECT_EQ(memcmp(payload, vertices, 72), 0);

    // Four vertices do not fit the payload's three remaining ones: no record either.
    batch.command_type = gl_command_type_line;
    EXPECT_EQ(gl_command_push_line(&batch, vertices, 4), nullptr);
    EXPECT_EQ(batch.command_count, 1u);
    EXPECT_EQ(batch.payload.used, 72u);

    // One vertex fits; then the list is full and the next line's vertices are given back.
    ASSERT_NE(gl_command_push_line(&batch, vertices, 1), nullptr);
    EXPECT_EQ(gl_command_push_line(&batch, vertices, 1), nullptr);
    EXPECT_EQ(batch.command_count, 2u);
    EXPECT_EQ(batch.payload.used, 96u);
}

// A batch draws only its own command type: a recorder of another type records nothing, so
// that no other command's vertices end up in the batch's payload.
TEST(gl_command, recorders_refuse_a_batch_of_another_type)
{
    f32 vertices[8 * 6] = {};
    const f32 white[4] = {1, 1, 1, 1};
    const u32 types[] = {0, gl_command_type_point, gl_command_type_line,
                         gl_command_type_triangle_strip, gl_command_type_triangle_strip_textured,
                         gl_command_type_text, gl_command_type_batch};
    for (u32 type : types) {
        gl_batch_t batch = {};
        batch.command_type = type;
        batch.format = gl_vertex_format_from_u32(gl_vertex_format_color);
        alignas(8) u8 list[8 * 72];
        alignas(4) u8 payload[8 * 24 * 8];
        batch.commands = {sizeof(list), 0, list};
        batch.payload = {sizeof(payload), 0, payload};
        u32 made = 0;
        made += gl_command_push_points(&batch, vertices, 2, 1.0f) != nullptr;
        made += gl_command_push_line(&batch, vertices, 2) != nullptr;
        made += gl_command_push_triangle_strip(&batch, vertices, 1) != nullptr;
        gl_texture_t texture = {};
        ID3D11SamplerState* sampler = nullptr;
        made += gl_command_push_triangle_strip_textured(&batch, vertices, 1, &texture, &sampler) != nullptr;
        u32 before = batch.command_count;
        gl_command_push_text(&batch, data_from_cstr("abc"), 0, 0, 0, white);
        made += batch.command_count - before;
        // Exactly the batch's own recorder took a record, and it is the only one in the list.
        bool drawable = type >= gl_command_type_point && type <= gl_command_type_text;
        EXPECT_EQ(made, drawable ? 1u : 0u) << type;
        EXPECT_EQ(batch.command_count, made) << type;
        if (made) {
            EXPECT_EQ(((gl_command_t*)list)->type, type);
        }
        u64 own_payload = type == gl_command_type_point  ? 2 * 24
                          : type == gl_command_type_line ? 2 * 24
                          : type == gl_command_type_text ? 3
                          : drawable                     ? 3 * 24
                                                         : 0;
        EXPECT_EQ(batch.payload.used, own_payload) << type;
    }
}

static void record_nothing(gl_t*, void*, i32*) {}

// Submission calls a callback, reads a batch and binds a texture and sampler without asking:
// a null one is refused when it is recorded, and nothing lands in the list or the payload.
TEST(gl_command, null_callback_batch_texture_or_sampler_records_nothing)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    gl_batch_t batch = {};
    batch.command_type = gl_command_type_triangle_strip_textured;
    batch.format = gl_vertex_format_from_u32(gl_vertex_format_text);
    alignas(8) u8 list[4 * 72];
    alignas(4) u8 payload[4 * 32 * 3];
    batch.commands = {sizeof(list), 0, list};
    batch.payload = {sizeof(payload), 0, payload};
    f32 vertices[8 * 3] = {};
    gl_texture_t texture = {};
    ID3D11SamplerState* sampler = nullptr;

    u32 main_count = f.gl.command_count;
    u64 main_used = f.gl.commands.used;
    EXPECT_EQ(gl_command_push_callback(&f.gl, nullptr, &f), nullptr);
    EXPECT_EQ(gl_command_push_batch(&f.gl, nullptr), nullptr);
    EXPECT_EQ(f.gl.command_count, main_count);
    EXPECT_EQ(f.gl.commands.used, main_used);
    EXPECT_EQ(gl_command_push_triangle_strip_textured(&batch, vertices, 1, nullptr, &sampler), nullptr);
    EXPECT_EQ(gl_command_push_triangle_strip_textured(&batch, vertices, 1, &texture, nullptr), nullptr);
    EXPECT_EQ(batch.command_count, 0u);
    EXPECT_EQ(batch.payload.used, 0u);

    // The same calls with something to call, draw and bind are recorded.
    EXPECT_NE(gl_command_push_callback(&f.gl, record_nothing, nullptr), nullptr);
    EXPECT_NE(gl_command_push_batch(&f.gl, &batch), nullptr);
    EXPECT_EQ(f.gl.command_count, main_count + 2);
    EXPECT_NE(gl_command_push_triangle_strip_textured(&batch, vertices, 1, &texture, &sampler), nullptr);
    EXPECT_EQ(batch.command_count, 1u);
}
