// Frame start and frame submission, checked call by call at the backend seam.
#include "fixture.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "gl/frame.h"
#include "base/errors.h"
#include "text/text.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

// Gives the text that belongs to an error id. The tests compare it with the whole captured log, so
// a repeated or additional message fails them as well as a missing one.
static const char* message(error_id id) { return error_messages[id].text; }

static const f32 white[4] = {1, 1, 1, 1};
// Ten bytes, nine glyphs: the é takes two bytes.
static const char* cafe = "caf\xC3\xA9 noir";

// One indexed draw, as index count and start index. Equality lets whole lists of draws be
// compared, and the stream operator below lets googletest print them when they differ.
struct draw_t {
    u32 count, start;
    bool operator==(const draw_t& o) const { return count == o.count && start == o.start; }
};
static std::ostream& operator<<(std::ostream& os, const draw_t& d)
{
    return os << "(" << d.count << ", " << d.start << ")";
}

// Picks the draws out of the calls stored since the recorder was last cleared. call_count goes on
// counting after the array is full, so the loop needs the second bound to stay inside calls.
static std::vector<draw_t> draws()
{
    std::vector<draw_t> result;
    for (u32 i = 0; i < recorder.call_count && i < recorder_max_calls; i++)
        if (recorder.calls[i].kind == rk_draw_indexed)
            result.push_back({recorder.calls[i].u[0], recorder.calls[i].u[1]});
    return result;
}

static std::vector<u32> kinds()
{
    std::vector<u32> result;
    for (u32 i = 0; i < recorder.call_count && i < recorder_max_calls; i++)
        result.push_back(recorder.calls[i].kind);
    return result;
}

// The first `n` indices written to the batch's index buffer, widened to u32.
static std::vector<u32> indices(const gl_batch_t* b, u32 n)
{
    // The recorder's memory stays readable after the unmap, so the tests can look at what
    // submission wrote once it is over.
    const u8* memory = recorder_buffer(b->index_buffer.buffer)->memory;
    std::vector<u32> result;
    for (u32 i = 0; i < n; i++) {
        // The text batch has 32-bit indices and the shape batches 16-bit ones. Widening keeps the
        // value, so a restart index reads as 0xFFFFFFFF in the first and as 0xFFFF in the second.
        if (gl_index_size(b->format) == 2) result.push_back(((const u16*)memory)[i]);
        else result.push_back(((const u32*)memory)[i]);
    }
    return result;
}

// Finds vertex i by the stride of the batch's format and returns its floats, position first. With
// the text batch's 32-byte stride, vertex 36 starts at byte 1152.
static const f32* vertex(const gl_batch_t* b, u32 i)
{
    return (const f32*)(recorder_buffer(b->vertex_buffer.buffer)->memory + i * gl_vertex_stride(b->format));
}

// A render state with the program's text batch, in a started frame.
static gl_batch_t* text_frame(gl_fixture_t* f, u64 text_capacity = 10000)
{
    // The checks in this helper are EXPECT and not ASSERT because googletest's fatal assertions
    // work only in functions returning void.
    gl_fixture_init(f);
    EXPECT_NE(gl_fixture_default_atlas(), nullptr);
    gl_batch_t* b = gl_text_batch_create(&f->gl, text_capacity, 100, nullptr, nullptr, nullptr, 24,
                                         nullptr, &f->error);
    EXPECT_NE(b, nullptr);
    gl_frame_start(&f->gl, &f->error);
    EXPECT_EQ(f->error, 0);
    return b;
}

// Records the batch command and submits; the recorder then holds only the submission's calls.
static void submit(gl_fixture_t* f, gl_batch_t* b)
{
    // Recording comes before the clear, so calls and messages from the frame start and the
    // recording are dropped. The clear keeps the failure plan, so a recorder_fail made before
    // submit still takes effect inside the submission.
    gl_command_push_batch(&f->gl, b);
    recorder_clear_calls();
    gl_frame_submit(&f->gl, &f->error);
}

static void push_text(gl_batch_t* b, const char* text, f32 x = 10, f32 y = 100)
{
    gl_command_push_text(b, data_from_cstr(text), x, y, 0, white);
}

