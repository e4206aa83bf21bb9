// GPU buffers and batch creation, checked at the backend seam.
#include "fixture.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "base/errors.h"
#include "text/text.h"
#include <gtest/gtest.h>
#include <string.h>

static const char* message(error_id id) { return error_messages[id].text; }

TEST(gl_buffer, create_sizes_types_and_failures)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    struct { u32 type, size, byte_width; } made[] = {
        {gl_buffer_type_vertex, 100, 100}, {gl_buffer_type_index, 6, 6},
        {gl_buffer_type_constant, 64, 64}, {gl_buffer_type_constant, 65, 80},
    };
    for (auto m : made) {
        recorder_clear_calls();
        i32 error = 0;
        gl_buffer_t b = gl_buffer_create(&f.gl, m.type, m.size, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(b.buffer, nullptr);
        EXPECT_EQ(b.mapped, 0u);
        const recorder_call_t* call;
        ASSERT_EQ(recorder_find(rk_buffer_create, &call, 1), 1u);
        EXPECT_EQ(call->u[0], m.type);
        EXPECT_EQ(call->u[1], m.byte_width) << m.size;
    }

    // Type 4: nothing is created.
    recorder_clear_calls();
    i32 error = 0;
    gl_buffer_t b = gl_buffer_create(&f.gl, 4, 64, &error);
    EXPECT_EQ(error, 22);
    EXPECT_EQ(b.buffer, nullptr);
    EXPECT_EQ(recorder.call_count, 0u);
    EXPECT_STREQ(recorder_log(), message(error_gl_buffer_create_invalid_type));

    // CreateBuffer fails: 23; with the code already set nothing happens at all.
    recorder_clear_calls();
    recorder_fail(rk_buffer_create, 1);
    error = 0;
    b = gl_buffer_create(&f.gl, gl_buffer_type_vertex, 64, &error);
    EXPECT_EQ(error, 23);
    EXPECT_EQ(b.buffer, nullptr);
    EXPECT_STREQ(recorder_log(), message(error_gl_buffer_create_failed));
    recorder_clear_calls();
    b = gl_buffer_create(&f.gl, gl_buffer_type_vertex, 64, &error);
    EXPECT_EQ(b.buffer, nullptr);
    EXPECT_EQ(recorder.call_count, 0u);
    EXPECT_EQ(error, 23);
}

TEST(gl_buffer, map_and_unmap_keep_their_state_straight)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    i32 error = 0;
    gl_buffer_t b = gl_buffer_create(&f.gl, gl_buffer_type_vertex, 64, &error);
    void* memory = gl_buffer_map(&f.gl, &b, &error);
    EXPECT_EQ(memory, recorder_buffer(b.buffer)->memory);
    EXPECT_EQ(b.mapped, 1u);

    // Mapping a mapped buffer: 24, and it stays mapped.
    EXPECT_EQ(gl_buffer_map(&f.gl, &b, &error), nullptr);
    EXPECT_EQ(error, 24);
    EXPECT_EQ(b.mapped, 1u);
    EXPECT_EQ(recorder_count(rk_buffer_map), 1u);

    // Unmapping runs whatever the code holds.
    gl_buffer_unmap(&f.gl, &b, &error);
    EXPECT_EQ(b.mapped, 0u);
    EXPECT_EQ(recorder_count(rk_buffer_unmap), 1u);

    // Unmapping an unmapped buffer logs 26; it stores it only while the code is 0.
    recorder_clear_calls();
    gl_buffer_unmap(&f.gl, &b, &error);
    EXPECT_EQ(error, 24);
    EXPECT_STREQ(recorder_log(), message(error_gl_buffer_unmap_not_mapped));
    error = 0;
    gl_buffer_unmap(&f.gl, &b, &error);
    EXPECT_EQ(error, 26);
    EXPECT_EQ(recorder_count(rk_buffer_unmap), 0u);

    // A failing Map: 25, not mapped.
    recorder_clear_calls();
    recorder_fail(rk_buffer_map, 1);
    error = 0;
    EXPECT_EQ(gl_buffer_map(&f.gl, &b, &error), nullptr);
    EXPECT_EQ(error, 25);
    EXPECT_EQ(b.mapped, 0u);
    EXPECT_STREQ(recorder_log(), message(error_gl_buffer_map_failed));
}

