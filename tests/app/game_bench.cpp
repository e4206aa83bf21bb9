// CPU time of one game frame without Present: gl_frame_start, the clear command, game_update
// (32 words measured, hit-tested and recorded, then the poem), the two batch commands and
// gl_frame_submit, against the recorder behind the backend seam. Poems of 0, 2,000, 40,000 and
// 100,000 bytes: only the lines that fit in the window are drawn and a longer poem lays out
// only what it added, so the last three should cost about the same (compare them with the
// empty poem of the same run).
//
// Measure in a build without the sanitizers:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUEN_SANITIZE=OFF
//   cmake --build build/bench --target app_game_bench && build/bench/tests/app/app_game_bench
#include "app/dictionary.h"
#include "app/game.h"
#include "fixture.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "gl/frame.h"
#include <benchmark/benchmark.h>

// A clock that advances one sixtieth of a second per frame, so words live, fade and respawn
// at the game's pace whatever the machine's speed.
static u64 bench_now = 1;
static u64 bench_counter(void) { return bench_now += 1000; }
static u64 bench_frequency(void) { return 60000; }

static gl_fixture_t fixture;

// The game of main's start-up after the introduction, with a poem of `poem_bytes` bytes.
static bool game_setup(benchmark::State& state, u64 poem_bytes)
{
    gl_fixture_init(&fixture);
    recorder.scribble = 0;  // a driver hands out mapped memory as it is
    i32 error = 0;
    if (!gl_fixture_default_atlas()) {
        state.SkipWithError("no font atlas");
        return false;
    }
    gl_t* gl = &fixture.gl;
    game = game_t{};
    game.window = &fixture.window;
    game.shape_batch = gl_batch_create(gl, 1000, 1000, nullptr, nullptr, &error);
    game.text_batch = gl_text_batch_create(gl, 10000, 10000, nullptr, nullptr, nullptr, 24,
                                           nullptr, &error);
    if (error || !game.text_batch) {
        state.SkipWithError("batch creation failed");
        return false;
    }
    game.counter = bench_counter;
    game.frequency = bench_frequency;
    random_seed(&game.random, 0x853c49e6748fea9bull, 0xda3e39cb94b95bdbull);
    word_area_update();
    for (u32 s = 0; s < word_slot_count; ++s) word_spawn(s);
    static data_t poem = data_arena_create(poem_arena_size);
    poem.used = 0;
    game.poem = poem;
    for (u32 i = 0; game.poem.used < poem_bytes; ++i) poem_append(8 + i % dic_random_count);
    game.poem.used = poem_bytes;
    game.intro = 0;
    fixture.window.mouse_x = 5;  // over no word
    fixture.window.mouse_y = 5;
    return true;
}

static void game_frame(benchmark::State& state)
{
    if (!game_setup(state, (u64)state.range(0))) return;
    gl_t* gl = &fixture.gl;
    i32 error = 0;
    static const f32 black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (auto _ : state) {
        gl_frame_start(gl, &error);
        gl_command_push_clear(gl, black);
        game_update();
        for (u32 i = 0; i < gl->batch_count; ++i) gl_command_push_batch(gl, &gl->batches[i]);
        gl_frame_submit(gl, &error);
        gl->in_frame = 0;
    }
    if (error) state.SkipWithError("the render error code was set");
    state.counters["text_commands"] = (f64)game.text_batch->command_count;
    u64 glyphs = 0;
    for (u32 i = 0; i < game.text_batch->command_count; ++i)
        glyphs += ((const gl_command_t*)game.text_batch->commands.bytes)[i].text.glyph_count;
    state.counters["glyphs"] = (f64)glyphs;
    state.counters["poem_drawn_bytes"] =
        (f64)((const gl_command_t*)game.text_batch->commands.bytes)[game.text_batch->command_count - 1]
            .text.text.used;
}
BENCHMARK(game_frame)->Arg(0)->Arg(2000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// game_update alone: the word field's share of the frame (the recording of the texts included,
// their layout into vertices not).
static void game_update_only(benchmark::State& state)
{
    if (!game_setup(state, (u64)state.range(0))) return;
    gl_batch_t* batch = game.text_batch;
    for (auto _ : state) {
        batch->command_count = 0;
        batch->commands.used = 0;
        batch->payload.used = 0;
        game_update();
    }
}
BENCHMARK(game_update_only)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