// Leaves a recorded triangle and a batch command behind and changes the window's size, so that the
// checks after gl_frame_start tell a real reset from a state that was empty anyway.
TEST(gl_frame_start, records_viewport_and_scissor_and_resets_everything)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    gl_batch_t* b = gl_batch_create(&f.gl, 10, 10, nullptr, nullptr, &f.error);
    f32 v[3 * 6] = {};
    gl_command_push_triangle_strip(b, v, 1);
    gl_command_push_batch(&f.gl, b);
    f.window.width = 640;
    f.window.height = 480;
    recorder_clear_calls();

    gl_frame_start(&f.gl, &f.error);
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(f.gl.in_frame, 1u);
    EXPECT_EQ(kinds(), std::vector<u32>{rk_platform_frame_start});
    // The projection scales the window's 640 by 480 pixels to the two units that clip space spans
    // on each axis.
    EXPECT_FLOAT_EQ(f.gl.projection[0], 2.0f / 640);
    EXPECT_FLOAT_EQ(f.gl.projection[5], 2.0f / 480);
    EXPECT_EQ(b->command_count, 0u);
    EXPECT_EQ(b->payload.used, 0u);
    // The 16 floats of the projection open the batch's constants; submission later uploads them to
    // the constant buffer.
    EXPECT_EQ(memcmp(b->constants.bytes, f.gl.projection, 64), 0);

    ASSERT_EQ(f.gl.command_count, 2u);
    // The command records lie back to back, 72 bytes each, which is what allows the list to be
    // read as a plain array here.
    EXPECT_EQ(f.gl.commands.used, 2u * 72);
    const gl_command_t* c = (const gl_command_t*)f.gl.commands.bytes;
    EXPECT_EQ(c[0].type, gl_command_type_viewport);
    EXPECT_EQ(c[0].viewport.x, 0);
    EXPECT_EQ(c[0].viewport.y, 0u);
    EXPECT_EQ(c[0].viewport.width, 640u);
    EXPECT_EQ(c[0].viewport.height, 480u);
    EXPECT_EQ(c[1].type, gl_command_type_scissor);
    EXPECT_EQ(c[1].scissor.enabled, 0u);
    EXPECT_EQ(c[1].scissor.width, 640);
    EXPECT_EQ(c[1].scissor.height, 480);

    // A negative side becomes 0 in the scissor and stays as it is in the viewport.
    f.window.height = -5;
    // Starts a second frame without submitting the first. The checks below read it through the old
    // pointer c, so they rely on the list being refilled in the same memory.
    gl_frame_start(&f.gl, &f.error);
    EXPECT_EQ(c[0].viewport.height, (u32)-5);
    EXPECT_EQ(c[1].scissor.height, 0);
    EXPECT_EQ(c[1].scissor.width, 640);
}

TEST(gl_frame_start, without_views_still_prepares_the_frame)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    // The fixture supplies a render target view; taking it away makes the platform's frame start
    // report code 13, while the viewport and scissor commands are still recorded.
    f.window.gl.render_target_view = nullptr;
    gl_frame_start(&f.gl, &f.error);
    EXPECT_EQ(f.error, 13);
    EXPECT_STREQ(recorder_log(), message(error_gl_platform_frame_start_no_render_target));
    EXPECT_EQ(f.gl.in_frame, 1u);
    EXPECT_EQ(f.gl.command_count, 2u);

    // With the code set nothing happens, not even in_frame.
    gl_fixture_init(&f);
    // The code is read as well as written: a value already set on entry makes gl_frame_start
    // return before it touches the state or the backend.
    f.error = 13;
    gl_frame_start(&f.gl, &f.error);
    EXPECT_EQ(f.gl.in_frame, 0u);
    EXPECT_EQ(f.gl.command_count, 0u);
    EXPECT_EQ(recorder.call_count, 0u);
}

TEST(gl_frame_submit, main_list_commands)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    gl_frame_submit(&f.gl, &f.error);
    EXPECT_EQ(recorder.call_count, 0u);  // an empty main list: no call at all

    gl_frame_start(&f.gl, &f.error);
    // Viewport (0, 100, 640, 360) and scissor (10, 20, 100, 50) on the 720-high frame.
    gl_command_t* viewport = gl_command_push(&f.gl.commands, &f.gl.command_count);
    viewport->type = gl_command_type_viewport;
    // Viewport y counts from the bottom of the frame, while the backend wants the top left corner:
    // 720 - 100 - 360 = 260, as checked below.
    viewport->viewport = {0, 100, 640, 360};
    // The scissor is flipped the same way and turned from a size into edges: top 720 - 20 - 50 =
    // 650, bottom 720 - 20 = 700, right 10 + 100 = 110.
    gl_command_push_scissor(&f.gl.commands, &f.gl.command_count, 1, 10, 20, 100, 50);
    // With enabled at 0 the rectangle is ignored and the scissor covers the whole frame, 0, 0,
    // 1280, 720.
    gl_command_push_scissor(&f.gl.commands, &f.gl.command_count, 0, 10, 20, 100, 50);
    // 0.5 has no exact byte value, so it shows the rounding: byte 128 decodes to 0.21586, whereas
    // 0.5 itself would decode to about 0.2140, far outside the tolerance used below.
    const f32 gray[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    gl_command_push_clear(&f.gl, gray);
    // A text command has no place in the main list: skipped.
    gl_command_t* text = gl_command_push(&f.gl.commands, &f.gl.command_count);
    // Only the type is filled in, so the command has no text that submission could use.
    text->type = gl_command_type_text;
    recorder_clear_calls();
    gl_frame_submit(&f.gl, &f.error);
    EXPECT_EQ(f.error, 0);
    // The first viewport and scissor are the ones gl_frame_start recorded; the other four calls
    // come from the commands pushed here, in their order.
    EXPECT_EQ(kinds(), (std::vector<u32>{rk_set_viewport, rk_set_scissor, rk_set_viewport,
                                         rk_set_scissor, rk_set_scissor, rk_clear}));
    const recorder_call_t* c = recorder.calls;
    EXPECT_EQ(std::vector<f32>(c[0].f, c[0].f + 4), (std::vector<f32>{0, 0, 1280, 720}));
    EXPECT_EQ(std::vector<i32>(c[1].i, c[1].i + 4), (std::vector<i32>{0, 0, 1280, 720}));
    EXPECT_EQ(std::vector<f32>(c[2].f, c[2].f + 4), (std::vector<f32>{0, 260, 640, 360}));
    EXPECT_EQ(std::vector<i32>(c[3].i, c[3].i + 4), (std::vector<i32>{10, 650, 110, 700}));
    EXPECT_EQ(std::vector<i32>(c[4].i, c[4].i + 4), (std::vector<i32>{0, 0, 1280, 720}));
    // 0.5 became byte 128, which clears with 128 * 0.003921569 decoded to linear.
    EXPECT_NEAR(c[5].f[0], 0.2158605f, 1e-6f);
    EXPECT_NEAR(c[5].f[2], 0.2158605f, 1e-6f);
    EXPECT_EQ(c[5].f[3], 1.0f);
}