TEST(gl_batch, the_programs_two_batches)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    ASSERT_NE(gl_fixture_default_atlas(), nullptr);
    gl_batch_t* shapes = gl_batch_create(&f.gl, 1000, 1000, nullptr, nullptr, &f.error);
    gl_batch_t* text = gl_text_batch_create(&f.gl, 10000, 10000, nullptr, nullptr, nullptr, 24,
                                            nullptr, &f.error);
    ASSERT_EQ(f.error, 0) << recorder_log();
    ASSERT_EQ(f.gl.batch_count, 2);
    EXPECT_EQ(shapes, &f.gl.batches[0]);
    EXPECT_EQ(text, &f.gl.batches[1]);

    EXPECT_EQ(shapes->command_type, gl_command_type_triangle_strip);
    EXPECT_EQ(gl_vertex_format_to_u32(shapes->format), gl_vertex_format_color);
    EXPECT_EQ(shapes->pipeline, &f.gl.pipelines[0]);
    EXPECT_EQ(shapes->vertex_buffer_size, 96000u);
    EXPECT_EQ(shapes->index_buffer_size, 10000u);
    EXPECT_EQ(shapes->payload.reserved, 96000u);
    EXPECT_EQ(shapes->commands.reserved, 72000u);
    EXPECT_EQ(shapes->constants.reserved, 1024u);
    EXPECT_EQ((uintptr_t)shapes->constants.bytes % 16, 0u);
    EXPECT_EQ(shapes->atlas, nullptr);
    EXPECT_EQ(shapes->texture, nullptr);

    EXPECT_EQ(text->command_type, gl_command_type_text);
    EXPECT_EQ(gl_vertex_format_to_u32(text->format), gl_vertex_format_text);
    EXPECT_EQ(text->pipeline, &f.gl.pipelines[1]);
    EXPECT_EQ(text->vertex_buffer_size, 5120000u);
    EXPECT_EQ(text->index_buffer_size, 800000u);
    EXPECT_EQ(text->payload.reserved, 40000u);
    EXPECT_EQ(text->commands.reserved, 720000u);
    EXPECT_EQ(text->constants.reserved, 1024u);
    EXPECT_EQ(text->atlas, gl_default_font_atlas);
    EXPECT_EQ(text->texture, &gl_default_font_texture);
    EXPECT_EQ(text->sampler, &f.window.gl.sampler_linear);
    EXPECT_TRUE(f.gl.pipelines[0].valid && f.gl.pipelines[1].valid);

    // Backend calls: per batch its pipeline (vertex, layout, pixel, bytecode released), the
    // atlas texture before the text batch's buffers, then vertex and index buffer.
    const u32 expected[] = {
        rk_shader_compile_vertex, rk_input_layout, rk_shader_compile_pixel, rk_release_bytecode,
        rk_buffer_create, rk_buffer_create,
        rk_shader_compile_vertex, rk_input_layout, rk_shader_compile_pixel, rk_release_bytecode,
        rk_texture_create, rk_buffer_create, rk_buffer_create,
    };
    ASSERT_EQ(recorder.call_count, sizeof(expected) / sizeof(expected[0]));
    for (u32 i = 0; i < recorder.call_count; i++) EXPECT_EQ(recorder.calls[i].kind, expected[i]) << i;
    EXPECT_EQ(recorder.calls[0].p[0], gl_shader_source_color_vertex.bytes);
    EXPECT_EQ(recorder.calls[2].p[0], gl_shader_source_color_pixel.bytes);
    EXPECT_EQ(recorder.calls[6].p[0], gl_shader_source_textured_vertex.bytes);
    EXPECT_EQ(recorder.calls[7].u[0], gl_vertex_format_text);
    EXPECT_EQ(recorder.calls[8].p[0], gl_shader_source_textured_pixel.bytes);
    const recorder_call_t& texture = recorder.calls[10];
    gl_font_atlas_t* atlas = gl_default_font_atlas;
    EXPECT_EQ(texture.p[0], atlas->bitmap.bytes);
    EXPECT_EQ(texture.u[0], atlas->width);
    EXPECT_EQ(texture.u[1], atlas->height);
    EXPECT_EQ(texture.u[2], 1u);
    EXPECT_EQ(texture.u[3], 0u);
    EXPECT_NE(gl_default_font_texture.view, nullptr);
    EXPECT_EQ(gl_default_font_texture.width, atlas->width);
    EXPECT_EQ(recorder.calls[11].u[0], gl_buffer_type_vertex);
    EXPECT_EQ(recorder.calls[11].u[1], 5120000u);
    EXPECT_EQ(recorder.calls[12].u[0], gl_buffer_type_index);
    EXPECT_EQ(recorder.calls[12].u[1], 800000u);

    // A second text batch shares the atlas and its texture.
    recorder_clear_calls();
    gl_batch_t* more = gl_text_batch_create(&f.gl, 10, 10, nullptr, nullptr, nullptr, 14, nullptr, &f.error);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(recorder_count(rk_texture_create), 0u);
    EXPECT_EQ(more->texture, &gl_default_font_texture);
    EXPECT_EQ(more->atlas, gl_default_font_atlas);
    EXPECT_EQ(recorder.messages_length, 0u);
}

