// The keyboard's highlight: direction and reading order over sets of word boxes, and whole
// frames of the game played with keys (Enter adds the highlighted word, the highlighted word is
// held, the mouse hides the highlight and the next key brings it back).
#include "common/test_fonts.h"
#include "app/dictionary.h"
#include "app/game.h"
#include "app/word_keys.h"
#include "gl/command.h"
#include "window/window.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

// Boxes 40 x 20 centred on the given points.
static word_drawn_t boxes(std::vector<std::pair<f32, f32>> centres)
{
    word_drawn_t d = {};
    for (auto& c : centres) {
        u32 i = d.count++;
        d.left[i] = c.first - 20.0f;
        d.right[i] = c.first + 20.0f;
        d.bottom[i] = c.second - 10.0f;
        d.top[i] = c.second + 10.0f;
        d.word[i] = 8 + i;
    }
    d.width = 1280;
    d.height = 720;
    return d;
}

TEST(WordKeysNearest, PicksTheNearestWordOnThatSideWithItsOffsetCountedTwice)
{
    // A cross around slot 0 at (500, 300), and words off the lines.
    // Centres; the score is the distance along the direction plus twice the distance across.
    word_drawn_t d = boxes({{500, 300},    // 0
                            {600, 300},    // 1
                            {540, 340},    // 2
                            {400, 305},    // 3
                            {300, 300},    // 4
                            {505, 400},    // 5
                            {500, 180},    // 6
                            {560, 210}});  // 7
    struct {
        u32 from;
        word_keys_action_t action;
        u32 expected;
        const char* why;
    } cases[] = {
        {0, word_keys_right, 1, "1 in line (100) beats 2 nearer but off the line (40 + 2 * 40)"},
        {0, word_keys_left, 3, "3 (100 + 2 * 5) beats 4 farther in line (200)"},
        {0, word_keys_up, 5, "5 (100 + 2 * 5) beats 2 (40 + 2 * 40)"},
        {0, word_keys_down, 6, "6 (120) beats 7 (90 + 2 * 60)"},
        {1, word_keys_right, 1, "nothing further right: it stays"},
        {1, word_keys_left, 0, "0 (100) beats 2 (60 + 2 * 40)"},
        {4, word_keys_left, 4, "nothing further left"},
        {5, word_keys_up, 5, "nothing higher"},
        {6, word_keys_down, 6, "nothing lower"},
        {6, word_keys_right, 7, "7 (60 + 2 * 30)"},
        {7, word_keys_up, 1, "1 and 2 tie at 170: the lower slot"},
        {3, word_keys_right, 0, "0 (100 + 2 * 5)"},
        {2, word_keys_down, 0, "0 (40 + 2 * 40) beats 1 (40 + 2 * 60) and 7 (130 + 2 * 20)"},
    };
    for (auto& c : cases)
        EXPECT_EQ(word_keys_nearest(&d, c.from, c.action), c.expected) << "from " << c.from << ": " << c.why;
}

TEST(WordKeysNearest, ATieGoesToTheLowerSlotAndAnEmptySideKeepsTheWord)
{
    word_drawn_t d = boxes({{500, 300}, {600, 320}, {600, 280}});
    EXPECT_EQ(word_keys_nearest(&d, 0, word_keys_right), 1u);
    EXPECT_EQ(word_keys_nearest(&d, 0, word_keys_left), 0u);
    // A box straight above on the same x is not "right".
    word_drawn_t e = boxes({{500, 300}, {500, 400}});
    EXPECT_EQ(word_keys_nearest(&e, 0, word_keys_right), 0u);
    EXPECT_EQ(word_keys_nearest(&e, 0, word_keys_up), 1u);
}