// Counts its runs through `user`, which must point to a u32 that lives until the submission is
// over, and sets a code to end the walk over the main list.
static void stop_submission(gl_t* gl, void* user, i32* error)
{
    *(u32*)user += 1;
    *error = 7;
}

TEST(gl_frame_submit, a_callback_that_sets_the_code_stops_the_list)
{
    gl_fixture_t f;
    gl_fixture_init(&f);
    gl_frame_start(&f.gl, &f.error);
    u32 calls = 0;
    gl_command_push_callback(&f.gl, stop_submission, &calls);
    gl_command_push_callback(&f.gl, stop_submission, &calls);
    recorder_clear_calls();
    gl_frame_submit(&f.gl, &f.error);
    // The same callback was queued twice, so a count of 2 would mean that the list went on after
    // the code was set.
    EXPECT_EQ(calls, 1u);
    // A code set by a callback reaches the caller, unlike failures inside a batch, which are
    // logged and leave the code at 0.
    EXPECT_EQ(f.error, 7);
    EXPECT_EQ(kinds(), (std::vector<u32>{rk_set_viewport, rk_set_scissor}));
}

TEST(gl_frame_submit, empty_batches_make_no_call_and_no_message)
{
    gl_fixture_t f;
    gl_batch_t* text = text_frame(&f);
    gl_batch_t* shapes = gl_batch_create(&f.gl, 1000, 1000, nullptr, nullptr, &f.error);
    // text_frame has already started a frame, before the shapes batch existed; starting again
    // prepares both batches.
    gl_frame_start(&f.gl, &f.error);
    gl_command_push_batch(&f.gl, shapes);
    submit(&f, text);
    // Only the frame's own two commands reach the backend. An empty batch does not even get its
    // constant buffer created.
    EXPECT_EQ(kinds(), (std::vector<u32>{rk_set_viewport, rk_set_scissor}));
    EXPECT_EQ(recorder.messages_length, 0u);
}

TEST(gl_frame_submit, text_batch_binds_uploads_fills_and_draws_once)
{
    gl_fixture_t f;
    gl_batch_t* b = text_frame(&f);
    push_text(b, cafe);
    push_text(b, cafe, 10, 70);
    submit(&f, b);
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(recorder.messages_length, 0u) << recorder_log();
    // The constants are uploaded before the batch is bound. Then the vertex and index buffers are
    // mapped together and both given back before the draw, since Direct3D 11 does not let the GPU
    // use a buffer that is still mapped. Two texts share one bind and one draw.
    EXPECT_EQ(kinds(), (std::vector<u32>{rk_set_viewport, rk_set_scissor,
                                         rk_buffer_create, rk_buffer_map, rk_buffer_unmap,
                                         rk_bind_batch, rk_buffer_map, rk_buffer_map,
                                         rk_bind_texture, rk_buffer_unmap, rk_buffer_unmap,
                                         rk_set_topology, rk_draw_indexed}));
    // The fixed positions below follow the order just checked. EXPECT does not stop the test, so
    // when that check fails, the ones after it may be looking at the wrong calls.
    const recorder_call_t* c = recorder.calls;
    EXPECT_EQ(c[2].u[0], gl_buffer_type_constant);
    EXPECT_EQ(c[2].u[1], 64u);
    EXPECT_EQ(memcmp(recorder_buffer(b->constant_buffer.buffer)->memory, f.gl.projection, 64), 0);
    const recorder_call_t& bind = c[5];
    EXPECT_EQ(bind.object, b->vertex_buffer.buffer);
    EXPECT_EQ(bind.p[0], b->index_buffer.buffer);
    EXPECT_EQ(bind.p[1], b->pipeline);
    EXPECT_EQ(bind.p[2], b->constant_buffer.buffer);
    EXPECT_EQ(bind.u[0], 32u);
    EXPECT_EQ(bind.u[1], 4u);
    EXPECT_EQ(c[6].object, b->vertex_buffer.buffer);
    EXPECT_EQ(c[7].object, b->index_buffer.buffer);
    EXPECT_EQ(c[8].p[0], gl_default_font_texture.view);
    EXPECT_EQ(c[11].u[0], gl_topology_triangle_strip);

    // Each text reserved 40 vertices and 50 indices but the counters grew by its 9 glyphs:
    // the second text's quads start at vertex 36 and index 45.
    const gl_command_t* commands = (const gl_command_t*)b->commands.bytes;
    EXPECT_EQ(commands[0].text.glyph_count, 9u);
    EXPECT_EQ(commands[1].text.glyph_count, 9u);
    // Two texts of 9 glyphs with 5 indices each give 90 indices. Nothing stands between the texts,
    // so one draw from index 0 covers both.
    EXPECT_EQ(draws(), (std::vector<draw_t>{{90, 0}}));
    // Fifty indices are ten quads: the nine of the first text and the first of the second, whose
    // vertices start at 9 * 4 = 36. The fifth index of each quad is the restart value that cuts
    // the strip.
    std::vector<u32> written = indices(b, 50);
    EXPECT_EQ(std::vector<u32>(written.begin(), written.begin() + 5),
              (std::vector<u32>{0, 1, 2, 3, 0xFFFFFFFF}));
    EXPECT_EQ(std::vector<u32>(written.begin() + 45, written.begin() + 50),
              (std::vector<u32>{36, 37, 38, 39, 0xFFFFFFFF}));
    // Both texts begin with the same glyph, so their y differs just by the positions given, 100
    // and 70.
    EXPECT_EQ(vertex(b, 36)[1], vertex(b, 0)[1] - 30.0f);  // the second text's first glyph
    // The byte counters are back at 0 after the submission, so that the next frame fills the
    // buffers from their start.
    EXPECT_EQ(b->vertex_bytes_used, 0u);
    EXPECT_EQ(b->index_bytes_used, 0u);
    EXPECT_FALSE(b->vertex_buffer.mapped || b->index_buffer.mapped || b->constant_buffer.mapped);

    // Next frame: the constant buffer is reused.
    gl_frame_start(&f.gl, &f.error);
    push_text(b, "x");
    submit(&f, b);
    EXPECT_EQ(recorder_count(rk_buffer_create), 0u);
    EXPECT_EQ(draws(), (std::vector<draw_t>{{5, 0}}));
}