TEST(gl_batch, caller_arguments_replace_the_defaults)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    gl_pipeline_t own = {};
    gl_vertex_format_t format = gl_vertex_format_from_u32(0x02020102);  // packed colour, uv, 16-bit
    gl_font_atlas_t atlas = {};
    ID3D11SamplerState* sampler = nullptr;
    // Odd command capacity: the list is not a multiple of 16 bytes long, and the constants
    // still get their 16-byte aligned area.
    gl_batch_t* b = gl_text_batch_create(&f.gl, 5, 3, &format, &own, &atlas, 0, &sampler, &f.error);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(recorder.call_count, 2u);  // only the two buffers: no shaders, no texture
    EXPECT_EQ(b->pipeline, &own);
    EXPECT_FALSE(f.gl.pipelines[0].valid);
    EXPECT_EQ(b->atlas, &atlas);
    EXPECT_EQ(b->texture, nullptr);
    EXPECT_EQ(b->sampler, &sampler);
    EXPECT_EQ(b->vertex_buffer_size, 20u * 20 * 4);
    EXPECT_EQ(b->index_buffer_size, 2u * 20 * 5);
    EXPECT_EQ(b->constants.reserved, 1024u);
    EXPECT_EQ((uintptr_t)b->constants.bytes % 16, 0u);
    EXPECT_EQ(b->commands.reserved, 3u * 72);
    EXPECT_EQ(b->payload.reserved, 20u);
}

TEST(gl_batch, seventeenth_batch_and_a_set_code_change_nothing)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    for (u32 i = 0; i < 16; i++) ASSERT_NE(gl_batch_create(&f.gl, 1, 1, nullptr, nullptr, &f.error), nullptr);
    recorder_clear_calls();
    EXPECT_EQ(gl_batch_create(&f.gl, 1, 1, nullptr, nullptr, &f.error), nullptr);
    EXPECT_EQ(f.error, 1);
    EXPECT_EQ(f.gl.batch_count, 16);
    EXPECT_STREQ(recorder_log(), message(error_batch_slots_taken));
    EXPECT_EQ(recorder.call_count, 0u);

    gl_fixture_init(&f);
    f.error = 5;
    EXPECT_EQ(gl_text_batch_create(&f.gl, 1, 1, nullptr, nullptr, nullptr, 0, nullptr, &f.error), nullptr);
    EXPECT_EQ(f.gl.batch_count, 0);
    EXPECT_EQ(f.error, 5);
    EXPECT_EQ(recorder.call_count, 0u);
    EXPECT_EQ(recorder.messages_length, 0u);
}