TEST(WordKeysOrder, TabGoesThroughTheWordsInReadingOrderAndWraps)
{
    // Reading order: highest top first, then leftmost: 2 (top 510), 4 and 0 (top 410, 4 left of
    // 0), 3 (310), 1 (110).
    word_drawn_t d = boxes({{700, 400}, {500, 100}, {900, 500}, {300, 300}, {600, 400}});
    std::vector<u32> order;
    u32 at = word_keys_first(&d, 1);
    for (u32 k = 0; k < 6; ++k, at = word_keys_step(&d, at, 1)) order.push_back(at);
    EXPECT_EQ(order, (std::vector<u32>{2, 4, 0, 3, 1, 2}));
    order.clear();
    at = word_keys_first(&d, -1);
    for (u32 k = 0; k < 6; ++k, at = word_keys_step(&d, at, -1)) order.push_back(at);
    EXPECT_EQ(order, (std::vector<u32>{1, 3, 0, 4, 2, 1}));
    // Equal boxes: slot order.
    word_drawn_t same = boxes({{500, 300}, {500, 300}, {500, 300}});
    EXPECT_EQ(word_keys_step(&same, 0, 1), 1u);
    EXPECT_EQ(word_keys_step(&same, 2, 1), 0u);
    EXPECT_EQ(word_keys_step(&same, 0, -1), 2u);
}

static window_event_t key_event(u8 key, u8 state = 1, u8 modifiers = 0)
{
    window_event_t e = {};
    e.kind = window_event_key;
    e.key = key;
    e.key_state = state;
    e.modifiers = modifiers;
    return e;
}

TEST(WordKeysAction, KeysAndTheirModifiers)
{
    struct {
        window_event_t event;
        word_keys_action_t expected;
    } cases[] = {
        {key_event(window_key_left), word_keys_left},
        {key_event(window_key_right, 3), word_keys_right},  // an auto-repeat moves too
        {key_event(window_key_up), word_keys_up},
        {key_event(window_key_down), word_keys_down},
        {key_event(window_key_tab), word_keys_next},
        {key_event(window_key_tab, 1, 16), word_keys_previous},
        {key_event(window_key_tab, 1, 32), word_keys_previous},
        {key_event(window_key_return), word_keys_activate},
        {key_event(window_key_space), word_keys_activate},
        {key_event(window_key_return, 3), word_keys_none},  // held Enter adds once
        {key_event(window_key_f2), word_keys_poem},
        {key_event(window_key_f2, 3), word_keys_none},
        {key_event(window_key_return, 0), word_keys_none},  // releases do nothing
        {key_event(window_key_return, 1, 4), word_keys_none},  // Alt+Enter
        {key_event(window_key_tab, 1, 4), word_keys_none},     // Alt+Tab
        {key_event(window_key_left, 1, 1), word_keys_none},    // Ctrl+Left
        {key_event(window_key_space, 1, 64), word_keys_none},  // Win+Space
        {key_event(window_key_escape), word_keys_none},
        {key_event(window_key_c, 1, 1), word_keys_none},
        {key_event(window_key_f12), word_keys_none},
    };
    for (auto& c : cases) EXPECT_EQ(word_keys_action(&c.event), c.expected) << "key " << (u32)c.event.key;
    window_event_t move = {};
    move.kind = window_event_mouse_move;
    EXPECT_EQ(word_keys_action(&move), word_keys_pointer);
    window_event_t press = {};
    press.kind = window_event_mouse;
    press.key = window_key_mouse_right;
    press.key_state = 1;
    EXPECT_EQ(word_keys_action(&press), word_keys_pointer);
    press.key_state = 0;
    EXPECT_EQ(word_keys_action(&press), word_keys_none);
    window_event_t wheel = {};
    wheel.kind = window_event_mouse;
    wheel.wheel_y = 1.0f;
    EXPECT_EQ(word_keys_action(&wheel), word_keys_none);
}

