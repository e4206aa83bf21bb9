// The word field and the poem, driven with a seeded generator, a fed clock and a window record
// that the tests fill in themselves. Text commands go into a text batch built by hand over the
// real default atlas (the DejaVu stand-ins on the host).
#include "common/test_fonts.h"
#include "app/dictionary.h"
#include "app/game.h"
#include "gl/command.h"
#include "text/text.h"
#include "window/window.h"
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <string>

static u64 clock_now;
static const u64 clock_frequency = 1000000;
static u64 test_counter(void) { return clock_now; }
static u64 test_frequency(void) { return clock_frequency; }

static std::string view(data_t d) { return std::string((const char*)d.bytes, d.used); }

struct GameTest : ::testing::Test {
    static const u32 command_room = 64;
    window_t window;
    gl_batch_t batch;
    alignas(8) u8 command_memory[command_room * sizeof(gl_command_t)];
    u8 payload_memory[65536];
    u8 poem_memory[4096];
    gl_font_atlas_t* atlas;
    f32 lift;

    void SetUp() override
    {
        atlas = test_default_font_atlas();
        ASSERT_NE(atlas, nullptr);
        lift = (f32)(-atlas->fonts[0].descent) * atlas->fonts[0].scale;
        memset(&window, 0, sizeof(window));
        window.width = 1280;
        window.height = 720;
        window.mouse_x = -1;
        window.mouse_y = -1;
        memset(&batch, 0, sizeof(batch));
        batch.command_type = gl_command_type_text;
        batch.atlas = atlas;
        game = game_t{};
        game.window = &window;
        game.text_batch = &batch;
        game.poem = data_t{sizeof(poem_memory), 0, poem_memory};
        game.counter = test_counter;
        game.frequency = test_frequency;
        clock_now = 1000;
        random_seed(&game.random, 0x0123456789abcdefull, 0x55u);
        word_area_update();
    }

    // main's start-up: every slot spawned in order, then the introduction.
    void start()
    {
        for (u32 s = 0; s < word_slot_count; ++s) word_spawn(s);
        game.intro = 1;
    }

    // Every slot far outside the window, fully visible and long-lived, so that a test sees
    // only the slots it places.
    void park_all()
    {
        for (u32 s = 0; s < word_slot_count; ++s) place(s, 8, -10000.0f, -10000.0f);
    }
    void place(u32 s, u32 word, f32 x, f32 y)
    {
        word_slots_t* w = &game.word_slots;
        w->word[s] = word;
        w->position[s] = word_point_t{x, y};
        w->drift_from[s] = word_point_t{x, y};
        w->drift_to[s] = word_point_t{x, y};
        w->drift[s] = word_drift_t{0.0f, 2.75f};
        w->life[s] = word_life_t{2.0f, 100.0f};
    }

    // One frame of dt seconds (the first frame of a game takes 1/60 s whatever dt says).
    void frame(f64 dt, u8 left_button = 0)
    {
        clock_now += (u64)(dt * (f64)clock_frequency + 0.5);
        batch.commands = data_t{sizeof(command_memory), 0, command_memory};
        batch.command_count = 0;
        batch.payload = data_t{sizeof(payload_memory), 0, payload_memory};
        window.keys[window_key_mouse_left] = left_button;
        game_update();
    }
    void skip_first_frame()
    {
        game.previous_counter = clock_now;
    }

    const gl_command_t& command(u32 i) { return ((const gl_command_t*)command_memory)[i]; }
    std::string command_text(u32 i) { return view(command(i).text.text); }
    std::string poem() { return view(game.poem); }
    void mouse(f32 x, f32 y)
    {
        window.mouse_x = (i32)x;
        window.mouse_y = (i32)y;
    }
};

static const u8 click = 1 | 4;  // down, one transition

TEST_F(GameTest, WordAreaFollowsTheClientSize)
{
    EXPECT_FLOAT_EQ(game.word_area[0], 524.8f);
    EXPECT_FLOAT_EQ(game.word_area[1], 90.0f);
    EXPECT_FLOAT_EQ(game.word_area[2], 1164.8f);
    EXPECT_FLOAT_EQ(game.word_area[3], 630.0f);
    window.width = 1920;
    window.height = 1080;
    word_area_update();
    EXPECT_FLOAT_EQ(game.word_area[0], 787.2f);
    EXPECT_FLOAT_EQ(game.word_area[1], 135.0f);
    EXPECT_FLOAT_EQ(game.word_area[2], 1747.2f);
    EXPECT_FLOAT_EQ(game.word_area[3], 945.0f);
}

static f32 unit(u32 raw) { return (f32)(raw >> 8) * (1.0f / 16777216.0f); }
static f32 offset(u32 raw) { return ((unit(raw) * 0.5f + 0.5f) - 0.5f) * 2.0f * 20.0f; }

