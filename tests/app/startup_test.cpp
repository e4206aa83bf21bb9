// The game's start-up on the render layer's recorder: what a successful start leaves, and that
// a failing step (the renderer, or memory the system refuses) stops before any word is spawned
// with a line that says what failed.
#include "app/game.h"
#include "app/startup.h"
#include "game_fixture.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>

struct Startup : ::testing::Test {
    gl_fixture_t fixture;
    gl_t gl;

    void SetUp() override
    {
        ASSERT_TRUE(game_fixture_start(&fixture, 0));  // the fonts' atlas, and the recorder reset
        game = game_t{};
        gl = gl_t{};
        fixture.window.running = 1;
        fixture.error = 0;
    }
    bool no_word_spawned()
    {
        word_slots_t empty = {};
        return memcmp(&game.word_slots, &empty, sizeof(empty)) == 0;
    }
};

TEST_F(Startup, StartsTheGameInOrder)
{
    EXPECT_EQ(game_start(&fixture.window, &gl, &fixture.error, nullptr), nullptr);
    EXPECT_EQ(fixture.error, 0);
    const recorder_call_t* initialize = nullptr;
    ASSERT_EQ(recorder_find(rk_initialize, &initialize, 1), 1u);
    EXPECT_EQ(initialize->u[0], 4u);  // alpha blending alone
    EXPECT_EQ(gl.window, &fixture.window);
    EXPECT_EQ(gl.commands.reserved, game_command_arena_size);
    EXPECT_NE(gl.commands.bytes, nullptr);
    ASSERT_EQ(gl.batch_count, 2u);
    EXPECT_EQ(game.shape_batch, &gl.batches[0]);
    EXPECT_EQ(game.text_batch, &gl.batches[1]);
    EXPECT_EQ(game.poem.reserved, poem_arena_size);
    EXPECT_NE(game.poem.bytes, nullptr);
    EXPECT_EQ(game.intro, 1u);
    EXPECT_FALSE(no_word_spawned());
    // Spawn points are whole pixels from the area's corner cut to a whole number.
    for (u32 s = 0; s < word_slot_count; s++) {
        EXPECT_GE(game.word_slots.position[s].x, (f32)(i64)game.word_area[0]);
        EXPECT_LT(game.word_slots.position[s].x, game.word_area[2]);
    }
}

// Each failure: its line, and nothing spawned. The arenas are asked for more than the system
// will ever give.
TEST_F(Startup, AFailingStepStopsBeforeAnyWord)
{
    struct {
        const char* what;
        u64 command_arena_size, poem_arena_size;
        bool fail_initialize;
        const char* line;
    } cases[] = {
        {"device", 0, 0, true, "Direct3D 11 could not be set up: the swap chain for the window could not be created."},
        {"command arena", 1ull << 60, 0, false, "the memory for the frame's drawing commands could not be reserved."},
        {"poem arena", 0, 1ull << 60, false, "the memory for the poem could not be reserved."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.fail_initialize) recorder_fail(rk_initialize, 1);
        game_start_t options = {c.command_arena_size, c.poem_arena_size, nullptr};
        const char* failure = game_start(&fixture.window, &gl, &fixture.error, &options);
        ASSERT_NE(failure, nullptr);
        EXPECT_STREQ(failure, c.line);
        EXPECT_TRUE(no_word_spawned());
        EXPECT_EQ(game.intro, 0u);
    }
}

// What the player reads for each gl_initialize code: the step that failed.
TEST(StartupRenderFailure, NamesTheStepThatFailed)
{
    struct {
        i32 code;
        const char* names;
    } cases[] = {
        {1, "no window"},      {2, "no Direct3D 11.1 device"}, {3, "interfaces"}, {5, "interfaces"},
        {7, "interfaces"},     {8, "swap chain"},              {9, "blend"},      {10, "rasterizer"},
        {11, "depth-stencil"}, {12, "samplers"},               {99, "could not be set up"},
    };
    EXPECT_EQ(game_start_render_failure(0), nullptr);
    for (auto& c : cases) {
        const char* line = game_start_render_failure(c.code);
        ASSERT_NE(line, nullptr) << c.code;
        EXPECT_NE(std::string(line).find(c.names), std::string::npos) << c.code << ": " << line;
    }
}