TEST(WordKeysApply, TheFirstKeyShowsTheHighlightTheMouseHidesItAndItComesBackWhereItWas)
{
    word_drawn_t d = boxes({{700, 400}, {500, 100}, {900, 500}});
    word_keys_t k = {};
    // Enter with nothing shown shows the first word in reading order and adds nothing.
    EXPECT_EQ(word_keys_apply(&k, word_keys_activate, &d), -1);
    EXPECT_EQ(k.visible, 1u);
    EXPECT_EQ(k.slot, 2u);
    EXPECT_EQ(k.moves, 1u);
    EXPECT_EQ(word_keys_apply(&k, word_keys_activate, &d), 2);
    EXPECT_EQ(word_keys_apply(&k, word_keys_left, &d), -1);
    EXPECT_EQ(k.slot, 0u);
    EXPECT_EQ(k.moves, 2u);
    EXPECT_EQ(word_keys_apply(&k, word_keys_down, &d), -1);
    EXPECT_EQ(k.slot, 1u);
    EXPECT_EQ(k.moves, 3u);
    // Against the edge: no move, no new focus.
    word_keys_apply(&k, word_keys_down, &d);
    EXPECT_EQ(k.slot, 1u);
    EXPECT_EQ(k.moves, 3u);
    word_keys_apply(&k, word_keys_pointer, &d);
    EXPECT_EQ(k.visible, 0u);
    EXPECT_EQ(word_keys_apply(&k, word_keys_activate, &d), -1);  // shows, adds nothing
    EXPECT_EQ(k.visible, 1u);
    EXPECT_EQ(k.slot, 1u);  // where it was
    EXPECT_EQ(k.moves, 4u);
    EXPECT_EQ(word_keys_apply(&k, word_keys_activate, &d), 1);
    // Hidden, then an arrow: it comes back where it was without moving.
    word_keys_apply(&k, word_keys_pointer, &d);
    word_keys_apply(&k, word_keys_up, &d);
    EXPECT_EQ(k.slot, 1u);
    EXPECT_EQ(k.moves, 5u);
    // Shift+Tab as the very first key: the last word in reading order.
    word_keys_t fresh = {};
    word_keys_apply(&fresh, word_keys_previous, &d);
    EXPECT_EQ(fresh.slot, 1u);
    // Nothing drawn yet: nothing shows; F2 still counts.
    word_drawn_t none = {};
    word_keys_t empty = {};
    EXPECT_EQ(word_keys_apply(&empty, word_keys_next, &none), -1);
    EXPECT_EQ(empty.visible, 0u);
    word_keys_apply(&empty, word_keys_poem, &none);
    EXPECT_EQ(empty.poem_requests, 1u);
    // A highlight on a slot no longer drawn hides.
    word_drawn_t fewer = boxes({{700, 400}});
    word_keys_t on_two = {1, 2, 1, 0};
    word_keys_settle(&on_two, &fewer);
    EXPECT_EQ(on_two.visible, 0u);
}

// ---- Whole frames of the game ----------------------------------------------------------------

static u64 clock_now;
static u64 test_counter(void) { return clock_now; }
static u64 test_frequency(void) { return 1000000; }

struct WordKeysGame : ::testing::Test {
    window_t window;
    gl_batch_t batch;
    alignas(8) u8 command_memory[64 * sizeof(gl_command_t)];
    u8 payload_memory[65536];
    u8 poem_memory[4096];

    void SetUp() override
    {
        gl_font_atlas_t* atlas = test_default_font_atlas();
        ASSERT_NE(atlas, nullptr);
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
        for (u32 s = 0; s < word_slot_count; ++s) word_spawn(s);
        game.intro = 1;
    }
    void frame(std::vector<window_event_t> events, f64 dt = 0.016)
    {
        clock_now += (u64)(dt * 1000000.0 + 0.5);
        batch.commands = data_t{sizeof(command_memory), 0, command_memory};
        batch.command_count = 0;
        batch.payload = data_t{sizeof(payload_memory), 0, payload_memory};
        window.event_count = 0;
        for (auto& e : events) window.events[window.event_count++] = e;
        game_update();
    }
    std::string poem() { return std::string((const char*)game.poem.bytes, game.poem.used); }
    std::string highlighted()
    {
        const window_access_t& a = window.access;
        if (!a.highlighted) return "";
        return std::string((const char*)a.words[a.highlighted - 1].text, a.words[a.highlighted - 1].length);
    }
    const gl_command_t& command(u32 i) { return ((const gl_command_t*)command_memory)[i]; }
};

