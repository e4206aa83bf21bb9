/*
 * Builds a ready-to-run game over the fixture's render state, with a counted clock and a fixed
 * seed in place of real time and chance.
 */
#include "game_fixture.h"
#include "app/game.h"
#include "gl/batch.h"

// Runs on across restarts; 1000 ticks at 60000 per second make 1/60 s per reading.
static u64 game_fixture_now = 1;
static u64 game_fixture_counter(void) { return game_fixture_now += 1000; }
static u64 game_fixture_frequency(void) { return 60000; }

bool game_fixture_start(gl_fixture_t* fixture, u32 intro)
{
    gl_fixture_init(fixture);
    if (!gl_fixture_default_atlas()) return false;
    i32 error = 0;
    gl_t* gl = &fixture->gl;
    game = game_t{};
    game.window = &fixture->window;
    game.shape_batch = gl_batch_create(gl, 1000, 1000, nullptr, nullptr, &error);
    game.text_batch = gl_text_batch_create(gl, 10000, 10000, nullptr, nullptr, nullptr, 24,
                                           nullptr, &error);
    if (error || !game.shape_batch || !game.text_batch) return false;
    game.counter = game_fixture_counter;
    game.frequency = game_fixture_frequency;
    random_seed(&game.random, 0x853c49e6748fea9bull, 0xda3e39cb94b95bdbull);
    // Spawning draws from the seeded generator within this area, so both come first.
    word_area_update();
    for (u32 s = 0; s < word_slot_count; ++s) word_spawn(s);
    // Created on the first call only; later starts reuse the memory, emptied by resetting used.
    static data_t poem = data_arena_create(poem_arena_size);
    poem.used = 0;
    game.poem = poem;
    game.intro = intro;
    return true;
}
