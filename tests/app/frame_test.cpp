// The frame loop's own rules, with the game on the render layer's recorder, a fed clock and a
// scripted window: what a frame does in which order, the closing frame, the cursor's edges,
// the frame buffer following the window, a minimised window and a render error on the way.
#include "app/frame.h"
#include "app/game.h"
#include "app/keep.h"
#include "game_fixture.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "text/text.h"
#include "scripted_window.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>

struct FrameLoop : ::testing::Test {
    gl_fixture_t fixture;
    game_loop_t loop;
    window_t* window = &fixture.window;

    void SetUp() override
    {
        ASSERT_TRUE(game_fixture_start(&fixture, 1));
        scripted_window_reset();
        window->running = 1;
        window->mouse_x = -1;
        window->mouse_y = -1;
        loop = game_loop_t{window, &fixture.gl, &fixture.error, nullptr, nullptr, 0, 0};
    }

    // The recorder's calls of one kind made from call number `from` on.
    u32 count_since(u32 kind, u32 from)
    {
        u32 count = 0;
        for (u32 i = from; i < recorder.call_count && i < recorder_max_calls; i++)
            count += recorder.calls[i].kind == kind;
        return count;
    }
    // Index of the first call of `kind` at or after `from`; recorder_max_calls when none.
    u32 first(u32 kind, u32 from = 0)
    {
        for (u32 i = from; i < recorder.call_count && i < recorder_max_calls; i++)
            if (recorder.calls[i].kind == kind) return i;
        return recorder_max_calls;
    }
};

// The order within one frame: pump, toggle, Ctrl+C, frame buffer, frame start (views bound),
// the submitted list (viewport, scissor, clear, then the text batch drawn), F12's read-back,
// cursor, Present, and in_frame cleared. The text batch holds the three title words and the
// poem.
TEST_F(FrameLoop, OneFrameRunsEveryStepInOrder)
{
    poem_append(8);
    scripted_window.script = [](window_t* w, u32) {
        w->keys[window_key_escape] = 1 | 4;  // pressed in this frame
        w->keys[window_key_control] = 1;
        w->keys[window_key_c] = 1 | 4;
        w->keys[window_key_f12] = 1 | 4;
        w->mouse_x = 10;
        w->mouse_y = 10;
    };
    ASSERT_TRUE(game_frame(&loop));
    EXPECT_EQ(fixture.error, 0) << recorder_log();

    ASSERT_EQ(scripted_window.pump_count, 1u);
    EXPECT_EQ(scripted_window.pump_options[0], 0u);  // never waits while there is a window
    ASSERT_EQ(scripted_window.toggle_count, 1u);
    ASSERT_EQ(scripted_window.cursor_count, 1u);
    u32 resize = first(rk_resize_frame_buffer);
    u32 start = first(rk_platform_frame_start);
    u32 viewport = first(rk_set_viewport);
    u32 clear = first(rk_clear);
    u32 draw = first(rk_draw_indexed);
    u32 present = first(rk_present);
    EXPECT_LE(scripted_window.toggle_at[0], resize);
    EXPECT_LT(resize, start);
    EXPECT_LT(start, viewport);
    EXPECT_LT(viewport, clear);
    EXPECT_LT(clear, draw);
    EXPECT_LT(draw, recorder_max_calls);
    u32 last_draw = draw;
    while (first(rk_draw_indexed, last_draw + 1) < recorder_max_calls)
        last_draw = first(rk_draw_indexed, last_draw + 1);
    u32 read_back = first(rk_frame_capture);
    EXPECT_LT(last_draw, read_back);
    EXPECT_EQ(recorder.calls[read_back].u[0], 1u);  // inside the frame, before Present
    EXPECT_LT(read_back, scripted_window.cursor_at[0]);
    EXPECT_EQ(scripted_window.clipboard_count, 1u);
    EXPECT_LE(scripted_window.cursor_at[0], present);
    EXPECT_EQ(present + 1, recorder.call_count);  // nothing after Present
    EXPECT_EQ(recorder.calls[present].u[0], 1u);  // presented inside the frame
    EXPECT_EQ(fixture.gl.in_frame, 0u);

    // The frame buffer was made at the toggled size, and the frame drawn at it.
    EXPECT_EQ(recorder.calls[resize].i[0], 1920);
    EXPECT_EQ(recorder.calls[resize].i[1], 1080);
    EXPECT_EQ(recorder.calls[viewport].f[2], 1920.0f);
    const f32 black[4] = {0, 0, 0, 1};
    EXPECT_EQ(memcmp(recorder.calls[clear].f, black, sizeof(black)), 0);
    EXPECT_EQ(game.text_batch->command_count, 4u);  // three title words and the poem
    EXPECT_EQ(recorder_count(rk_draw_indexed), 1u);  // the text batch in one draw
}

