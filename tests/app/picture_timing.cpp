// Timing harness: frame times around F12 on the real window and device under Wine, at the
// screen's size (1920 x 1080 under the suite's Xvfb), with the program's own start-up, frame
// loop and picture writer. Each round runs frames, posts F12 (key down and up) to the window,
// and runs frames until the picture is written and some more. Prints, per round and over all
// rounds: the median frame, the longest frame, their ratio (and where the longest frame came,
// counted from F12), the F12 frame itself, and the time from F12 to the written picture. Before
// each round as many frames run without F12: their longest over their median is the floor the
// machine itself sets in the same run. For comparison in the same run it also times encoding and
// writing one such picture on this thread, which is what F12 cost a frame when it was done
// inside the frame.
//   app_picture_timing [rounds]     (default 5; under Wine: scripts/wine-run.sh, on Xvfb)
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/frame.h"
#include "app/game.h"
#include "app/keep.h"
#include "app/picture.h"
#include "app/startup.h"
#include "base/log.h"
#include "base/os.h"
#include "gl/d3d11/d3d11.h"
#include "window/window.h"

static window_t window;
static gl_t gl;
static i32 render_error;

static double now_ms()
{
    return (double)os_performance_counter() * 1000.0 / (double)os_performance_frequency();
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The frame's pixels, kept once for the inline comparison.
static std::vector<u8> kept_rgb;
static u32 kept_width, kept_height;
static bool keep_next;
static void keep_frame(void)
{
    if (!keep_next) return;
    keep_next = false;
    kept_rgb.clear();
    gl_frame_pixels_t pixels;
    if (!gl_frame_capture(&gl)) return;
    if (gl_frame_capture_map(&gl, 1, &pixels) == 1) {
        kept_width = pixels.width;
        kept_height = pixels.height;
        kept_rgb.resize((size_t)kept_width * kept_height * 3);
        picture_rgb_from_rgba(pixels.rgba, pixels.pitch, kept_width, kept_height, pixels.encode, kept_rgb.data());
    }
    gl_frame_capture_release(&gl);
}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    if (rounds < 1) rounds = 1;
    const char* folder = "picture_timing";
    std::filesystem::remove_all(folder);
    log_start();

    i32 window_error = 0;
    window_create(&window, DATA_LITERAL("Quenmira"), 1280, 720, window_centered, window_centered,
                  window_fullscreen, &window_error);
    if (window_error) {
        printf("no window (%d)\n", window_error);
        return 1;
    }
    const char* failure = game_start(&window, &gl, &render_error, nullptr);
    if (failure) {
        printf("start-up failed: %s\n", failure);
        return 1;
    }
    poem_file_start(&keep.file, data_from_cstr(folder), os_local_time());
    game_loop_t loop = {};
    loop.window = &window;
    loop.gl = &gl;
    loop.render_error = &render_error;
    loop.submitted = keep_frame;

    // Mesa builds its pipelines in the first frames: those are not measured.
    for (int i = 0; i < 60; ++i) game_frame(&loop);
    printf("frames of %d x %d\n", window.width, window.height);

    const int before = 30, after = 60;
    std::vector<double> all, f12_frames, written_ms, ratios, quiet_ratios;
    for (int round = 0; round < rounds; ++round) {
        // The floor in the same run: as many frames without F12, their longest over their median.
        std::vector<double> quiet;
        for (int i = 0; i < before + 1 + after; ++i) {
            double t0 = now_ms();
            game_frame(&loop);
            quiet.push_back(now_ms() - t0);
        }
        quiet_ratios.push_back(*std::max_element(quiet.begin(), quiet.end()) / median(quiet));
        std::vector<double> times;
        for (int i = 0; i < before; ++i) {
            double t0 = now_ms();
            game_frame(&loop);
            times.push_back(now_ms() - t0);
        }
        u32 pictures = keep.pictures;
        LPARAM down = 1 | (0x58 << 16), up = down | (1u << 30) | (1u << 31);
        PostMessageW(window.handle, WM_KEYDOWN, VK_F12, down);
        PostMessageW(window.handle, WM_KEYUP, VK_F12, up);
        double pressed = now_ms();
        double t0 = now_ms();
        game_frame(&loop);
        double f12 = now_ms() - t0;
        times.push_back(f12);
        double written = -1;
        for (int i = 0; i < after || (written < 0 && i < 2000); ++i) {
            t0 = now_ms();
            game_frame(&loop);
            double t1 = now_ms();
            times.push_back(t1 - t0);
            if (written < 0 && keep.pictures != pictures) written = t1 - pressed;
        }
        if (written < 0) {
            printf("round %d: no picture written\n", round + 1);
            return 1;
        }
        double m = median(times);
        auto at = std::max_element(times.begin(), times.end());
        double longest = *at;
        printf("round %d: median frame %6.2f ms  longest %6.2f ms (%.2f x median, F12 %+d)  F12 frame %6.2f ms  "
               "picture written after %7.1f ms\n",
               round + 1, m, longest, longest / m, (int)(at - times.begin()) - before, f12, written);
        printf("         the same number of frames without F12: longest %.2f x median\n", quiet_ratios.back());
        all.insert(all.end(), times.begin(), times.end());
        f12_frames.push_back(f12);
        written_ms.push_back(written);
        ratios.push_back(longest / m);
    }
    printf("over %d rounds: median frame %.2f ms, median of the rounds' longest/median %.2f "
           "(without F12: %.2f), median F12 frame %.2f ms, median time to the written picture %.1f ms\n",
           rounds, median(all), median(ratios), median(quiet_ratios), median(f12_frames), median(written_ms));

    // The same picture encoded and written on this thread, as F12 once did inside the frame.
    keep_next = true;
    game_frame(&loop);
    if (!kept_rgb.empty()) {
        data_t scratch = data_arena_create(picture_scratch_bytes((u64)kept_width * kept_height));
        std::vector<double> inline_ms;
        for (int i = 0; i < 3; ++i) {
            i32 error = 0;
            double t0 = now_ms();
            picture_write_png(data_from_cstr("picture_timing/inline.png"), kept_rgb.data(), kept_width,
                              kept_height, &scratch, &error);
            inline_ms.push_back(now_ms() - t0);
        }
        printf("encoding and writing one picture on the frame's thread: median %.1f ms (%.1f frames)\n",
               median(inline_ms), median(inline_ms) / median(all));
    }
    keep_finish(&gl);
    gl_shutdown(&gl, &render_error);
    std::filesystem::remove_all(folder);
    return 0;
}