TEST_F(WordKeysGame, KeysAloneWriteTheIntroductionAndWordsAsClicksWould)
{
    frame({});
    window_event_t tab = key_event(window_key_tab), enter = key_event(window_key_return);
    window_event_t space = key_event(window_key_space);
    EXPECT_EQ(window.access.word_count, 3u);
    EXPECT_EQ(highlighted(), "");
    frame({tab});  // shows the highlight
    std::string first = highlighted();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(poem(), "");
    // Enter three times on three words in turn: the three title words.
    frame({enter});
    frame({tab, space});
    frame({tab, enter});
    frame({});
    EXPECT_EQ(window.access.word_count, 4u) << "the full stop is offered once the three were added";
    std::string p = poem();
    for (u32 w = dic_title_first; w <= dic_title_last; ++w)
        EXPECT_NE(p.find(std::string(dic_words[w], dic_lengths[w]) + " "), std::string::npos) << dic_words[w];
    EXPECT_EQ(game.intro_clicked[0] + game.intro_clicked[1] + game.intro_clicked[2], 3u);
    // Now the full stop, found by Tab.
    for (u32 k = 0; k < 4 && highlighted() != "."; ++k) frame({tab});
    ASSERT_EQ(highlighted(), ".");
    frame({enter});
    EXPECT_EQ(game.intro, 0u);
    EXPECT_EQ(p.size() + 2, poem().size());
    EXPECT_EQ(poem().substr(poem().size() - 2), ".\n");
    frame({});
    EXPECT_EQ(window.access.word_count, 32u);
    // A word of the field: the poem grows by exactly the highlighted word and its space.
    frame({tab});
    std::string word = highlighted();
    std::string before = poem();
    frame({enter});
    std::string sep = word.size() == 1 && strchr(".,;:", word[0]) ? "\n" : " ";
    EXPECT_EQ(poem(), before + word + sep);
    // The record's value is the poem, and it counts the moves.
    EXPECT_EQ(std::string((const char*)window.access.poem, window.access.poem_length), poem());
    EXPECT_GT(window.access.focus_moves, 4u);
}

TEST_F(WordKeysGame, AHighlightedWordNeitherFadesNorRespawnsAndTheMouseHidesIt)
{
    game.intro = 0;
    frame({});
    frame({key_event(window_key_tab)});
    ASSERT_TRUE(game.word_keys.visible);
    u32 slot = game.word_keys.slot;
    u32 word = game.word_slots.word[slot];
    // Twenty seconds, more than any lifetime (9 s at most): it stays, fully bright, framed.
    for (u32 k = 0; k < 200; ++k) frame({}, 0.1);
    EXPECT_EQ(game.word_slots.word[slot], word);
    EXPECT_EQ(game.word_keys.slot, slot);
    EXPECT_EQ(command(slot).text.color[3], 1.0f);
    EXPECT_EQ(window.access.highlighted, slot + 1);
    // The mouse moves: the highlight hides, and the word lives on from full brightness.
    window_event_t move = {};
    move.kind = window_event_mouse_move;
    frame({move});
    EXPECT_EQ(window.access.highlighted, 0u);
    EXPECT_FALSE(game.word_keys.visible);
    bool respawned = false;
    for (u32 k = 0; k < 200 && !respawned; ++k) {
        frame({}, 0.1);
        respawned = game.word_slots.life[slot].life_time < 1.0f;
    }
    EXPECT_TRUE(respawned) << "a word no longer highlighted ends its life";
    // The next key brings the highlight back on that slot.
    u32 moves = game.word_keys.moves;
    frame({key_event(window_key_down)});
    EXPECT_TRUE(game.word_keys.visible);
    EXPECT_EQ(game.word_keys.slot, slot);
    EXPECT_EQ(game.word_keys.moves, moves + 1);
}

TEST_F(WordKeysGame, AClickAndAnEnterInOneFrameWriteTheClickFirstAndF2AsksForThePoem)
{
    game.intro = 0;
    frame({});
    frame({key_event(window_key_tab)});
    u32 slot = game.word_keys.slot;
    std::string keyed = highlighted();
    // A click on another word and Enter in one frame.
    u32 other = slot == 0 ? 1 : 0;
    const word_drawn_t& d = game.word_drawn;
    window_event_t press = {};
    press.kind = window_event_mouse;
    press.key = window_key_mouse_left;
    press.key_state = 1;
    press.mouse_x = (i32)((d.left[other] + d.right[other]) / 2);
    press.mouse_y = (i32)((d.bottom[other] + d.top[other]) / 2);
    std::string clicked(dic_words[d.word[other]], dic_lengths[d.word[other]]);
    // Enter before the click in the frame: the highlight is still shown at Enter.
    frame({key_event(window_key_return), press});
    ASSERT_GE(poem().size(), clicked.size() + keyed.size());
    EXPECT_EQ(poem().substr(0, clicked.size()), clicked);
    EXPECT_NE(poem().find(keyed, clicked.size()), std::string::npos);
    EXPECT_FALSE(game.word_keys.visible) << "the press hid the highlight";
    u32 asked = window.access.poem_requests;
    frame({key_event(window_key_f2)});
    EXPECT_EQ(window.access.poem_requests, asked + 1);
}
