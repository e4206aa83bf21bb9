// CPU cost of gl_frame_submit against the recorder: the game's frame (32 floating words and a
// 2,000-byte poem in the text batch, the empty untextured batch) and a full text batch
// (payload 40,000 bytes). The recorder's buffers are plain memory, so this is the cost of the
// render layer itself: walking the lists, the room checks, text geometry writing into the
// mapped buffers and the draw bookkeeping.
//
// Every run also counts heap allocations made inside the timed region (glibc builds without
// the sanitizers) and fails the benchmark if there is any.
#include "fixture.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "gl/frame.h"
#include "gl/text_geometry.h"
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUEN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUEN_ASAN 1
#endif
#if defined(__GLIBC__) && !defined(QUEN_ASAN)
#define QUEN_COUNT_ALLOCATIONS 1
#endif

#if QUEN_COUNT_ALLOCATIONS
// glibc lets a program replace malloc; these forward to it and count.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
static u64 bench_allocations;
extern "C" void* malloc(size_t n)
{
    bench_allocations++;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size)
{
    bench_allocations++;
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n)
{
    bench_allocations++;
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }
#else
static u64 bench_allocations;
#endif

static const char* bench_words[32] = {
    "the",      "moon",    "whispers", "over",   "silent",  "water",  "and",    "I",
    "remember", "your",    "voice",    "like",   "amber",   "light",  "falling", "through",
    "winter",   "gardens", "where",    "we",     "wandered", "slowly", "beneath", "old",
    "willows",  "dreaming", "of",      "distant", "shores",  "forever", ".",      "?",
};

struct bench_state_t {
    gl_fixture_t f;
    gl_batch_t* shapes;
    gl_batch_t* text;
    char poem[2001];
    char page[1001];
};
static bench_state_t bench;

static void bench_setup()
{
    gl_fixture_init(&bench.f);
    recorder.scribble = 0;
    gl_fixture_default_atlas();
    bench.shapes = gl_batch_create(&bench.f.gl, 1000, 1000, nullptr, nullptr, &bench.f.error);
    bench.text = gl_text_batch_create(&bench.f.gl, 10000, 10000, nullptr, nullptr, nullptr, 24,
                                      nullptr, &bench.f.error);
    // A poem of dictionary words: a new line after every full stop or question mark.
    u32 length = 0, w = 0;
    while (length < 2000) {
        const char* word = bench_words[(w * 7 + 3) % 32];
        w++;
        for (const char* c = word; *c && length < 2000; c++) bench.poem[length++] = *c;
        if (length < 2000) bench.poem[length++] = (word[0] == '.' || word[0] == '?') ? '\n' : ' ';
    }
    bench.poem[length] = 0;
    // A page of 1,000 bytes: lines of 79 letters and spaces.
    for (u32 i = 0; i < 1000; i++) bench.page[i] = (i % 80 == 79) ? '\n' : (i % 7 == 6 ? ' ' : (char)('a' + i % 26));
    bench.page[1000] = 0;
}

// What the game records in one frame: clear, its words and poem, one command per batch.
static void bench_record_game_frame()
{
    gl_t* gl = &bench.f.gl;
    gl_frame_start(gl, &bench.f.error);
    const f32 black[4] = {0, 0, 0, 1};
    gl_command_push_clear(gl, black);
    const f32 color[4] = {0.9f, 0.9f, 0.9f, 0.8f};
    for (u32 i = 0; i < 32; i++) {
        f32 x = 700.0f + (f32)((i * 97) % 500);
        f32 y = 100.0f + (f32)((i * 53) % 500);
        gl_command_push_text(bench.text, data_from_cstr(bench_words[i]), x, y, 0, color);
    }
    const f32 white[4] = {1, 1, 1, 1};
    gl_command_push_text(bench.text, data_from_cstr(bench.poem), 10.0f, 690.0f, 0, white);
    gl_command_push_batch(gl, bench.shapes);
    gl_command_push_batch(gl, bench.text);
}

static u32 bench_glyphs()
{
    u32 glyphs = 0;
    const gl_command_t* c = (const gl_command_t*)bench.text->commands.bytes;
    for (u32 i = 0; i < bench.text->command_count; i++) glyphs += c[i].text.glyph_count;
    return glyphs;
}