// A close request: that frame is still updated, submitted and presented; the loop (as main
// runs it) ends at its next test.
TEST_F(FrameLoop, ClosingFrameIsStillDrawnAndPresented)
{
    scripted_window.script = [](window_t* w, u32 pump) {
        if (pump == 2) w->close_requested = 1;
    };
    u32 frames = 0, drawn = 0;
    while (window->running && frames < 10) {
        drawn += game_frame(&loop) ? 1 : 0;
        frames++;
    }
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(drawn, 3u);
    EXPECT_EQ(recorder_count(rk_present), 3u);
    EXPECT_EQ(recorder_count(rk_platform_frame_start), 3u);
    EXPECT_EQ(game.text_batch->command_count, 4u);  // the last frame recorded the game
}

// SetCursor only while 0 <= x < width and 0 <= y < height, signed.
TEST_F(FrameLoop, CursorIsSetOnlyInsideTheClientArea)
{
    struct {
        i32 x, y;
        bool set;
    } cases[] = {
        {0, 0, true},      {1279, 719, true},  {640, 360, true}, {1280, 0, false},
        {0, 720, false},   {1280, 720, false}, {-1, 0, false},   {0, -1, false},
        {-5000, -5000, false}, {1279, -1, false}, {-1, 719, false},
    };
    static i32 x, y;
    scripted_window.script = [](window_t* w, u32) {
        w->mouse_x = x;
        w->mouse_y = y;
    };
    for (auto& c : cases) {
        x = c.x;
        y = c.y;
        u32 before = scripted_window.cursor_count;
        ASSERT_TRUE(game_frame(&loop));
        EXPECT_EQ(scripted_window.cursor_count - before, c.set ? 1u : 0u) << c.x << ", " << c.y;
    }
}

// The window's `resized` flag, set by a change, makes the frame buffer again before that
// frame's frame start, in that frame and the next; then no more.
TEST_F(FrameLoop, ResizeRecreatesTheFrameBufferBeforeTheFrame)
{
    scripted_window.script = [](window_t* w, u32 pump) {
        if (pump == 1) {
            w->width = 800;
            w->height = 600;
            w->resized = 2;
        }
    };
    ASSERT_TRUE(game_frame(&loop));
    EXPECT_EQ(recorder_count(rk_resize_frame_buffer), 0u);
    for (u32 frame = 1; frame <= 3; frame++) {
        u32 from = recorder.call_count;
        ASSERT_TRUE(game_frame(&loop));
        u32 resize = first(rk_resize_frame_buffer, from);
        if (frame == 3) {
            EXPECT_EQ(resize, recorder_max_calls) << "frame " << frame;
            continue;
        }
        ASSERT_LT(resize, recorder_max_calls) << "frame " << frame;
        EXPECT_EQ(recorder.calls[resize].u[0], 0u);  // outside the frame
        EXPECT_EQ(recorder.calls[resize].i[0], 800);
        EXPECT_LT(resize, first(rk_platform_frame_start, from));
        EXPECT_EQ(count_since(rk_resize_frame_buffer, from), 1u);
        EXPECT_EQ(recorder.calls[first(rk_set_viewport, from)].f[3], 600.0f);
    }
    EXPECT_EQ(fixture.error, 0);
}