// Room is checked by the text's bytes before the glyphs are known: 10 bytes ask for 40 vertices
// and 50 indices, although the 9 glyphs then use just 36 and 45. One vertex or one index less
// therefore refuses the text, even though its glyphs would have fitted.
TEST(gl_frame_submit, a_ten_byte_text_needs_room_for_forty_vertices_and_fifty_indices)
{
    struct { u32 vertices, indices; bool fits; } cases[] = {
        {40, 50, true}, {39, 50, false}, {40, 49, false},
    };
    for (auto room : cases) {
        gl_fixture_t f;
        gl_batch_t* b = text_frame(&f);
        // Only the sizes noted in the batch are lowered, and the room check goes by them; the
        // buffers keep the size they were created with. A text vertex takes 32 bytes, an index 4.
        b->vertex_buffer_size = room.vertices * 32;
        b->index_buffer_size = room.indices * 4;
        push_text(b, cafe);
        submit(&f, b);
        if (room.fits) {
            EXPECT_EQ(draws(), (std::vector<draw_t>{{45, 0}}));
            EXPECT_EQ(recorder.messages_length, 0u);
            EXPECT_EQ(b->command_count, 1u);
        } else {
            EXPECT_EQ(draws(), std::vector<draw_t>{}) << room.vertices << " " << room.indices;
            EXPECT_STREQ(recorder_log(), message(error_warning_room_text));
            // A command that finds no room is taken off the list, so command_count tells what was
            // really processed.
            EXPECT_EQ(b->command_count, 0u);
        }
        EXPECT_EQ(f.error, 0);
    }
}

TEST(gl_frame_submit, room_running_out_at_the_third_text_draws_two)
{
    gl_fixture_t f;
    gl_batch_t* b = text_frame(&f);
    // After two texts (36 vertices, 45 indices each) 40 + 50 more no longer fit.
    b->vertex_buffer_size = 100 * 32;
    b->index_buffer_size = 125 * 4;
    // The second text still fits: 36 + 40 = 76 of 100 vertices and 45 + 50 = 95 of 125 indices.
    // The third asks for 72 + 40 = 112 and 90 + 50 = 140.
    push_text(b, cafe);
    push_text(b, cafe);
    push_text(b, cafe);
    // The fourth text would not fit either. One warning in the log shows that the walk ends at the
    // first refusal instead of trying the rest.
    push_text(b, cafe);
    submit(&f, b);
    EXPECT_EQ(draws(), (std::vector<draw_t>{{90, 0}}));
    EXPECT_STREQ(recorder_log(), message(error_warning_room_text));  // once
    EXPECT_EQ(b->command_count, 2u);
    EXPECT_EQ(f.error, 0);
}

