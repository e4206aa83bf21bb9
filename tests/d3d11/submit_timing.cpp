// Timing harness: the CPU cost of gl_frame_submit on Wine's device, inside the game loop's
// frame (game_frame with recordings of its own: frame start, recording, submission, Present).
// Two frames, as in the host benchmark (tests/gl/submit_bench.cpp): the game's frame of 32 words and a 2,000-byte poem, and a text
// batch whose 40,000-byte payload is full. Prints microseconds per submission, twice per case:
// - "loop": the frame loop as it runs. On Wine the write-discard Map of the text batch's
//   buffers waits until the previous frame has been rendered (Mesa's software rasteriser),
//   so this is mostly the render time of the previous frame;
// - "gpu idle": the same submission started after the previous frame was finished (an event
//   query after Present), so it is the CPU cost alone: Direct3D calls, Wine's Map, text
//   geometry into the mapped buffers.
//   d3d11_submit_timing [frames]    (default 2000 measured frames per case)
#include <windows.h>
#include <d3d11_1.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>

#include "app/frame.h"
#include "base/os.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "gl/d3d11/d3d11.h"
#include "gl/frame.h"
#include "tests/d3d11/test_window.h"

static const char* words[32] = {
    "the",      "moon",    "whispers", "over",   "silent",  "water",  "and",    "I",
    "remember", "your",    "voice",    "like",   "amber",   "light",  "falling", "through",
    "winter",   "gardens", "where",    "we",     "wandered", "slowly", "beneath", "old",
    "willows",  "dreaming", "of",      "distant", "shores",  "forever", ".",      "?",
};

static window_t window;
static gl_t gl;
static gl_batch_t* shapes;
static gl_batch_t* text;
static char poem[2001];
static char page[1001];
static double samples[100000];

static void record_game_frame()
{
    const f32 color[4] = {0.9f, 0.9f, 0.9f, 0.8f};
    for (u32 i = 0; i < 32; i++) {
        f32 x = 700.0f + (f32)((i * 97) % 500);
        f32 y = 100.0f + (f32)((i * 53) % 500);
        gl_command_push_text(text, data_from_cstr(words[i]), x, y, 0, color);
    }
    const f32 white[4] = {1, 1, 1, 1};
    gl_command_push_text(text, data_from_cstr(poem), 10.0f, 690.0f, 0, white);
}

static void record_full_batch()
{
    const f32 white[4] = {1, 1, 1, 1};
    for (u32 i = 0; i < 40; i++)
        gl_command_push_text(text, data_from_cstr(page), 10.0f, 700.0f, 0, white);
}

// Waits until the device has finished everything submitted so far.
static void wait_for_gpu()
{
    static ID3D11Query* query;
    if (!query) {
        D3D11_QUERY_DESC desc = {D3D11_QUERY_EVENT, 0};
        window.gl.device->CreateQuery(&desc, &query);
    }
    if (!query) return;
    window.gl.context->End(query);
    BOOL done = FALSE;
    while (window.gl.context->GetData(query, &done, sizeof done, 0) != S_OK || !done) Sleep(0);
}

static void (*record_frame)();
static u64 submit_started, submit_ended;
static void record_and_start_clock()
{
    record_frame();
    submit_started = os_performance_counter();
}
static void stop_clock() { submit_ended = os_performance_counter(); }

static bool run(const char* name, void (*record)(), u32 frames, bool idle, i32* error)
{
    double to_us = 1e6 / (double)os_performance_frequency();
    u32 warm = frames / 10 + 1;
    u32 glyphs = 0;
    record_frame = record;
    // The clock starts after the recording (the batch commands are all that come between)
    // and stops when submission is done, before Present.
    game_loop_t loop = {&window, &gl, error, record_and_start_clock, stop_clock, 0, 0};
    for (u32 f = 0; f < warm + frames && *error == 0; f++) {
        if (!game_frame(&loop)) {
            fprintf(stderr, "frame %u was not drawn\n", f);
            return false;
        }
        if (idle) wait_for_gpu();
        if (f >= warm) samples[f - warm] = (double)(submit_ended - submit_started) * to_us;
    }
    if (*error) return false;
    const gl_command_t* c = (const gl_command_t*)text->commands.bytes;
    for (u32 i = 0; i < text->command_count; i++) glyphs += c[i].text.glyph_count;
    std::sort(samples, samples + frames);
    double sum = 0;
    for (u32 i = 0; i < frames; i++) sum += samples[i];
    printf("%-16s %-9s glyphs %5u  frames %u  submit us: median %.1f  mean %.1f  p10 %.1f  p90 %.1f\n",
           name, idle ? "gpu idle" : "loop", glyphs, frames, samples[frames / 2], sum / frames, samples[frames / 10],
           samples[frames * 9 / 10]);
    return true;
}

int main(int argc, char** argv)
{
    u32 frames = argc > 1 ? (u32)atoi(argv[1]) : 2000;
    if (frames < 1) frames = 1;
    if (frames > 100000) frames = 100000;

    u32 length = 0, w = 0;
    while (length < 2000) {
        const char* word = words[(w * 7 + 3) % 32];
        w++;
        for (const char* c = word; *c && length < 2000; c++) poem[length++] = *c;
        if (length < 2000) poem[length++] = (word[0] == '.' || word[0] == '?') ? '\n' : ' ';
    }
    for (u32 i = 0; i < 1000; i++) page[i] = (i % 80 == 79) ? '\n' : (i % 7 == 6 ? ' ' : (char)('a' + i % 26));

    if (!test_window_open(&window, 1280, 720, true)) return 2;
    i32 error = 0;
    gl_initialize(&window, gl_flag_alpha_blend, &error);
    gl.window = &window;
    gl.commands = data_arena_create(20971520);
    gl_projection_update(&gl);
    shapes = gl_batch_create(&gl, 1000, 1000, nullptr, nullptr, &error);
    text = gl_text_batch_create(&gl, 10000, 10000, nullptr, nullptr, nullptr, 24, nullptr, &error);
    gl_resize_frame_buffer(&gl, &error);
    bool ok = error == 0;
    for (bool idle : {false, true}) {
        ok = ok && run("32 words + poem", record_game_frame, frames, idle, &error);
        ok = ok && run("full text batch", record_full_batch, frames / 10 + 1, idle, &error);
    }
    gl_shutdown(&gl, &error);
    test_window_close(&window);
    if (!ok) fprintf(stderr, "render error %d\n", error);
    return ok ? 0 : 1;
}