// Minimised: the client area is empty. No resize, no drawing, no Present; the pumps after the
// first empty frame wait for a message. The words keep their places and the game's time
// stands still. On restore: the frame buffer at the restored size, then drawing again.
TEST_F(FrameLoop, MinimisedWindowDrawsNothingAndWaitsThenDrawsAgainOnRestore)
{
    // Ten seconds pass at every pump: minimised for forty seconds.
    static u64 now;
    now = 1;
    game.counter = [] { return now; };
    game.frequency = [] { return (u64)1000; };
    scripted_window.script = [](window_t* w, u32 pump) {
        now += 10000;
        if (pump == 1) {  // minimised
            w->width = 0;
            w->height = 0;
            w->resized = 2;
        } else if (pump == 5) {  // restored
            w->width = 1280;
            w->height = 720;
            w->resized = 2;
        }
    };
    ASSERT_TRUE(game_frame(&loop));
    word_slots_t slots_before = game.word_slots;
    u32 from = recorder.call_count;
    for (u32 frame = 1; frame <= 4; frame++) EXPECT_FALSE(game_frame(&loop)) << "frame " << frame;
    EXPECT_EQ(recorder.call_count, from);  // not one render call
    EXPECT_EQ(scripted_window.pump_options[1], 0u);
    for (u32 pump = 2; pump <= 4; pump++) EXPECT_EQ(scripted_window.pump_options[pump], (u32)window_wait);
    EXPECT_EQ(memcmp(&slots_before, &game.word_slots, sizeof(slots_before)), 0);

    ASSERT_TRUE(game_frame(&loop));  // the restore arrives while the pump waits
    EXPECT_EQ(scripted_window.pump_options[5], (u32)window_wait);
    ASSERT_EQ(count_since(rk_resize_frame_buffer, from), 1u);
    EXPECT_EQ(recorder.calls[first(rk_resize_frame_buffer, from)].i[0], 1280);
    EXPECT_EQ(recorder.calls[first(rk_resize_frame_buffer, from)].i[1], 720);
    EXPECT_EQ(count_since(rk_present, from), 1u);
    // The first frame after the restore took a sixtieth of a second, not the forty seconds
    // spent minimised: the word lives on where it was.
    EXPECT_EQ(game.word_slots.position[0].x, slots_before.position[0].x);
    EXPECT_EQ(game.word_slots.position[0].y, slots_before.position[0].y);
    f32 lived = game.word_slots.life[0].life_time - slots_before.life[0].life_time;
    EXPECT_GT(lived, 0.0f);
    EXPECT_LT(lived, 0.02f);
    ASSERT_TRUE(game_frame(&loop));
    EXPECT_EQ(scripted_window.pump_options[6], 0u);  // drawing again: no more waiting
    EXPECT_EQ(fixture.error, 0);
}

// A close request while minimised ends the loop without drawing.
TEST_F(FrameLoop, CloseWhileMinimisedEndsTheLoop)
{
    scripted_window.script = [](window_t* w, u32 pump) {
        w->width = 0;
        w->height = 0;
        if (pump == 3) w->close_requested = 1;
    };
    u32 frames = 0;
    while (window->running && frames < 10) {
        EXPECT_FALSE(game_frame(&loop));
        frames++;
    }
    EXPECT_EQ(frames, 4u);
    EXPECT_EQ(recorder_count(rk_present), 0u);
}

