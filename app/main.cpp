// The program's entry: start-up in a fixed order, the frame loop, shutdown.
//
// Start-up failure: when the window, the Direct3D device, the batches, the fonts or the memory
// of the command list or the poem cannot be set up, the program never spawns a word and never
// enters the loop. It releases what it made, writes log.txt (the technical lines: which call
// failed), tells the player what failed in one line on standard error ("Quenmira could not
// start: ...", naming every font file that cannot be used), shows the same line in a message
// box that Enter closes, and exits with code 1. The box is left out when standard error goes to
// a file or a pipe, or when QUENMIRA_NO_DIALOG is set to a non-empty value, so a script never
// waits on it.
//
// Every system call lives in window/, gl/d3d11/ and base/; this file only orders them.
#include "app/frame.h"
#include "app/game.h"
#include "app/keep.h"
#include "app/startup.h"
#include "base/file.h"
#include "base/log.h"
#include "base/os.h"
#include "gl/d3d11/d3d11.h"
#include "window/window.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(QUEN_STARTUP_BENCH)
// Start-up time by step, from entering main; printed after the first Present.
static u64 bench_entered;
static const char* bench_names[16];
static u64 bench_times[16];
static u32 bench_count;
static void bench_mark(const char* name)
{
    if (bench_count < 16) {
        bench_names[bench_count] = name;
        bench_times[bench_count++] = os_performance_counter();
    }
}
static void bench_report(void)
{
    f64 ms = 1000.0 / (f64)os_performance_frequency();
    u64 previous = bench_entered;
    for (u32 i = 0; i < bench_count; ++i) {
        printf("%-28s %9.1f ms  (+%.1f)\n", bench_names[i], (f64)(bench_times[i] - bench_entered) * ms,
               (f64)(bench_times[i] - previous) * ms);
        previous = bench_times[i];
    }
}
#define BENCH_MARK(name) bench_mark(name)
#else
#define BENCH_MARK(name) ((void)0)
#endif

// The player's line; the function names and calls that failed stay in log.txt.
static int startup_failed(const char* summary)
{
    char report[4096];
    int length = snprintf(report, sizeof(report), "Quenmira could not start: %s\n", summary);
    if (length < 0) length = 0;
    if ((u64)length >= sizeof(report)) length = (int)sizeof(report) - 1;
    fwrite(report, 1, (size_t)length, stderr);
    fflush(stderr);
    window_error_dialog(data_t{(u64)length, (u64)length, (u8*)report});
    return 1;
}

int main(int argc, char** argv, char** envp)
{
    (void)envp;
#if defined(QUEN_STARTUP_BENCH)
    bench_entered = os_performance_counter();
#endif
    // The log keeps what goes wrong during play (a poem that cannot be saved) for log.txt.
    log_start();

    // 1. Paths and arguments.
    startup_paths(argc, argv);

    // 2. The window, fullscreen over its monitor; 1280 x 720 at 96 DPI is the framed size,
    // the same physical size at any display scale.
    window_t window = {};
    i32 window_error = 0;
    window_create(&window, DATA_LITERAL("Quenmira"), 1280, 720, window_centered, window_centered,
                  window_fullscreen | window_dpi_scaled, &window_error);
    game.window = &window;
    BENCH_MARK("window_create");

    // 3.-9. The renderer, the batches and fonts, the generator, the words, the poem arena and
    // the introduction.
    gl_t gl = {};
    i32 render_error = 0;
    const char* failure = nullptr;
    if (window_error != 0) {
        failure = "the window could not be created.";
    } else {
        game_start_t options = {};
#if defined(QUEN_STARTUP_BENCH)
        options.step_done = bench_mark;
#endif
        failure = game_start(&window, &gl, &render_error, &options);
    }
    if (failure) {
        gl_shutdown(&gl, &render_error);
        window_destroy(&window);
        // The file code is program-wide and the first failure wins: a font that could not be
        // read has set it, and it must not keep the technical lines from reaching log.txt.
        file_error = 0;
        log_flush(DATA_LITERAL("log.txt"));
        return startup_failed(failure);
    }

    // The poem's file and the pictures are named from the local time the game started.
    keep_start();

#if defined(QUEN_DEVICE_LOSS_SWITCH)
    // The device-loss test build: QUEN_LOSE_DEVICE_AT_PRESENT=n makes Present number n report
    // the device removed, and so does the Present after each F11 (below);
    // QUEN_RECREATE_FAILS_MS=m keeps device creation failing m ms after.
    if (const char* at = getenv("QUEN_LOSE_DEVICE_AT_PRESENT"))
        gl_device_fault.present_lost_at = (u32)strtoul(at, nullptr, 10);
    if (const char* ms = getenv("QUEN_RECREATE_FAILS_MS"))
        gl_device_fault.create_fail_ms = (u32)strtoul(ms, nullptr, 10);
#endif

    game_loop_t loop = {};
    loop.window = &window;
    loop.gl = &gl;
    loop.render_error = &render_error;
    while (window.running) {
        game_frame(&loop);
#if defined(QUEN_DEVICE_LOSS_SWITCH)
        const u8 key_f11 = 109;
        if (window_key_went_down(window.keys[key_f11])) {
            gl_device_fault.present_lost_at = gl_device_fault.presents + 1;
            gl_device_fault.fired = 0;
        }
#endif
#if defined(QUEN_STARTUP_BENCH)
        // Start-up time: from entering main to the first Present, Wine's own start excluded.
        BENCH_MARK("first frame presented");
        bench_report();
        window.running = 0;
#endif
    }

    // A picture still being written is finished first: a process that ends under its writer
    // would leave a cut file.
    keep_finish(&gl);
    // The swap chain's last release, after its views, is what lets the process end cleanly.
    // The window is left to end with the process: destroying a shown window first makes Wine
    // without a window manager wait about two seconds for its unmapping.
    gl_shutdown(&gl, &render_error);
    log_flush(DATA_LITERAL("log.txt"));
    return 0;
}