static void bench_submit(benchmark::State& state)
{
    // The first submission creates the batches' constant buffers (once per program); the
    // frames measured are the steady state after it.
    gl_frame_submit(&bench.f.gl, &bench.f.error);
    u32 calls = 0;
    u64 allocations = 0;
    for (auto _ : state) {
        recorder_clear_calls();
        u64 before = bench_allocations;
        gl_frame_submit(&bench.f.gl, &bench.f.error);
        allocations += bench_allocations - before;
        calls = recorder.call_count;
    }
    u32 glyphs = bench_glyphs();
    if (bench.f.error || recorder.messages_length) state.SkipWithError("submission failed");
    if (allocations) state.SkipWithError("the frame allocated");
    state.counters["glyphs"] = glyphs;
    state.counters["backend_calls"] = calls;
    state.counters["allocations"] = (double)allocations;
    state.counters["ns_per_glyph"] = benchmark::Counter(
        (double)glyphs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// gl_frame_submit alone for the game's frame (recorded once; submission rewrites it all).
static void BM_submit_game_frame(benchmark::State& state)
{
    bench_setup();
    bench_record_game_frame();
    bench_submit(state);
}
BENCHMARK(BM_submit_game_frame)->Unit(benchmark::kMicrosecond);

// The text geometry of the same frame alone, into the same memory: what submission adds is
// the difference to BM_submit_game_frame.
static void BM_text_geometry_of_game_frame(benchmark::State& state)
{
    bench_setup();
    bench_record_game_frame();
    gl_batch_t* b = bench.text;
    u8* vertices = recorder_buffer(b->vertex_buffer.buffer)->memory;
    u8* indices = recorder_buffer(b->index_buffer.buffer)->memory;
    const gl_command_t* c = (const gl_command_t*)b->commands.bytes;
    u32 glyphs = 0;
    for (auto _ : state) {
        u32 v = 0, i = 0;
        for (u32 k = 0; k < b->command_count; k++) {
            u32 g = gl_text_geometry(c[k].text.text.bytes, c[k].text.text.used, c[k].text.x,
                                     c[k].text.y, c[k].text.previous_codepoint, b->atlas,
                                     c[k].text.font_index, vertices + v * 32, indices + i * 4, v,
                                     c[k].text.color, b->format);
            v += 4 * g;
            i += 5 * g;
        }
        glyphs = v / 4;
        benchmark::ClobberMemory();
    }
    state.counters["glyphs"] = glyphs;
    state.counters["ns_per_glyph"] = benchmark::Counter(
        (double)glyphs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_text_geometry_of_game_frame)->Unit(benchmark::kMicrosecond);

// The whole frame on the CPU side: frame start, recording and submission.
static void BM_record_and_submit_game_frame(benchmark::State& state)
{
    bench_setup();
    bench_record_game_frame();
    gl_frame_submit(&bench.f.gl, &bench.f.error);
    u64 allocations = 0;
    for (auto _ : state) {
        recorder_clear_calls();
        u64 before = bench_allocations;
        bench_record_game_frame();
        gl_frame_submit(&bench.f.gl, &bench.f.error);
        allocations += bench_allocations - before;
    }
    if (bench.f.error || recorder.messages_length) state.SkipWithError("submission failed");
    if (allocations) state.SkipWithError("the frame allocated");
    state.counters["glyphs"] = bench_glyphs();
}
BENCHMARK(BM_record_and_submit_game_frame)->Unit(benchmark::kMicrosecond);

// A text batch whose 40,000-byte payload is full: forty pages of 1,000 bytes.
static void BM_submit_full_text_batch(benchmark::State& state)
{
    bench_setup();
    gl_frame_start(&bench.f.gl, &bench.f.error);
    const f32 white[4] = {1, 1, 1, 1};
    for (u32 i = 0; i < 40; i++)
        gl_command_push_text(bench.text, data_from_cstr(bench.page), 10.0f, 700.0f, 0, white);
    if (bench.text->payload.used != 40000) state.SkipWithError("payload not full");
    gl_command_push_batch(&bench.f.gl, bench.text);
    bench_submit(state);
}
BENCHMARK(BM_submit_full_text_batch)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