// A render error set on the way (here a failing resize) stops that frame; the next frame,
// after waiting for a message, clears it, makes the frame buffer again and draws. A code left
// set by anything else is cleared the same way.
TEST_F(FrameLoop, RenderErrorDoesNotStopDrawingForGood)
{
    scripted_window.script = [](window_t* w, u32 pump) {
        if (pump == 0) w->resized = 2;
    };
    recorder_fail(rk_resize_frame_buffer, 1);
    EXPECT_FALSE(game_frame(&loop));
    EXPECT_NE(fixture.error, 0);
    EXPECT_EQ(recorder_log_count("IDXGISwapChain_ResizeBuffers failed"), 1u);
    EXPECT_EQ(recorder_count(rk_present), 0u);

    ASSERT_TRUE(game_frame(&loop));
    EXPECT_EQ(scripted_window.pump_options[1], (u32)window_wait);
    EXPECT_EQ(fixture.error, 0);
    EXPECT_EQ(recorder_count(rk_resize_frame_buffer), 2u);
    EXPECT_EQ(recorder_count(rk_present), 1u);

    fixture.error = 14;  // as a missing view would leave it
    u32 from = recorder.call_count;
    ASSERT_TRUE(game_frame(&loop));
    EXPECT_EQ(fixture.error, 0);
    EXPECT_EQ(count_since(rk_resize_frame_buffer, from), 1u);
    EXPECT_EQ(count_since(rk_draw_indexed, from), 1u);
    EXPECT_EQ(recorder_count(rk_resize_frame_buffer), 3u);
}

// The window moved to a display of another scale: before the frame measures or draws anything
// the default atlas is baked again at the scaled text size into a fresh atlas with a texture
// of its own, and the game's lengths follow. A bake whose texture fails keeps the old text.
TEST_F(FrameLoop, DisplayScaleChangeBakesTheTextAgainBeforeTheFrame)
{
    gl_font_atlas_t* before = gl_default_font_atlas;
    ASSERT_EQ(game.text_batch->atlas, before);
    ASSERT_EQ(before->fonts[0].pixel_height, 24.0f);
    struct Restore {
        gl_t* gl;
        // Later tests in this process share the default atlas: leave it at 24 pixels.
        ~Restore()
        {
            i32 error = 0;
            gl_default_font_atlas_rebake(gl, 24, &error);
        }
    } restore{&fixture.gl};

    u32 start = recorder.call_count;
    ASSERT_TRUE(game_frame(&loop));
    EXPECT_EQ(count_since(rk_texture_create, start), 0u);  // same scale: nothing baked

    scripted_window.script = [](window_t* w, u32 pump) {
        if (pump == 1) w->dpi = 144;
    };
    u32 from = recorder.call_count;
    ASSERT_TRUE(game_frame(&loop));
    EXPECT_EQ(game.scale, 1.5f);
    gl_font_atlas_t* after = game.text_batch->atlas;
    ASSERT_NE(after, before);
    EXPECT_EQ(after, gl_default_font_atlas);
    for (u32 f = 0; f < after->font_count; f++) EXPECT_EQ(after->fonts[f].pixel_height, 36.0f);
    // The old texture goes and one of the new bitmap's size takes its record, all before the
    // frame starts; the text batch reads that record.
    u32 release = first(rk_texture_release, from), create = first(rk_texture_create, from);
    ASSERT_LT(create, recorder_max_calls);
    EXPECT_LT(release, first(rk_platform_frame_start, from));
    EXPECT_LT(create, first(rk_platform_frame_start, from));
    EXPECT_EQ(recorder.calls[create].u[0], after->width);
    EXPECT_EQ(recorder.calls[create].u[1], after->height);
    EXPECT_EQ(recorder.calls[create].p[0], (const void*)after->bitmap.bytes);
    EXPECT_EQ(game.text_batch->texture, &gl_default_font_texture);
    EXPECT_EQ(gl_default_font_texture.width, after->width);
    EXPECT_EQ(fixture.error, 0);

    // The texture of the next bake fails: the 36-pixel atlas and its texture stay, and so do
    // the lengths (text and lengths keep one scale); the frame is drawn. A later frame tries
    // again, and then the text and the lengths follow the new scale.
    scripted_window.script = [](window_t* w, u32 pump) {
        if (pump == 2) w->dpi = 192;
    };
    recorder_fail(rk_texture_create, 1);
    ID3D11ShaderResourceView* view = gl_default_font_texture.view;
    ASSERT_TRUE(game_frame(&loop));
    EXPECT_EQ(game.scale, 1.5f);
    EXPECT_EQ(game.text_batch->atlas, after);
    EXPECT_EQ(gl_default_font_atlas, after);
    EXPECT_EQ(gl_default_font_texture.view, view);
    EXPECT_EQ(fixture.error, 0);
    u32 frames = 0;
    while (game.scale != 2.0f && frames < 4 * game_frame_bake_retry_frames) {
        ASSERT_TRUE(game_frame(&loop));
        ++frames;
    }
    EXPECT_EQ(game.scale, 2.0f) << "the bake was never tried again";
    EXPECT_GE(frames, game_frame_bake_retry_frames) << "the next try waits a while";
    for (u32 f = 0; f < gl_default_font_atlas->font_count; f++) EXPECT_EQ(gl_default_font_atlas->fonts[f].pixel_height, 48.0f);
    EXPECT_EQ(recorder_log_count("gl_texture_create ID3D11Device1_CreateTexture2D failed"), 1u);
    EXPECT_EQ(fixture.error, 0);
}

