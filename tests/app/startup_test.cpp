// The game's start-up on the render layer's recorder: what a successful start leaves, and that
// a failing step (the renderer, or memory the system refuses) stops before any word is spawned
// with a line that says what failed.
#include "app/game.h"
#include "app/startup.h"
#include "base/file.h"
#include "base/log.h"
#include "base/os.h"
#include "common/test_fonts.h"
#include "game_fixture.h"
#include <stdio.h>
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

static u32 font_check_lines;
static void count_font_check_line(const u8*, u64) { font_check_lines++; }

// The player's line when the fonts fail: every font file that cannot be used is named with its
// reason, in the order the font code reads them, and no function name appears.
TEST(StartupFontFailure, NamesEveryUnusableFontWithItsReason)
{
    const char* missing_a = "no such folder/consola.ttf";
    const char* missing_b = "no such folder/Verdana.ttf";
    const char* broken = "startup_test_broken.ttf";
    const char* empty = "startup_test_empty.ttf";
    FILE* f = fopen(broken, "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 40; i++) fputs("This is not a TrueType font.\n", f);
    fclose(f);
    f = fopen(empty, "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The system's own words for a file that is not there.
    i32 read_error = 0;
    file_read_all(data_t{0, strlen(missing_a), (u8*)missing_a}, 0, &read_error);
    ASSERT_NE(read_error, 0);
    u8 reason[256];
    std::string not_found((const char*)reason, os_error_text(file_system_error, reason, sizeof(reason)));
    ASSERT_FALSE(not_found.empty());

    auto view = [](const char* s) { return data_t{0, strlen(s), (u8*)s}; };
    const std::string read_a = std::string("the font file ") + missing_a + " could not be read (" + not_found + ")";
    const std::string read_b = std::string("the font file ") + missing_b + " could not be read (" + not_found + ")";
    struct {
        const char* what;
        const char* files[2];
        i32 code;
        std::string line;
    } cases[] = {
        {"both missing", {missing_a, missing_b}, 32, read_a + "; " + read_b + "."},
        {"the second missing", {TEST_MONO_PATH, missing_b}, 32, read_b + "."},
        {"one missing, one no font", {missing_a, broken}, 32,
         read_a + "; the font file " + broken + " is not a TrueType font the game can use."},
        {"an empty file", {empty, TEST_SANS_PATH}, 33,
         std::string("the font file ") + empty + " is not a TrueType font the game can use."},
        {"both usable, the atlas's memory failed", {TEST_MONO_PATH, TEST_SANS_PATH}, 38,
         "the fonts could not be loaded: not enough memory for their glyphs."},
        {"both usable, another failure", {TEST_MONO_PATH, TEST_SANS_PATH}, 40, "the fonts could not be loaded."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        data_t files[2] = {view(c.files[0]), view(c.files[1])};
        font_check_lines = 0;
        log_set_echo(count_font_check_line);
        std::string line = game_start_font_failure(files, 2, c.code);
        log_set_echo(nullptr);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(line.find("gl_"), std::string::npos);
        EXPECT_EQ(font_check_lines, 0u) << "the check's own lines are held back";
    }
    remove(broken);
    remove(empty);
}