TEST_F(GameTest, SpawnDrawsWordPointAndTimersInOrder)
{
    park_all();
    random_t reference = game.random;
    word_spawn(7);

    u32 word = random_bounded(&reference, 152) + 8;
    f32 y = (f32)(90 + random_bounded(&reference, 540));   // 90 .. 630
    f32 x = (f32)(524 + random_bounded(&reference, 640));  // 524.8 .. 1164.8, truncated
    u32 o[6];
    for (u32& v : o) v = random_u32(&reference);

    const word_slots_t& w = game.word_slots;
    EXPECT_EQ(w.word[7], word);
    EXPECT_EQ(w.position[7].x, x);
    EXPECT_EQ(w.position[7].y, y);
    EXPECT_EQ(w.drift_from[7].x, x + offset(o[1]));
    EXPECT_EQ(w.drift_from[7].y, y + offset(o[0]));
    EXPECT_EQ(w.drift_to[7].x, x + offset(o[3]));
    EXPECT_EQ(w.drift_to[7].y, y + offset(o[2]));
    EXPECT_EQ(w.drift[7].drift_time, 0.0f);
    EXPECT_EQ(w.drift[7].drift_period, 2.5f + 0.5f * unit(o[4]));
    EXPECT_EQ(w.life[7].life_time, 0.0f);
    EXPECT_EQ(w.life[7].lifetime, 3.0f + 6.0f * unit(o[5]));
    // Nothing else was drawn.
    EXPECT_EQ(game.random.state, reference.state);
}

TEST_F(GameTest, SpawnKeepsFiftyPixelsFromOtherSpawnPoints)
{
    struct Case {
        f32 dx, dy;
        u32 candidates;  // the candidate that is taken
    } cases[] = {
        {30.0f, 40.0f, 1},   // squared distance exactly 2500: accepted
        {0.0f, -50.0f, 1},
        {30.0f, 39.0f, 2},   // 2421: drawn again
        {0.0f, 0.0f, 2},
    };
    for (const Case& c : cases) {
        park_all();
        random_t reference = game.random;
        random_bounded(&reference, 152);
        f32 cy = (f32)(90 + random_bounded(&reference, 540));
        f32 cx = (f32)(524 + random_bounded(&reference, 640));
        game.word_slots.position[20] = word_point_t{cx + c.dx, cy + c.dy};
        for (u32 k = 1; k < c.candidates; ++k) {
            cy = (f32)(90 + random_bounded(&reference, 540));
            cx = (f32)(524 + random_bounded(&reference, 640));
        }
        word_spawn(3);
        EXPECT_EQ(game.word_slots.position[3].x, cx) << c.dx << "," << c.dy;
        EXPECT_EQ(game.word_slots.position[3].y, cy) << c.dx << "," << c.dy;
    }
}

TEST_F(GameTest, SpawnMeasuresAgainstEverySlotButItsOwn)
{
    park_all();
    random_t reference = game.random;
    random_bounded(&reference, 152);
    f32 cy = (f32)(90 + random_bounded(&reference, 540));
    f32 cx = (f32)(524 + random_bounded(&reference, 640));
    // The slot's own old point does not push it away.
    game.word_slots.position[3] = word_point_t{cx, cy};
    word_spawn(3);
    EXPECT_EQ(game.word_slots.position[3].x, cx);
    EXPECT_EQ(game.word_slots.position[3].y, cy);
}

TEST_F(GameTest, CrowdedAreaTakesTheLastOfABoundedNumberOfCandidates)
{
    // 8 x 8 pixels: the area spans x 3..7 and y 1..7, all within 50 pixels of (5, 4).
    window.width = 8;
    window.height = 8;
    word_area_update();
    for (u32 s = 0; s < word_slot_count; ++s) game.word_slots.position[s] = word_point_t{5, 4};
    random_t reference = game.random;
    random_bounded(&reference, 152);
    f32 x = 0, y = 0;
    for (u32 k = 0; k < word_spawn_max_candidates; ++k) {
        y = (f32)(1 + random_bounded(&reference, 6));
        x = (f32)(3 + random_bounded(&reference, 4));
    }
    for (u32 k = 0; k < 6; ++k) random_u32(&reference);
    word_spawn(0);
    // No word fits into 8 x 8 pixels: the last candidate goes to the window's bottom-left
    // corner, where as much of the word as there is room for shows.
    EXPECT_GT(x, 0.0f);
    EXPECT_GT(y, 0.0f);
    EXPECT_EQ(game.word_slots.position[0].x, 0.0f);
    EXPECT_EQ(game.word_slots.position[0].y, 0.0f);
    EXPECT_EQ(game.random.state, reference.state);
}