TEST(gl_batch, failed_creations_give_the_slot_back)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    gl_batch_create(&f.gl, 1, 1, nullptr, nullptr, &f.error);  // slot 0

    // No memory block: code 2, the slot is cleared, its new pipeline stays and is reused. A
    // text batch's list does not grow its buffers: 2^44 records ask for 1.2 PiB of memory.
    recorder_clear_calls();
    gl_font_atlas_t atlas = {};
    EXPECT_EQ(gl_text_batch_create(&f.gl, 1, 1ull << 44, nullptr, nullptr, &atlas, 0, nullptr, &f.error),
              nullptr);
    EXPECT_EQ(f.error, 2);
    EXPECT_STREQ(recorder_log(), message(error_batch_out_of_memory));
    EXPECT_EQ(f.gl.batch_count, 1);
    gl_batch_t zero = {};
    EXPECT_EQ(memcmp(&f.gl.batches[1], &zero, sizeof(zero)), 0);
    EXPECT_TRUE(f.gl.pipelines[1].valid);
    f.error = 0;
    recorder_clear_calls();
    ASSERT_NE(gl_text_batch_create(&f.gl, 1, 1, nullptr, nullptr, &atlas, 0, nullptr, &f.error), nullptr);
    EXPECT_EQ(recorder_count(rk_shader_compile_vertex), 0u);
    EXPECT_EQ(f.gl.batch_count, 2);

    // The index buffer cannot be made: 23, the vertex buffer made before it is released.
    recorder_clear_calls();
    recorder_fail(rk_buffer_create, 2);
    EXPECT_EQ(gl_batch_create(&f.gl, 1, 1, nullptr, nullptr, &f.error), nullptr);
    EXPECT_EQ(f.error, 23);
    EXPECT_EQ(f.gl.batch_count, 2);
    const recorder_call_t* created;
    const recorder_call_t* released;
    ASSERT_EQ(recorder_find(rk_buffer_create, &created, 1), 2u);
    ASSERT_EQ(recorder_find(rk_buffer_release, &released, 1), 1u);
    EXPECT_EQ(released->object, created->object);

    // The pixel shader does not compile: 18, the vertex shader and layout are released and
    // the slot's pipeline stays empty.
    gl_fixture_init(&f);
    recorder_fail(rk_shader_compile_pixel, 1);
    EXPECT_EQ(gl_text_batch_create(&f.gl, 1, 1, nullptr, nullptr, nullptr, 0, nullptr, &f.error), nullptr);
    EXPECT_EQ(f.error, 18);
    EXPECT_EQ(f.gl.batch_count, 0);
    EXPECT_FALSE(f.gl.pipelines[0].valid);
    const recorder_call_t* release;
    ASSERT_EQ(recorder_find(rk_pipeline_release, &release, 1), 1u);
    EXPECT_NE(release->p[0], nullptr);  // vertex shader
    EXPECT_NE(release->p[1], nullptr);  // input layout
    EXPECT_EQ(release->p[2], nullptr);
    EXPECT_EQ(recorder_count(rk_release_bytecode), 1u);
    EXPECT_EQ(recorder_count(rk_buffer_create), 0u);

    // The atlas texture cannot be made: 20, and the next try makes it.
    ASSERT_NE(gl_fixture_default_atlas(), nullptr);
    gl_fixture_init(&f);
    recorder_fail(rk_texture_create, 1);
    EXPECT_EQ(gl_text_batch_create(&f.gl, 1, 1, nullptr, nullptr, nullptr, 0, nullptr, &f.error), nullptr);
    EXPECT_EQ(f.error, 20);
    EXPECT_EQ(f.gl.batch_count, 0);
    EXPECT_EQ(gl_default_font_texture.view, nullptr);
    f.error = 0;
    ASSERT_NE(gl_text_batch_create(&f.gl, 1, 1, nullptr, nullptr, nullptr, 0, nullptr, &f.error), nullptr);
    EXPECT_NE(gl_default_font_texture.view, nullptr);
}