// The device is lost at a Present, or at a Map in the middle of submission. That frame shows
// nothing more and logs one line; the next frame releases everything, makes the device, the
// pipelines, both batches' buffers and the atlas texture (from the atlas bitmap in memory)
// again, makes the frame buffer and draws the same words and poem. The log keeps its one line.
TEST_F(FrameLoop, LostDeviceIsMadeAgainWithTheSameGame)
{
    const char* lost_line =
        "[WARNING] The graphics device was lost (DXGI_ERROR_DEVICE_REMOVED); the game makes it again.\n";
    for (u32 kind : {(u32)rk_present, (u32)rk_buffer_map}) {
        SCOPED_TRACE(kind == rk_present ? "at Present" : "at a Map");
        SetUp();
        poem_append(8);
        ASSERT_TRUE(game_frame(&loop));
        gl_command_t* commands = (gl_command_t*)game.text_batch->commands.bytes;
        std::string poem_before((const char*)commands[3].text.text.bytes, commands[3].text.text.used);

        recorder_clear_calls();
        recorder.device_removed = 1;
        recorder_fail(kind, 1);
        EXPECT_FALSE(game_frame(&loop));
        EXPECT_NE(fixture.gl.device_lost, 0u);
        EXPECT_STREQ(recorder_log(), lost_line);
        EXPECT_EQ(recorder_count(rk_present), kind == rk_present ? 1u : 0u) << "nothing shown after a loss";

        recorder_clear_calls();
        ASSERT_TRUE(game_frame(&loop));
        EXPECT_EQ(fixture.gl.device_lost, 0u);
        EXPECT_EQ(fixture.error, 0);
        u32 shutdown = first(rk_shutdown), initialize = first(rk_initialize);
        u32 texture = first(rk_texture_create), resize = first(rk_resize_frame_buffer);
        EXPECT_LT(shutdown, initialize);
        EXPECT_LT(initialize, texture);
        EXPECT_LT(texture, resize);
        EXPECT_LT(resize, first(rk_draw_indexed));
        EXPECT_EQ(recorder_count(rk_shader_compile_vertex), 2u) << "each batch's own pipeline";
        EXPECT_EQ(recorder_count(rk_shader_compile_pixel), 2u);
        EXPECT_EQ(recorder_count(rk_buffer_create), 5u) << "two batches' vertex and index buffers, "
                                                          "the text batch's constants when it draws";
        ASSERT_EQ(recorder_count(rk_texture_create), 1u);
        EXPECT_EQ(recorder.calls[texture].p[0], gl_default_font_atlas->bitmap.bytes);
        EXPECT_EQ(recorder_count(rk_present), 1u);
        EXPECT_NE(game.text_batch->vertex_buffer.buffer, nullptr);
        EXPECT_NE(gl_default_font_texture.view, nullptr);
        EXPECT_TRUE(fixture.gl.pipelines[1].valid);
        EXPECT_EQ(game.text_batch->command_count, 4u);
        EXPECT_EQ(std::string((const char*)commands[3].text.text.bytes, commands[3].text.text.used), poem_before);
        EXPECT_STREQ(recorder_log(), "") << "the loss was reported once";
        recorder.device_removed = 0;
    }
}