TEST(gl_frame_submit, scissor_commands_split_the_merged_draw)
{
    gl_fixture_t f;
    gl_batch_t* b = text_frame(&f);
    push_text(b, "ab");
    // A clear command has no place in a batch list: skipped.
    gl_command_push(&b->commands, &b->command_count)->type = gl_command_type_clear;
    push_text(b, "cd");
    gl_command_push_scissor(&b->commands, &b->command_count, 1, 10, 20, 100, 50);
    push_text(b, "e");
    // An empty text adds nothing (a command whose text did not fit into the payload).
    gl_command_t* empty = gl_command_push(&b->commands, &b->command_count);
    *empty = ((gl_command_t*)b->commands.bytes)[0];
    // The record is a copy of the first text command, so its font, colour and position are usable
    // and the empty text is the only difference.
    empty->text.text = data_t{0, 0, nullptr};
    submit(&f, b);
    // The skipped clear does not split the draw: "ab" and "cd" go out together as 4 * 5 = 20
    // indices. The scissor forces them out before it takes effect, and "e" follows with 5 indices
    // from index 20. The empty text adds no draw.
    EXPECT_EQ(draws(), (std::vector<draw_t>{{20, 0}, {5, 20}}));
    const recorder_call_t* scissors[3];
    ASSERT_EQ(recorder_find(rk_set_scissor, scissors, 3), 2u);  // the frame's, then the batch's
    EXPECT_EQ(std::vector<i32>(scissors[1]->i, scissors[1]->i + 4),
              (std::vector<i32>{10, 650, 110, 700}));
    std::vector<u32> k = kinds();
    // The topology is set once before the first draw and is not repeated after the scissor change.
    std::vector<u32> tail(k.end() - 4, k.end());
    EXPECT_EQ(tail, (std::vector<u32>{rk_set_topology, rk_draw_indexed, rk_set_scissor,
                                      rk_draw_indexed}));
    EXPECT_EQ(((gl_command_t*)b->commands.bytes)[5].text.glyph_count, 0u);
}

TEST(gl_frame_submit, constant_buffer_grows_but_never_shrinks)
{
    gl_fixture_t f;
    gl_batch_t* b = text_frame(&f);
    push_text(b, "a");
    submit(&f, b);
    // Kept to compare addresses later: the next frame must release exactly this buffer.
    ID3D11Buffer* first = b->constant_buffer.buffer;
    EXPECT_EQ(recorder_buffer(first)->size, 64u);

    // 80 bytes of constants: the 64-byte buffer is released and an 80-byte one made.
    gl_frame_start(&f.gl, &f.error);
    // Has to come after gl_frame_start, which puts the constants back to the 64 bytes of the
    // projection. The 16 bytes added here make 80.
    memset(data_alloc(&b->constants, 16, 8), 0x5A, 16);
    push_text(b, "a");
    submit(&f, b);
    // After the frame's viewport and scissor, submission first asks for the size of the existing
    // buffer, which decides between reusing and replacing it.
    EXPECT_EQ(kinds()[2], (u32)rk_buffer_size);
    const recorder_call_t* released;
    const recorder_call_t* created;
    ASSERT_EQ(recorder_find(rk_buffer_release, &released, 1), 1u);
    EXPECT_EQ(released->object, first);
    ASSERT_EQ(recorder_find(rk_buffer_create, &created, 1), 1u);
    EXPECT_EQ(created->u[0], gl_buffer_type_constant);
    EXPECT_EQ(created->u[1], 80u);
    ID3D11Buffer* second = b->constant_buffer.buffer;
    // Byte 79 is the last of the 80, so this shows that the added constants were uploaded to their
    // end.
    EXPECT_EQ(recorder_buffer(second)->memory[79], 0x5A);
    const recorder_call_t* bind;
    ASSERT_EQ(recorder_find(rk_bind_batch, &bind, 1), 1u);
    EXPECT_EQ(bind->p[2], second);

    // Back to 64 bytes: the 80-byte buffer stays.
    gl_frame_start(&f.gl, &f.error);
    push_text(b, "a");
    submit(&f, b);
    EXPECT_EQ(recorder_count(rk_buffer_create), 0u);
    EXPECT_EQ(recorder_count(rk_buffer_release), 0u);
    EXPECT_EQ(b->constant_buffer.buffer, second);
    EXPECT_EQ(draws().size(), 1u);
}

// Makes one backend call fail per case and checks that the frame's code stays 0, that nothing
// stays mapped and that the batch recovers in the next frame. The maps come in the order constant,
// vertex, index, so the failing number selects the buffer.
TEST(gl_frame_submit, failures_inside_a_batch_stay_in_the_batch)
{
    struct {
        const char* what;
        u32 fail_kind, fail_nth;
        std::string log;
        // Map calls made, the failing one included.
        u32 maps;
        // Whether the batch was bound before the failure; binding comes after the constants and
        // before the vertex buffer's map.
        bool bound;
    } cases[] = {
        // The constant buffer's map fails: nothing is mapped, so nothing is unmapped (and no
        // second, false message says that a buffer is not mapped).
        {"constant map", rk_buffer_map, 1, message(error_gl_buffer_map_failed), 1, false},
        // The vertex buffer's map fails: the index buffer is not mapped, nothing to unmap.
        {"vertex map", rk_buffer_map, 2, message(error_gl_buffer_map_failed), 2, true},
        // The index buffer's map fails: the vertex buffer is given back.
        {"index map", rk_buffer_map, 3, message(error_gl_buffer_map_failed), 3, true},
        {"constant buffer", rk_buffer_create, 1, message(error_gl_buffer_create_failed), 0, false},
    };
    for (auto& c : cases) {
        gl_fixture_t f;
        gl_batch_t* b = text_frame(&f);
        push_text(b, cafe);
        // Counting starts here, so the vertex and index buffers created in text_frame do not
        // count, and the first creation to fail is that of the constant buffer.
        recorder_fail(c.fail_kind, c.fail_nth);
        submit(&f, b);
        EXPECT_EQ(f.error, 0) << c.what;
        EXPECT_EQ(recorder_log(), c.log) << c.what;
        EXPECT_EQ(draws().size(), 0u) << c.what;
        EXPECT_EQ(recorder_count(rk_buffer_map), c.maps) << c.what;
        // Every map but the failing one is given back. For the index case that is 3 maps and 2
        // unmaps, of the constant and the vertex buffer. The comparison keeps the creation case,
        // with no maps, at 0 instead of wrapping below it.
        EXPECT_EQ(recorder_count(rk_buffer_unmap), c.maps - (c.maps > 0)) << c.what;
        EXPECT_EQ(recorder_count(rk_bind_batch), c.bound ? 1u : 0u) << c.what;
        EXPECT_FALSE(b->vertex_buffer.mapped || b->index_buffer.mapped || b->constant_buffer.mapped)
            << c.what;

        // The next frame draws again.
        gl_frame_start(&f.gl, &f.error);
        push_text(b, cafe);
        submit(&f, b);
        // The plan fails a single call, so the same batch draws its 9 * 5 indices again. In the
        // creation case this frame has to make the constant buffer the first one did not get.
        EXPECT_EQ(draws(), (std::vector<draw_t>{{45, 0}})) << c.what;
    }
}