TEST(gl_batch, projection_and_per_frame_reset)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    const f32 expected[16] = {2.0f / 1280, 0, 0, 0, 0, 2.0f / 720, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    EXPECT_EQ(memcmp(f.gl.projection, expected, sizeof(expected)), 0);
    EXPECT_FLOAT_EQ(f.gl.projection[0], 0.0015625f);
    EXPECT_FLOAT_EQ(f.gl.projection[5], 0.0027777778f);

    gl_batch_t* b = gl_batch_create(&f.gl, 10, 10, nullptr, nullptr, &f.error);
    f32 v[3 * 6] = {};
    gl_command_push_triangle_strip(b, v, 1);
    b->vertex_bytes_used = 7;
    b->vertex_count = 3;
    b->index_bytes_used = 9;
    gl_batch_reset(&f.gl, b);
    EXPECT_EQ(b->command_count, 0u);
    EXPECT_EQ(b->commands.used, 0u);
    EXPECT_EQ(b->payload.used, 0u);
    EXPECT_EQ(b->vertex_bytes_used, 0u);
    EXPECT_EQ(b->vertex_count, 0u);
    EXPECT_EQ(b->index_bytes_used, 0u);
    EXPECT_EQ(b->constants.used, 64u);
    EXPECT_EQ(memcmp(b->constants.bytes, expected, sizeof(expected)), 0);

    // Without a constant area nothing is copied.
    b->constants = data_t{0, 0, nullptr};
    gl_batch_reset(&f.gl, b);
    EXPECT_EQ(b->constants.used, 0u);
}