// At every display scale the words, grown with it, stay whole inside the window over hundreds
// of spawns, drift included (the word area alone would let them run past the right edge).
TEST_F(GameTest, WordsStayInsideTheWindowAtEveryScale)
{
    struct Case {
        f32 scale;
        i32 width, height;
    } cases[] = {{1.0f, 1920, 1080}, {1.25f, 1920, 1080}, {1.5f, 1920, 1080}, {1.75f, 1920, 1080},
                 {2.0f, 1920, 1080}, {2.0f, 1280, 720}, {1.5f, 800, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        i32 error = 0;
        gl_font_atlas_t* scaled = gl_font_atlas_create_resized(atlas, (f32)game_lengths(c.scale).text_pixels, &error);
        ASSERT_NE(scaled, nullptr);
        batch.atlas = scaled;
        game.scale = c.scale;
        window.width = c.width;
        window.height = c.height;
        word_area_update();
        f32 drift = game_lengths(c.scale).drift;
        const gl_font_t* font = scaled->fonts;
        f32 scaled_lift = (f32)(-font->descent) * font->scale;
        for (u32 round = 0; round < 20; ++round) {
            for (u32 s = 0; s < word_slot_count; ++s) {
                word_spawn(s);
                // The slot's own word and the fixed word it may show.
                for (u32 word : {game.word_slots.word[s], s + 1 <= 14 ? s + 1 : game.word_slots.word[s]}) {
                    data_t text = {dic_lengths[word], dic_lengths[word], (u8*)dic_words[word]};
                    gl_text_bounds_t b = gl_text_measure(font, text, codepoint_invalid, 0.0f, 0.0f);
                    f32 x = game.word_slots.position[s].x, y = game.word_slots.position[s].y;
                    EXPECT_LE(x + drift + b.max_x, (f32)c.width) << dic_words[word];
                    EXPECT_LE(y + drift + scaled_lift + b.max_y, (f32)c.height) << dic_words[word];
                    EXPECT_GE(x + b.min_x, 0.0f) << dic_words[word];
                }
            }
        }
        batch.atlas = atlas;
        gl_font_atlas_release(scaled);
    }
}

TEST_F(GameTest, EmptyWordAreaLeavesTheSlotUntilTheWindowIsRestored)
{
    start();
    game.intro = 0;
    game.word_slots.life[20] = word_life_t{5.95f, 6.0f};
    for (i32 size : {0, 1}) {
        // A minimised window: zero width, or one pixel that truncates to an empty span.
        window.width = size;
        window.height = size;
        word_area_update();
        word_slots_t before = game.word_slots;
        random_t generator = game.random;
        word_spawn(20);
        EXPECT_EQ(memcmp(&before, &game.word_slots, sizeof(before)), 0);
        EXPECT_EQ(game.random.state, generator.state);
    }
    window.width = 0;
    window.height = 0;
    skip_first_frame();
    frame(1.0);  // expires slot 20, which cannot respawn yet
    EXPECT_FLOAT_EQ(game.word_slots.life[20].life_time, 6.05f);
    window.width = 1280;
    window.height = 720;
    frame(0.01);
    EXPECT_EQ(game.word_slots.life[20].life_time, 0.0f);
}

TEST_F(GameTest, FirstFrameTakesOneSixtiethWhateverTheCounterSays)
{
    start();
    clock_now = 987654321;
    frame(123.0);
    EXPECT_EQ(game.word_slots.life[0].life_time, 0.016666668f);
    EXPECT_EQ(game.counter_frequency, clock_frequency);
    EXPECT_EQ(game.previous_counter, clock_now);
    frame(0.05);
    EXPECT_FLOAT_EQ(game.word_slots.life[0].life_time, 0.066666668f);
}

TEST_F(GameTest, LongFrameRespawnsOnceAndRestartsTheLifeAtZero)
{
    park_all();
    game.word_slots.life[20] = word_life_t{5.95f, 6.0f};
    skip_first_frame();
    frame(10.0);
    EXPECT_EQ(game.word_slots.life[20].life_time, 0.0f);
    EXPECT_GE(game.word_slots.life[20].lifetime, 3.0f);
    EXPECT_LT(game.word_slots.life[20].lifetime, 9.0f);
    // Freshly spawned: drawn at alpha 0.
    EXPECT_EQ(command(20).text.color[3], 0.0f);
}

TEST_F(GameTest, LongFrameMovesTheFieldByTheBoundOnly)
{
    start();
    game.intro = 0;
    skip_first_frame();
    frame(0.016);
    word_slots_t before = game.word_slots;
    f32 drawn_x[word_slot_count], drawn_y[word_slot_count];
    for (u32 s = 0; s < word_slot_count; ++s) {
        drawn_x[s] = command(s).text.x;
        drawn_y[s] = command(s).text.y;
    }
    frame(60.0);
    frame(0.0);  // draws where the long frame's time left each word
    u32 respawned = 0;
    for (u32 s = 0; s < word_slot_count; ++s) {
        const word_life_t& was = before.life[s];
        if (was.lifetime - was.life_time <= game_max_frame_time) {
            ++respawned;
            continue;
        }
        EXPECT_FLOAT_EQ(game.word_slots.life[s].life_time, was.life_time + game_max_frame_time) << s;
        // A word drifts 20 pixels at most per 2.5-second segment, so it moves by less than one.
        EXPECT_NEAR(command(s).text.x, drawn_x[s], 1.0f) << s;
        EXPECT_NEAR(command(s).text.y, drawn_y[s], 1.0f) << s;
    }
    EXPECT_LT(respawned, 4u);  // only those whose life was nearly over: the field stays

    // Across a segment's end the drift keeps its remainder and never runs far past the target.
    park_all();
    place(20, 37, 100.0f, 100.0f);
    game.word_slots.drift_to[20] = word_point_t{110.0f, 105.0f};
    game.word_slots.drift[20] = word_drift_t{2.45f, 2.5f};
    frame(60.0);
    EXPECT_FLOAT_EQ(game.word_slots.drift[20].drift_time, 2.45f + game_max_frame_time - 2.5f);
    EXPECT_EQ(game.word_slots.drift_from[20].x, 110.0f);
    EXPECT_EQ(game.word_slots.drift_from[20].y, 105.0f);
}

// A segment's end draws the next target around the spawn point, not around where the word is:
// the first number drawn moves it on y, the second on x.
TEST_F(GameTest, NewDriftTargetLiesAroundTheSpawnPointFirstDrawOnY)
{
    park_all();
    place(20, 37, 300.0f, 200.0f);
    game.word_slots.drift_from[20] = word_point_t{285.0f, 190.0f};
    game.word_slots.drift_to[20] = word_point_t{318.0f, 213.0f};
    game.word_slots.drift[20] = word_drift_t{2.4f, 2.5f};
    skip_first_frame();
    random_t reference = game.random;
    frame(0.25);
    u32 o0 = random_u32(&reference);
    u32 o1 = random_u32(&reference);
    ASSERT_NE(offset(o0), offset(o1));
    EXPECT_EQ(game.word_slots.drift_from[20].x, 318.0f);
    EXPECT_EQ(game.word_slots.drift_from[20].y, 213.0f);
    EXPECT_EQ(game.word_slots.drift_to[20].x, 300.0f + offset(o1));
    EXPECT_EQ(game.word_slots.drift_to[20].y, 200.0f + offset(o0));
    EXPECT_EQ(game.random.state, reference.state);  // two numbers, no more
}

TEST_F(GameTest, OverlappingBoxesBothAppendInSlotOrder)
{
    park_all();
    place(27, 42, 500.0f, 300.0f);  // "rain"
    place(15, 37, 505.0f, 302.0f);  // "sky"
    mouse(512.0f, 310.0f);
    skip_first_frame();
    frame(0.016, click);
    EXPECT_EQ(poem(), "sky rain ");
    // Both hovered: magenta.
    EXPECT_EQ(command(15).text.color[1], 0.0f);
    EXPECT_EQ(command(27).text.color[1], 0.0f);
    EXPECT_EQ(command(14).text.color[1], 1.0f);
}

TEST_F(GameTest, APressInThisFrameIsOneClickEvenWhenReleasedInIt)
{
    struct Case {
        u8 state;
        bool clicks;
    } cases[] = {
        {1 | 4, true},    // pressed
        {1 | 12, true},   // pressed, released and pressed again
        {1 | 2 | 4, true},
        {8, true},        // pressed and released within the frame: a tap
        {12, true},       // released, pressed and released again
        {1, false},       // held from an earlier frame
        {1 | 2, false},   // held, repeat bit, no transition
        {4, false},       // released
        {0, false},
    };
    park_all();
    place(20, 8, 600.0f, 300.0f);  // "i"
    mouse(605.0f, 305.0f);
    skip_first_frame();
    for (const Case& c : cases) {
        game.poem.used = 0;
        frame(0.016, c.state);
        EXPECT_EQ(poem(), c.clicks ? "i " : "") << "key byte " << (u32)c.state;
    }
}

TEST_F(GameTest, HitBoxIsTheTextWithTenPixelsAroundAndAtLeastFortyWide)
{
    const gl_font_t* font = &atlas->fonts[0];
    park_all();
    skip_first_frame();
    struct Case {
        u32 word;
        f32 half_width;  // of the hit box
    };
    f32 narrow = gl_text_measure(font, data_from_cstr("i"), codepoint_invalid, 0, 0).max_x;
    f32 wide = gl_text_measure(font, data_from_cstr("procrastinate"), codepoint_invalid, 0, 0).max_x;
    ASSERT_LT(narrow + 20.0f, 40.0f);  // one monospace character: widened
    ASSERT_GT(wide + 20.0f, 40.0f);
    Case cases[] = {{8, 20.0f}, {125, wide / 2.0f + 10.0f}};
    f32 widths[] = {narrow, wide};
    for (u32 k = 0; k < 2; ++k) {
        const Case& c = cases[k];
        // Centre the text on x = 600.5; the box is half-open: left <= x < right.
        place(20, c.word, 600.5f - widths[k] / 2.0f, 300.0f);
        f32 left = ceilf(600.5f - c.half_width);
        f32 right = ceilf(600.5f + c.half_width);
        struct Probe {
            f32 x;
            bool hovered;
        } probes[] = {{left, true}, {left - 1.0f, false}, {right - 1.0f, true}, {right, false}};
        for (const Probe& p : probes) {
            mouse(p.x, 305.0f);
            frame(0.016);
            EXPECT_EQ(command(20).text.color[1], p.hovered ? 0.0f : 1.0f)
                << "word " << c.word << " mouse x " << window.mouse_x;
        }
    }
    // Vertically the box is the line with ten pixels above and below, without a minimum.
    place(20, 8, 600.0f, 300.0f);
    f32 line = (f32)(font->ascent - font->descent) * font->scale;
    struct Probe {
        f32 y;
        bool hovered;
    } probes[] = {{290.0f, true}, {289.0f, false}, {300.0f + line + 9.0f, true},
                  {300.0f + line + 11.0f, false}};
    for (const Probe& p : probes) {
        mouse(610.0f, p.y);
        frame(0.016);
        EXPECT_EQ(command(20).text.color[1], p.hovered ? 0.0f : 1.0f) << "mouse y " << p.y;
    }
}

TEST_F(GameTest, ClickingQuenTwiceSetsItsFlagOnceAndAppendsTwice)
{
    start();
    place(0, 1, 600.0f, 300.0f);
    place(1, 2, 600.0f, 500.0f);
    place(2, 3, 900.0f, 300.0f);
    mouse(610.0f, 305.0f);
    frame(0.016, click);
    frame(0.016, 1);  // still held: no second click
    frame(0.016, click);
    EXPECT_EQ(poem(), "quen quen ");
    EXPECT_EQ(game.intro_clicked[0], 1u);
    EXPECT_EQ(game.intro_clicked[1], 0u);
    EXPECT_EQ(game.intro_clicked[2], 0u);
    EXPECT_EQ(game.intro, 1u);
    EXPECT_EQ(batch.command_count, 4u);  // still only the three title words and the poem
}

TEST_F(GameTest, IntroductionOffersTitleWordsThenFullStopThenTheField)
{
    start();
    place(0, 1, 600.0f, 300.0f);
    place(1, 2, 600.0f, 500.0f);
    place(2, 3, 900.0f, 300.0f);
    place(3, 99, 900.0f, 500.0f);
    word_slots_t frozen = game.word_slots;

    // Title words: slots 0..2 with words 1..3; slot 3 and above untouched.
    frame(0.5);
    ASSERT_EQ(batch.command_count, 4u);
    EXPECT_EQ(command_text(0), "quen");
    EXPECT_EQ(command_text(1), "mi");
    EXPECT_EQ(command_text(2), "ra");
    EXPECT_EQ(command_text(3), "");  // the empty poem
    EXPECT_EQ(game.word_slots.word[3], 4u);  // written every update, drawn only later
    for (u32 s = 3; s < word_slot_count; ++s) {
        EXPECT_EQ(game.word_slots.life[s].life_time, frozen.life[s].life_time) << s;
    }

    mouse(610.0f, 505.0f);
    frame(0.1, click);  // "mi"
    mouse(910.0f, 305.0f);
    frame(0.1, click);  // "ra"
    EXPECT_EQ(batch.command_count, 4u);
    mouse(610.0f, 305.0f);
    frame(0.1, click);  // "quen": all three clicked, the full stop comes in the next update
    EXPECT_EQ(batch.command_count, 4u);

    mouse(0.0f, 0.0f);
    frame(0.1);
    ASSERT_EQ(batch.command_count, 5u);
    EXPECT_EQ(command_text(3), ".");
    for (u32 s = 4; s < word_slot_count; ++s) {
        EXPECT_EQ(game.word_slots.life[s].life_time, frozen.life[s].life_time) << s;
    }

    mouse(910.0f, 505.0f);
    frame(0.1, click);  // "." ends the introduction; this frame still draws four words
    EXPECT_EQ(game.intro, 0u);
    EXPECT_EQ(batch.command_count, 5u);
    EXPECT_EQ(poem(), "mi ra quen .\n");

    mouse(0.0f, 0.0f);
    frame(0.1);
    ASSERT_EQ(batch.command_count, 33u);
    const char* fixed[] = {".", ",", ";", ":", "i", "you", "he", "she", "we", "they", "it"};
    for (u32 s = 3; s <= 13; ++s) EXPECT_EQ(command_text(s), fixed[s - 3]) << s;
    // The frozen slots continue from their start-up state.
    EXPECT_FLOAT_EQ(game.word_slots.life[20].life_time, frozen.life[20].life_time + 0.1f);
    EXPECT_EQ(command_text(32), "mi ra quen .\n");
}

TEST_F(GameTest, FixedSlotShowsItsRandomWordAtAlphaZeroInItsRespawnFrame)
{
    park_all();
    game.word_slots.life[5] = word_life_t{5.95f, 6.0f};
    skip_first_frame();
    frame(0.1);
    u32 drawn = game.word_slots.word[5];
    EXPECT_GE(drawn, 8u);
    EXPECT_LE(drawn, 159u);
    EXPECT_EQ(command_text(5), std::string(dic_words[drawn], dic_lengths[drawn]));
    EXPECT_EQ(command(5).text.color[3], 0.0f);
    frame(0.1);
    EXPECT_EQ(game.word_slots.word[5], 6u);
    EXPECT_EQ(command_text(5), ";");
    EXPECT_FLOAT_EQ(command(5).text.color[3], 0.1f);
}

TEST_F(GameTest, AlphaFadesInAndOutOverOneSecond)
{
    park_all();
    skip_first_frame();
    struct Case {
        f32 life_time_before;  // plus the frame's 0.1 s
        f32 alpha;
    } cases[] = {{0.0f, 0.1f}, {0.5f, 0.6f}, {0.9f, 1.0f}, {3.0f, 1.0f}, {4.9f, 1.0f},
                 {5.0f, 0.9f}, {5.5f, 0.4f}};
    for (const Case& c : cases) {
        game.word_slots.life[20] = word_life_t{c.life_time_before, 6.0f};
        frame(0.1);
        EXPECT_NEAR(command(20).text.color[3], c.alpha, 1e-5) << c.life_time_before;
    }
}

TEST_F(GameTest, PoemSeparatorEndsALineAfterPunctuationOnly)
{
    struct Case {
        u32 index;
        const char* appended;
    } cases[] = {{4, ".\n"}, {5, ",\n"}, {6, ";\n"}, {7, ":\n"}, {8, "i "},
                 {148, "0 "}, {127, "don't "}, {108, "pertrichor "}, {1, "quen "}};
    for (const Case& c : cases) {
        game.poem.used = 0;
        poem_append(c.index);
        EXPECT_EQ(poem(), c.appended) << c.index;
    }
}

TEST_F(GameTest, FullPoemArenaKeepsWhateverFitsWhole)
{
    u8 memory[20];
    // One byte left: "you" is dropped, its separator fills the arena, and then nothing fits.
    game.poem = data_t{sizeof(memory), sizeof(memory) - 1, memory};
    poem_append(9);
    EXPECT_EQ(game.poem.used, 20u);
    EXPECT_EQ(memory[19], ' ');
    poem_append(4);
    poem_append(8);
    EXPECT_EQ(game.poem.used, 20u);

    // Room for the word but not its separator.
    game.poem = data_t{sizeof(memory), 17, memory};
    poem_append(9);
    EXPECT_EQ(game.poem.used, 20u);
    EXPECT_EQ(std::string((char*)memory + 17, 3), "you");
}

TEST_F(GameTest, PoemIsDrawnWhiteFromTheTopLeftEveryFrame)
{
    park_all();
    skip_first_frame();
    frame(0.016);
    const gl_command_t& empty = command(32);
    EXPECT_EQ(batch.command_count, 33u);
    EXPECT_EQ(empty.type, (u32)gl_command_type_text);
    EXPECT_EQ(empty.text.text.used, 0u);
    EXPECT_EQ(empty.text.x, 10.0f);
    EXPECT_EQ(empty.text.y, 720.0f - 30.0f + lift);
    EXPECT_EQ(empty.text.font_index, 0u);
    for (f32 c : empty.text.color) EXPECT_EQ(c, 1.0f);

    poem_append(1);
    poem_append(4);
    window.height = 1080;
    frame(0.016);
    EXPECT_EQ(command_text(32), "quen .\n");
    EXPECT_EQ(command(32).text.y, 1080.0f - 30.0f + lift);
    // The batch holds its own copy of the poem.
    EXPECT_NE((const void*)command(32).text.text.bytes, (const void*)game.poem.bytes);
}

TEST_F(GameTest, WordsAreRecordedAtTheirDriftPointLiftedByTheDescender)
{
    park_all();
    place(20, 37, 700.0f, 400.0f);
    game.word_slots.drift_to[20] = word_point_t{710.0f, 420.0f};
    game.word_slots.drift[20] = word_drift_t{1.0f, 2.0f};
    skip_first_frame();
    frame(0.1);
    const gl_command_t& c = command(20);
    EXPECT_EQ(command_text(20), "sky");
    EXPECT_FLOAT_EQ(c.text.x, 705.0f);
    EXPECT_FLOAT_EQ(c.text.y, 410.0f + lift);
    EXPECT_EQ(c.text.font_index, 0u);
    EXPECT_GT(lift, 0.0f);
}

// Every length the game states in pixels keeps its physical size on a scaled display; scale 1
// gives exactly the 96-DPI numbers, and a game record not started (scale 0) counts as 1.
TEST(GameLengths, EveryStatedLengthIsMultipliedByTheScale)
{
    struct Case {
        f32 scale;
        game_lengths_t want;
    } cases[] = {
        {1.0f, {50.0f, 10.0f, 40.0f, 20.0f, 10.0f, 30.0f, 24}},
        {0.0f, {50.0f, 10.0f, 40.0f, 20.0f, 10.0f, 30.0f, 24}},
        {1.25f, {62.5f, 12.5f, 50.0f, 25.0f, 12.5f, 37.5f, 30}},
        {1.5f, {75.0f, 15.0f, 60.0f, 30.0f, 15.0f, 45.0f, 36}},
        {2.0f, {100.0f, 20.0f, 80.0f, 40.0f, 20.0f, 60.0f, 48}},
        {1.75f, {87.5f, 17.5f, 70.0f, 35.0f, 17.5f, 52.5f, 42}},
        {1.1458334f, {57.29167f, 11.458334f, 45.833336f, 22.916668f, 11.458334f, 34.375f, 28}},  // 110 DPI: 27.5 rounds up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        game_lengths_t got = game_lengths(c.scale);
        EXPECT_FLOAT_EQ(got.spawn_spacing, c.want.spawn_spacing);
        EXPECT_FLOAT_EQ(got.hit_margin, c.want.hit_margin);
        EXPECT_FLOAT_EQ(got.min_hit_width, c.want.min_hit_width);
        EXPECT_FLOAT_EQ(got.drift, c.want.drift);
        EXPECT_FLOAT_EQ(got.poem_left, c.want.poem_left);
        EXPECT_FLOAT_EQ(got.poem_top, c.want.poem_top);
        EXPECT_EQ(got.text_pixels, c.want.text_pixels);
    }
}

// At a scale the hit box's margin and minimum width, the spawn spacing, the drift and the
// poem's place all grow with it (the text's own size comes from the atlas, baked elsewhere).
TEST_F(GameTest, ScaledGameUsesTheScaledLengths)
{
    const gl_font_t* font = &atlas->fonts[0];
    f32 narrow = gl_text_measure(font, data_from_cstr("i"), codepoint_invalid, 0, 0).max_x;
    for (f32 scale : {1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        game.scale = scale;
        game_lengths_t lengths = game_lengths(scale);
        park_all();
        skip_first_frame();
        // A one-character word gets the scaled minimum width, centred on the text; vertically
        // the scaled margin.
        place(20, 8, 600.5f - narrow / 2.0f, 300.0f);
        f32 half = lengths.min_hit_width / 2.0f;
        struct Probe {
            f32 x, y;
            bool hovered;
        } probes[] = {{ceilf(600.5f - half), 305.0f, true}, {ceilf(600.5f - half) - 1.0f, 305.0f, false},
                      {ceilf(600.5f + half) - 1.0f, 305.0f, true}, {ceilf(600.5f + half), 305.0f, false},
                      {600.0f, 300.0f - lengths.hit_margin, true}, {600.0f, 299.0f - lengths.hit_margin, false}};
        for (const Probe& p : probes) {
            mouse(p.x, p.y);
            frame(0.016);
            EXPECT_EQ(command(20).text.color[1], p.hovered ? 0.0f : 1.0f) << p.x << ", " << p.y;
        }
        EXPECT_EQ(command(32).text.x, lengths.poem_left);
        EXPECT_EQ(command(32).text.y, 720.0f - lengths.poem_top + lift);

        // Spawning the whole field: every spawn point at least the scaled spacing from the
        // others, every drift target within the scaled drift of its spawn point.
        window.width = 1920;
        window.height = 1080;
        word_area_update();
        for (u32 s = 0; s < word_slot_count; ++s) place(s, 8, -10000.0f * (f32)(s + 1), 0.0f);
        for (u32 s = 0; s < word_slot_count; ++s) word_spawn(s);
        const word_slots_t& w = game.word_slots;
        f32 widest_drift = 0.0f;
        for (u32 s = 0; s < word_slot_count; ++s) {
            for (u32 t = s + 1; t < word_slot_count; ++t) {
                f32 dx = w.position[s].x - w.position[t].x, dy = w.position[s].y - w.position[t].y;
                EXPECT_GE(dx * dx + dy * dy, lengths.spawn_spacing * lengths.spawn_spacing) << s << ", " << t;
            }
            for (word_point_t p : {w.drift_from[s], w.drift_to[s]}) {
                f32 dx = p.x - w.position[s].x, dy = p.y - w.position[s].y;
                EXPECT_TRUE(dx >= 0.0f && dx < lengths.drift && dy >= 0.0f && dy < lengths.drift) << s;
                widest_drift = fmaxf(widest_drift, fmaxf(dx, dy));
            }
        }
        EXPECT_GT(widest_drift, 20.0f);  // 64 targets: some lie beyond the unscaled drift
        window.width = 1280;
        window.height = 720;
        word_area_update();
    }
}

// A frame that comes 4 s late (the process was stopped, the window dragged): a press made while
// the last frame was on screen writes the word the player saw there, whatever the late frame's
// time does to it.
TEST_F(GameTest, PressInALateFrameGoesToTheWordDrawnInTheLastOne)
{
    struct Case {
        const char* name;
        word_life_t life;
        word_drift_t drift;
    } cases[] = {
        {"about to respawn", {5.95f, 6.0f}, {1.0f, 2.5f}},
        {"in mid-drift, its segment ending", {3.0f, 6.5f}, {2.45f, 2.5f}},
        {"fading out", {5.5f, 6.0f}, {0.3f, 2.8f}},
    };
    for (const Case& c : cases) {
        park_all();
        place(20, 42, 700.0f, 400.0f);  // "rain"
        game.word_slots.drift_to[20] = word_point_t{719.0f, 419.0f};
        game.word_slots.life[20] = c.life;
        game.word_slots.drift[20] = c.drift;
        game.poem.used = 0;
        skip_first_frame();
        frame(0.016);
        ASSERT_EQ(command_text(20), "rain") << c.name;
        const gl_command_t& seen = command(20);
        mouse(seen.text.x + 5.0f, seen.text.y - lift + 5.0f);
        frame(4.0, click);
        EXPECT_EQ(poem(), "rain ") << c.name;
        if (game.word_slots.life[20].life_time > 0.0f) {
            // Not respawned: drawn where it was, give or take the bounded frame's drift.
            EXPECT_EQ(command_text(20), "rain") << c.name;
            EXPECT_NEAR(command(20).text.x, seen.text.x, 1.0f) << c.name;
            EXPECT_NEAR(command(20).text.y, seen.text.y, 1.0f) << c.name;
        }
    }
    // A press over a place the last frame left empty writes nothing, even where this frame's
    // word now lies.
    park_all();
    skip_first_frame();
    frame(0.016);
    game.poem.used = 0;
    place(20, 42, 700.0f, 400.0f);
    mouse(705.0f, 405.0f);
    frame(4.0, click);
    EXPECT_EQ(poem(), "");
}

// A double click: press, release, the second press (WM_LBUTTONDBLCLK, which the pump does not
// record) and release, split over one to four frames in every way. The word is written once.
TEST_F(GameTest, DoubleClickWritesItsWordOnceInEverySplitOverFrames)
{
    // The button's state per message; 2 is the double-click press, which leaves the byte alone.
    const u32 messages[4] = {1, 0, 2, 0};
    park_all();
    place(20, 42, 700.0f, 400.0f);  // "rain"
    mouse(705.0f, 405.0f);
    skip_first_frame();
    frame(0.016);
    // Bit k of `cuts` set: a frame ends after message k.
    for (u32 cuts = 0; cuts < 8; ++cuts) {
        game.poem.used = 0;
        u8 byte = 0;
        std::string split;
        for (u32 m = 0; m < 4; ++m) {
            if (messages[m] != 2) byte = window_key_byte_button(byte, messages[m]);
            split += "PRDR"[m];
            if (m == 3 || (cuts >> m) & 1) {
                frame(0.016, byte);
                byte = window_key_byte_frame_start(byte);
                split += '|';
            }
        }
        frame(0.016, byte);  // a frame with no messages after them
        EXPECT_EQ(poem(), "rain ") << split;
    }
}

// The frame's mouse events say where each press happened. After a stall the pointer has often
// moved on by the time the frame runs (a tap, then the hand moving away): the press still goes
// to the word it was made on, and every tap of the stall counts.
TEST_F(GameTest, EachPressCountsWhereItHappenedNotWhereThePointerWentAfter)
{
    struct Press {
        u8 down;
        f32 x, y;
    };
    struct Case {
        const char* name;
        Press events[4];
        u32 event_count;
        u8 byte;
        const char* poem;
    } cases[] = {
        {"a tap on rain, the pointer then away", {{1, 705, 405}, {0, 705, 405}}, 2, 8, "rain "},
        {"taps on rain and then sky", {{1, 705, 405}, {0, 705, 405}, {1, 905, 405}, {0, 905, 405}}, 4, 8,
         "rain sky "},
        {"a press on sky still held", {{1, 905, 405}}, 1, 1 | 4, "sky "},
        {"a release only", {{0, 705, 405}}, 1, 4, ""},
        {"no events: the pointer's place", {}, 0, 8, ""},
    };
    for (const Case& c : cases) {
        park_all();
        place(20, 42, 700.0f, 400.0f);  // "rain"
        place(21, 37, 900.0f, 400.0f);  // "sky"
        mouse(100.0f, 100.0f);          // where the pointer is when the frame runs
        game.poem.used = 0;
        skip_first_frame();
        frame(0.016);
        window.event_count = c.event_count;
        for (u32 i = 0; i < c.event_count; ++i) {
            window.events[i] = window_event_t{};
            window.events[i].kind = window_event_mouse;
            window.events[i].key = window_key_mouse_left;
            window.events[i].key_state = c.events[i].down;
            window.events[i].mouse_x = (i32)c.events[i].x;
            window.events[i].mouse_y = (i32)c.events[i].y;
        }
        frame(4.0, c.byte);
        window.event_count = 0;
        EXPECT_EQ(poem(), c.poem) << c.name;
    }
}