// While the device cannot be made again: no drawing, one try about every second of the game's
// clock (a sixtieth of a second per frame here), every pump in between waits up to the next
// try, and the log keeps the loss's one line. Then a try succeeds and the game draws again.
TEST_F(FrameLoop, LostDeviceIsTriedAgainEverySecondWithoutSpinning)
{
    ASSERT_TRUE(game_frame(&loop));
    recorder_clear_calls();
    recorder.device_removed = 1;
    recorder_fail(rk_present, 1);
    EXPECT_FALSE(game_frame(&loop));
    recorder.fail_all[rk_initialize] = 1;

    u32 from = recorder.call_count;
    u32 waits_before = scripted_window.wait_count;
    u32 frames = 5 * 60;
    for (u32 i = 0; i < frames; i++) EXPECT_FALSE(game_frame(&loop)) << i;
    u32 tries = recorder_count(rk_initialize);
    EXPECT_GE(tries, 5u);
    EXPECT_LE(tries, 6u);
    EXPECT_EQ(count_since(rk_draw_indexed, from), 0u);
    EXPECT_EQ(recorder_count(rk_present), 1u) << "only the one that found the loss";
    EXPECT_EQ(recorder_count(rk_buffer_create), 0u) << "a failed device makes nothing after it";
    EXPECT_EQ(scripted_window.wait_count - waits_before, frames - 1)
        << "every frame waits first, but for the first try, made at once";
    for (u32 i = waits_before; i < scripted_window.wait_count && i < scripted_window_max_calls; i++) {
        EXPECT_GT(scripted_window.wait_ms[i], 0u);
        EXPECT_LE(scripted_window.wait_ms[i], game_frame_recover_ms);
    }
    EXPECT_EQ(recorder_log_count("\n"), 1u) << recorder_log();
    EXPECT_EQ(recorder_log_count("The graphics device was lost"), 1u);

    recorder.fail_all[rk_initialize] = 0;
    u32 more = 0;
    while (!game_frame(&loop) && more < 70) more++;
    EXPECT_LE(more, 61u);
    EXPECT_EQ(fixture.gl.device_lost, 0u);
    EXPECT_EQ(recorder_count(rk_present), 2u);
    EXPECT_EQ(recorder_log_count("\n"), 1u) << recorder_log();
}

// A Map that fails on a device that is still there: the frame draws what it can and logs the
// failure once, with no false "not mapped" after it; while it repeats, later frames log
// nothing and each first waits up to a frame's time instead of spinning. A good frame ends
// the run: the next failure is logged again.
TEST_F(FrameLoop, RepeatedMapFailureIsLoggedOnceAndWaits)
{
    ASSERT_TRUE(game_frame(&loop));
    recorder_clear_calls();
    recorder.fail_all[rk_buffer_map] = 1;
    u32 waits_before = scripted_window.wait_count;
    for (u32 i = 0; i < 10; i++) EXPECT_FALSE(game_frame(&loop));
    EXPECT_EQ(recorder_log_count("\n"), 1u) << recorder_log();
    EXPECT_EQ(recorder_log_count("gl_buffer_map ID3D11DeviceContext1_Map failed"), 1u);
    EXPECT_EQ(scripted_window.wait_count - waits_before, 9u);
    EXPECT_EQ(scripted_window.wait_ms[scripted_window.wait_count - 1], game_frame_trouble_ms);
    EXPECT_EQ(fixture.gl.device_lost, 0u);

    recorder.fail_all[rk_buffer_map] = 0;
    EXPECT_TRUE(game_frame(&loop));
    recorder_fail(rk_buffer_map, 1);
    EXPECT_FALSE(game_frame(&loop));
    EXPECT_EQ(recorder_log_count("gl_buffer_map ID3D11DeviceContext1_Map failed"), 2u);
}