TEST(gl_frame_submit, missing_buffers_skip_the_batch_with_a_warning)
{
    for (int which = 0; which < 2; which++) {
        gl_fixture_t f;
        gl_batch_t* b = text_frame(&f);
        push_text(b, "a");
        // A copy of the whole buffer record, put back at the end of the turn, because the next
        // line clears the pointer in the batch.
        gl_buffer_t kept = which ? b->index_buffer : b->vertex_buffer;
        (which ? b->index_buffer : b->vertex_buffer).buffer = nullptr;
        submit(&f, b);
        EXPECT_STREQ(recorder_log(), message(which ? error_warning_batch_no_index_buffer
                                                   : error_warning_batch_no_vertex_buffer));
        // The buffers are checked before any work for the batch, so no constant buffer is created
        // or mapped either.
        EXPECT_EQ(kinds(), (std::vector<u32>{rk_set_viewport, rk_set_scissor}));
        EXPECT_EQ(f.error, 0);
        (which ? b->index_buffer : b->vertex_buffer) = kept;
    }
}

// A batch of another drawing type, made as gl_batch_create documents.
static gl_batch_t* shape_frame(gl_fixture_t* f, u32 type, u32 format)
{
    gl_fixture_init(f);
    gl_vertex_format_t vf = gl_vertex_format_from_u32(format);
    gl_batch_t* b = gl_batch_create(&f->gl, 100, 10, &vf, nullptr, &f->error);
    EXPECT_NE(b, nullptr);
    // gl_batch_create is not told the drawing type, so it is set by hand before the frame starts
    // and has to match the commands the test pushes.
    b->command_type = type;
    gl_frame_start(&f->gl, &f->error);
    return b;
}

TEST(gl_frame_submit, points_become_squares_or_cubes)
{
    gl_fixture_t f;
    gl_batch_t* b = shape_frame(&f, gl_command_type_point, gl_vertex_format_color);
    // Three 2D points with four-float colours.
    const f32 points[3][6] = {{10, 20, 1, 0, 0, 1}, {30, 40, 0, 1, 0, 1}, {50, 60, 0, 0, 1, 1}};
    gl_command_push_points(b, points, 3, 4.0f);
    submit(&f, b);
    // Each point becomes a quad of 4 vertices and 5 indices, the last being the 16-bit restart
    // value, so three points take 12 vertices and 15 indices and still go out in one draw.
    EXPECT_EQ(indices(b, 15), (std::vector<u32>{0, 1, 2, 3, 0xFFFF, 4, 5, 6, 7, 0xFFFF, 8, 9, 10,
                                                11, 0xFFFF}));
    EXPECT_EQ(draws(), (std::vector<draw_t>{{15, 0}}));
    // The size of 4 is the whole side, so the corners lie 2 away from (10, 20). They go left,
    // left, right, right with y alternating, the order a strip needs to fill the square.
    const f32 corners[4][2] = {{8, 18}, {8, 22}, {12, 18}, {12, 22}};
    for (u32 k = 0; k < 4; k++) {
        EXPECT_EQ(vertex(b, k)[0], corners[k][0]) << k;
        EXPECT_EQ(vertex(b, k)[1], corners[k][1]) << k;
        // The 16 bytes after x and y are the colour, copied unchanged to each corner.
        EXPECT_EQ(memcmp(vertex(b, k) + 2, points[0] + 2, 16), 0) << k;
    }
    // Vertex 11 is the last corner of the third point: 50 + 2 = 52.
    EXPECT_EQ(vertex(b, 11)[0], 52.0f);
    EXPECT_EQ(memcmp(vertex(b, 11) + 2, points[2] + 2, 16), 0);

    // One 3D point: eight corners and the 14-index strip over all six faces.
    b = shape_frame(&f, gl_command_type_point, 0x02000403);
    const f32 point[7] = {1, 2, 3, 0.5f, 0.5f, 0.5f, 1};
    gl_command_push_points(b, point, 1, 2.0f);
    submit(&f, b);
    EXPECT_EQ(indices(b, 15), (std::vector<u32>{0, 1, 2, 3, 7, 1, 5, 0, 4, 2, 6, 7, 4, 5, 0xFFFF}));
    EXPECT_EQ(draws(), (std::vector<draw_t>{{15, 0}}));
    for (u32 k = 0; k < 8; k++) {
        // The bits of the corner number choose the side: bit 1 for x, bit 0 for y, bit 2 for z.
        // With size 2 around (1, 2, 3), corner 5 (binary 101) is (0, 3, 4).
        const f32 expected[3] = {(k & 2) ? 2.0f : 0.0f, (k & 1) ? 3.0f : 1.0f, (k & 4) ? 4.0f : 2.0f};
        EXPECT_EQ(memcmp(vertex(b, k), expected, 12), 0) << k;
        EXPECT_EQ(memcmp(vertex(b, k) + 3, point + 3, 16), 0) << k;
    }
}

