// CPU time of one game frame (game_frame: gl_frame_start, the clear command, game_update with
// 32 words measured, hit-tested and recorded and then the poem, the two batch commands,
// gl_frame_submit), against the recorder behind the backend seam and a scripted window whose
// pump, cursor and Present cost nothing. Poems of 0, 2,000, 40,000 and 100,000 bytes: only the
// lines that fit in the window are drawn and a longer poem lays out only what it added, so the
// last three should cost about the same (compare them with the empty poem of the same run).
//
// Measure in a build without the sanitizers:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUEN_SANITIZE=OFF
//   cmake --build build/bench --target app_game_bench && build/bench/tests/app/app_game_bench
#include "app/dictionary.h"
#include "app/frame.h"
#include "app/game.h"
#include "game_fixture.h"
#include "gl/command.h"
#include "scripted_window.h"
#include <benchmark/benchmark.h>

static gl_fixture_t fixture;
static game_loop_t loop;

// The game of main's start-up after the introduction, with a poem of `poem_bytes` bytes.
static bool game_setup(benchmark::State& state, u64 poem_bytes)
{
    if (!game_fixture_start(&fixture, 0)) {
        state.SkipWithError("no font atlas or batch");
        return false;
    }
    recorder.scribble = 0;  // a driver hands out mapped memory as it is
    scripted_window_reset();
    for (u32 i = 0; game.poem.used < poem_bytes; ++i) poem_append(8 + i % dic_random_count);
    game.poem.used = poem_bytes;
    fixture.window.mouse_x = 5;  // over no word
    fixture.window.mouse_y = 5;
    fixture.window.running = 1;
    loop = game_loop_t{&fixture.window, &fixture.gl, &fixture.error, nullptr, nullptr, 0, 0};
    return true;
}

static void game_frame_bench(benchmark::State& state)
{
    if (!game_setup(state, (u64)state.range(0))) return;
    u32 drawn = 0, frames = 0;
    for (auto _ : state) {
        drawn += game_frame(&loop) ? 1 : 0;
        frames++;
        recorder_clear_calls();
    }
    if (fixture.error || drawn != frames) state.SkipWithError("a frame was not drawn");
    state.counters["text_commands"] = (f64)game.text_batch->command_count;
    u64 glyphs = 0;
    for (u32 i = 0; i < game.text_batch->command_count; ++i)
        glyphs += ((const gl_command_t*)game.text_batch->commands.bytes)[i].text.glyph_count;
    state.counters["glyphs"] = (f64)glyphs;
    state.counters["poem_drawn_bytes"] =
        (f64)((const gl_command_t*)game.text_batch->commands.bytes)[game.text_batch->command_count - 1]
            .text.text.used;
}
BENCHMARK(game_frame_bench)->Arg(0)->Arg(2000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMicrosecond);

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