// Formats and sizes a batch cannot draw are refused before anything is made: a text vertex
// other than the two the text geometry writes, or any vertex whose stride the format's 8-bit
// arithmetic wraps, would overrun the mapped buffer; a 16-bit batch with more vertices than
// 65,535 would hand out the strip cut value or wrap; a byte size past 32 bits would wrap to
// a small buffer that then draws nothing.
TEST(gl_batch, refuses_formats_it_cannot_draw)
{
    struct Case {
        const char* what;
        bool text;
        gl_vertex_format_t format;
        u64 capacity, commands;
        error_id refused;  // error_id_count: made
    } cases[] = {
        {"text, float colour", true, {2, 4, 2, 4}, 10, 10, error_id_count},
        {"text, packed colour, 16-bit", true, {2, 1, 2, 2}, 10, 10, error_id_count},
        {"text, 3D position", true, {3, 4, 2, 4}, 10, 10, error_batch_text_format},
        {"text, no uv", true, {2, 4, 0, 4}, 10, 10, error_batch_text_format},
        {"text, two colour floats", true, {2, 2, 2, 4}, 10, 10, error_batch_text_format},
        {"text, uv 4", true, {2, 1, 4, 4}, 10, 10, error_batch_text_format},
        {"text, 16-bit, 4095 bytes: 65,520 vertices", true, {2, 1, 2, 2}, 4095, 1, error_id_count},
        {"text, 16-bit, 4096 bytes: 65,536 vertices", true, {2, 1, 2, 2}, 4096, 1, error_batch_short_indices},
        {"text, 32-bit, 4096 bytes", true, {2, 1, 2, 4}, 4096, 1, error_id_count},
        {"strips, 16-bit, 65,534 vertices", false, {2, 4, 0, 2}, 32767, 0, error_id_count},
        {"strips, 16-bit, 65,536 vertices", false, {2, 4, 0, 2}, 32767, 1, error_batch_short_indices},
        {"strips, 32-bit, 65,536 vertices", false, {2, 4, 0, 4}, 32767, 1, error_id_count},
        // Vertices the fill code does not know: the 8-bit stride of {2, 4, 59} wraps to 4.
        {"strips, uv 59: stride wraps to 4", false, {2, 4, 59, 4}, 10, 10, error_batch_format},
        {"strips, no position: stride 0", false, {0, 0, 0, 4}, 10, 10, error_batch_format},
        {"strips, 5 position floats", false, {5, 4, 0, 4}, 10, 10, error_batch_format},
        {"strips, colour 3", false, {2, 3, 0, 4}, 10, 10, error_batch_format},
        {"strips, uv 1", false, {2, 4, 1, 4}, 10, 10, error_batch_format},
        {"text, uv 59", true, {2, 4, 59, 4}, 10, 10, error_batch_text_format},
        // Sizes past what a buffer or the address space takes, which used to wrap to small ones.
        {"text, 2^23 + 1 bytes: a 4 GiB + 512 vertex buffer", true, {2, 4, 2, 4}, (1ull << 23) + 1, 1,
         error_batch_too_large},
        {"text, capacity 2^62", true, {2, 4, 2, 4}, 1ull << 62, 1, error_batch_too_large},
        {"text, 2^61 commands", true, {2, 4, 2, 4}, 1, 1ull << 61, error_batch_too_large},
        {"strips, 2^61 commands", false, {2, 4, 0, 4}, 1, 1ull << 61, error_batch_too_large},
        {"strips, 2^27 vertices: a 6 GiB vertex buffer", false, {2, 4, 0, 4}, 1ull << 27, 1,
         error_batch_too_large},
        {"strips, capacity 2^64 - 1", false, {2, 4, 0, 4}, UINT64_MAX, 1, error_batch_too_large},
        // The payload's size (stride x vertices) is the first product past 64 bits from here on.
        {"strips, capacity 2^58", false, {2, 4, 0, 4}, 1ull << 58, 1, error_batch_too_large},
        {"strips, capacity 2^59 - 1", false, {2, 4, 0, 4}, (1ull << 59) - 1, 1, error_batch_too_large},
        {"strips, capacity 2^59", false, {2, 4, 0, 4}, 1ull << 59, 1, error_batch_too_large},
        {"strips, capacity 2^60", false, {2, 4, 0, 4}, 1ull << 60, 1, error_batch_too_large},
        {"strips, capacity 2^61 - 1", false, {2, 4, 0, 4}, (1ull << 61) - 1, 1, error_batch_too_large},
        {"strips, capacity 2^61", false, {2, 4, 0, 4}, 1ull << 61, 1, error_batch_too_large},
        {"text, capacity 2^58", true, {2, 4, 2, 4}, 1ull << 58, 1, error_batch_too_large},
        {"text, capacity 2^59 - 1", true, {2, 4, 2, 4}, (1ull << 59) - 1, 1, error_batch_too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gl_fixture_t f;
        gl_fixture_init(&f);
        gl_font_atlas_t atlas = {};
        gl_batch_t* b = c.text ? gl_text_batch_create(&f.gl, c.capacity, c.commands, &c.format, nullptr,
                                                      &atlas, 0, nullptr, &f.error)
                               : gl_batch_create(&f.gl, c.capacity, c.commands, &c.format, nullptr, &f.error);
        if (c.refused == error_id_count) {
            EXPECT_NE(b, nullptr);
            EXPECT_EQ(f.error, 0);
            EXPECT_EQ(f.gl.batch_count, 1);
            continue;
        }
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(f.error, error_messages[c.refused].code);
        EXPECT_STREQ(recorder_log(), message(c.refused));
        EXPECT_EQ(f.gl.batch_count, 0);
        EXPECT_EQ(recorder.call_count, 0u);  // no shader, no buffer
    }
}