TEST(gl_frame_submit, lines_and_strips_copy_their_vertices_and_cut_with_restart)
{
    gl_fixture_t f;
    // Each float is 10 * i + j, so a vertex copied from the wrong row or with a wrong stride shows
    // up in the comparisons.
    f32 v[5][6];
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 6; j++) v[i][j] = (f32)(10 * i + j);

    // Lines: three vertices, then a line of none (only the restart index, one index drawn).
    gl_batch_t* b = shape_frame(&f, gl_command_type_line, gl_vertex_format_color);
    gl_command_push_line(b, v, 3);
    gl_command_push_line(b, v, 0);
    gl_command_push_line(b, v[3], 2);
    submit(&f, b);
    EXPECT_EQ(indices(b, 8), (std::vector<u32>{0, 1, 2, 0xFFFF, 0xFFFF, 3, 4, 0xFFFF}));
    EXPECT_EQ(draws(), (std::vector<draw_t>{{8, 0}}));
    const recorder_call_t* topology;
    ASSERT_EQ(recorder_find(rk_set_topology, &topology, 1), 1u);
    EXPECT_EQ(topology->u[0], gl_topology_line_strip);
    // The lines took rows 0 to 2, none, and rows 3 to 4, so the vertex buffer must hold the whole
    // array without a gap where the empty line was.
    EXPECT_EQ(memcmp(vertex(b, 0), v, sizeof(v)), 0);

    // Strips: one triangle is 3 vertices and 4 indices.
    b = shape_frame(&f, gl_command_type_triangle_strip, gl_vertex_format_color);
    // The count is in triangles: n triangles take n + 2 vertices and n + 3 indices with the
    // restart, so this takes 3 and 4 and the next 4 and 5.
    gl_command_push_triangle_strip(b, v, 1);
    gl_command_push_triangle_strip(b, v[1], 2);
    submit(&f, b);
    // The second strip was given rows that the first also used, but its vertices are copied again,
    // so its indices go on at 3.
    EXPECT_EQ(indices(b, 9), (std::vector<u32>{0, 1, 2, 0xFFFF, 3, 4, 5, 6, 0xFFFF}));
    EXPECT_EQ(draws(), (std::vector<draw_t>{{9, 0}}));
    ASSERT_EQ(recorder_find(rk_set_topology, &topology, 1), 1u);
    EXPECT_EQ(topology->u[0], gl_topology_triangle_strip);
    EXPECT_EQ(memcmp(vertex(b, 0), v, 3 * 24), 0);
    EXPECT_EQ(memcmp(vertex(b, 3), v[1], 4 * 24), 0);
    EXPECT_EQ(recorder_count(rk_bind_texture), 0u);  // no texture coordinate, no texture
}

TEST(gl_frame_submit, textured_strips_draw_one_by_one_with_their_texture)
{
    gl_fixture_t f;
    gl_batch_t* b = shape_frame(&f, gl_command_type_triangle_strip_textured, 0x02020402);
    f32 v[4][8] = {};
    // These bytes serve only as distinct addresses standing for views and samplers; the recorder
    // stores the pointers and does not look behind them.
    u8 views[2], samplers[2];
    gl_texture_t textures[2] = {};
    ID3D11SamplerState* sampler_objects[2];
    for (int i = 0; i < 2; i++) {
        textures[i].view = (ID3D11ShaderResourceView*)(void*)&views[i];
        sampler_objects[i] = (ID3D11SamplerState*)(void*)&samplers[i];
    }
    gl_command_push_triangle_strip_textured(b, v, 1, &textures[0], &sampler_objects[0]);
    gl_command_push_scissor(&b->commands, &b->command_count, 1, 10, 20, 100, 50);
    gl_command_push_triangle_strip_textured(b, v, 2, &textures[1], &sampler_objects[1]);
    submit(&f, b);
    std::vector<u32> k = kinds();
    // The topology is set once, while each strip binds its own sampler and view right before its
    // draw. That is why textured strips are not merged the way untextured ones are.
    EXPECT_EQ(std::vector<u32>(k.end() - 8, k.end()),
              (std::vector<u32>{rk_set_topology, rk_bind_sampler, rk_bind_view, rk_draw_indexed,
                                rk_set_scissor, rk_bind_sampler, rk_bind_view, rk_draw_indexed}));
    // One triangle takes 4 indices from index 0; two triangles take 5, starting at 4.
    EXPECT_EQ(draws(), (std::vector<draw_t>{{4, 0}, {5, 4}}));
    const recorder_call_t* bound[2];
    ASSERT_EQ(recorder_find(rk_bind_view, bound, 2), 2u);
    EXPECT_EQ(bound[0]->p[0], (void*)&views[0]);
    EXPECT_EQ(bound[1]->p[0], (void*)&views[1]);
    ASSERT_EQ(recorder_find(rk_bind_sampler, bound, 2), 2u);
    EXPECT_EQ(bound[1]->p[1], (void*)&samplers[1]);
    EXPECT_EQ(indices(b, 9), (std::vector<u32>{0, 1, 2, 0xFFFF, 3, 4, 5, 6, 0xFFFF}));
}

TEST(gl_frame_submit, every_drawing_type_cuts_its_list_where_room_runs_out)
{
    struct {
        u32 type, format;
        u32 vertices, indices;  // what one command takes
        error_id warning;
    } cases[] = {
        {gl_command_type_point, gl_vertex_format_color, 4, 5, error_warning_room_point},
        {gl_command_type_line, gl_vertex_format_color, 2, 3, error_warning_room_line},
        {gl_command_type_triangle_strip, gl_vertex_format_color, 3, 4, error_warning_room_triangle_strip},
        {gl_command_type_triangle_strip_textured, 0x02020402, 3, 4, error_warning_room_triangle_strip_textured},
    };
    for (auto c : cases) {
        // Each turn leaves only one of the two buffers short, so that both halves of the room
        // check are tested on their own.
        for (int short_of = 0; short_of < 2; short_of++) {  // vertex room, then index room
            gl_fixture_t f;
            gl_batch_t* b = shape_frame(&f, c.type, c.format);
            u32 stride = gl_vertex_stride(b->format);
            // Eight floats per row are enough for the widest format in the table; the contents do
            // not matter here, only how much each command takes.
            f32 v[3][8] = {};
            gl_texture_t texture = {};
            ID3D11SamplerState* sampler = nullptr;
            for (int i = 0; i < 3; i++) {
                if (c.type == gl_command_type_point) gl_command_push_points(b, v, 1, 1.0f);
                else if (c.type == gl_command_type_line) gl_command_push_line(b, v, 2);
                else if (c.type == gl_command_type_triangle_strip) gl_command_push_triangle_strip(b, v, 1);
                else gl_command_push_triangle_strip_textured(b, v, 1, &texture, &sampler);
            }
            // Room for two commands and one vertex or index short of the third.
            b->vertex_buffer_size = (3 * c.vertices - (short_of == 0)) * stride;
            // For points this gives 3 * 4 - 1 = 11 vertices with 15 indices in the first turn,
            // then 12 vertices with 14 indices. Indices are 2 bytes in these formats.
            b->index_buffer_size = (3 * c.indices - (short_of == 1)) * 2;
            submit(&f, b);
            EXPECT_STREQ(recorder_log(), message(c.warning)) << c.type;
            EXPECT_EQ(b->command_count, 2u) << c.type;
            u32 drawn = 0;
            // Added up because the textured strips make one draw each while the other types merge
            // theirs into one.
            for (draw_t d : draws()) drawn += d.count;
            EXPECT_EQ(drawn, 2 * c.indices) << c.type;
        }
    }
}

// A font index past the atlas's fonts draws nothing and says so once; the texts around it
// draw as usual.
TEST(gl_frame_submit, a_text_with_a_font_the_atlas_lacks_draws_nothing)
{
    gl_fixture_t f;
    gl_batch_t* b = text_frame(&f);
    ASSERT_EQ(b->atlas->font_count, 2);
    // The atlas has two fonts, so 1 is the last valid index and 2 the first invalid one. The
    // largest u32 would be -1 in a signed comparison and pass a check against the upper end alone.
    gl_command_push_text(b, data_from_cstr("one"), 10, 100, 1, white);
    gl_command_push_text(b, data_from_cstr("two"), 10, 100, 2, white);
    gl_command_push_text(b, data_from_cstr("six"), 10, 100, 0xFFFFFFFF, white);
    gl_command_push_text(b, data_from_cstr("ten"), 10, 100, 0, white);
    submit(&f, b);
    EXPECT_EQ(f.error, 0);
    const gl_command_t* commands = (const gl_command_t*)b->commands.bytes;
    // A text with a bad font stays in the list with no glyphs and the walk goes on, unlike a text
    // without room, which cuts the list.
    ASSERT_EQ(b->command_count, 4u);
    EXPECT_EQ(commands[0].text.glyph_count, 3u);
    EXPECT_EQ(commands[1].text.glyph_count, 0u);
    EXPECT_EQ(commands[2].text.glyph_count, 0u);
    EXPECT_EQ(commands[3].text.glyph_count, 3u);
    EXPECT_EQ(recorder_log_count(message(error_warning_text_font_index)), 2u);
    // The length leaves space for the two warnings and nothing else, so no other message was
    // logged.
    EXPECT_EQ(recorder.messages_length, 2 * strlen(message(error_warning_text_font_index)));
    // The two skipped texts neither split the draw nor leave a gap: 6 glyphs give 30 indices, and
    // the last text's first quad sits at index 3 * 5 = 15 with vertex 3 * 4 = 12.
    EXPECT_EQ(draws(), (std::vector<draw_t>{{30, 0}}));
    // The fourth text's quads follow the first's directly.
    EXPECT_EQ(indices(b, 20)[15], 12u);
}
