// The game minimised and restored on a real window under Wine, as a player does it: the
// program's own start-up and frame loop, ShowWindow(SW_MINIMIZE) from the game's thread, and
// ShowWindow(SW_RESTORE) from another thread while the loop sleeps in its pump. Ten round trips
// from fullscreen, then ten from the framed 1280 x 720 window (once the words placed in the
// fullscreen field have come back inside it); after every restore the next drawn frame is read
// back from the swap chain's buffer before Present and must show the words.
//
// It also prints, for the record: the process's CPU time per second while minimised against
// the same while drawing and while its thread sleeps, and the resident memory before and after
// each set of round trips (and after each trip).
#include <windows.h>
#include <psapi.h>
#include <d3d11_1.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "app/dictionary.h"
#include "app/frame.h"
#include "app/game.h"
#include "app/startup.h"
#include "base/log.h"
#include "gl/d3d11/d3d11.h"
#include "tests/d3d11/d3d11_test_util.h"
#include "window/window.h"

static window_t window;
static gl_t gl;
static i32 render_error;

// The frame read back by the loop's `submitted` step when asked for.
static bool read_next;
static test_pixels_t read_back;
static void read_back_buffer(void)
{
    if (!read_next) return;
    read_next = false;
    ID3D11Texture2D* buffer = nullptr;
    if (FAILED(window.gl.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), (void**)&buffer))) return;
    read_back = test_read_pixels(window.gl.device, window.gl.context, buffer);
    buffer->Release();
}

// Pixels that are not the black clear: the words (fading words are dim, and the swap chain's
// buffer reads back unencoded under Wine, see ENGINEERING.md), and the brightest channel.
static u32 lit_pixels(const test_pixels_t& pixels, u32* brightest)
{
    u32 count = 0;
    *brightest = 0;
    for (size_t i = 0; i + 3 < pixels.rgba.size(); i += 4) {
        u32 value = pixels.rgba[i] > pixels.rgba[i + 1] ? pixels.rgba[i] : pixels.rgba[i + 1];
        if (value > *brightest) *brightest = value;
        if (value > 8) count++;
    }
    return count;
}

static double cpu_seconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](FILETIME t) { return (double)(((u64)t.dwHighDateTime << 32) | t.dwLowDateTime) * 1e-7; };
    return seconds(kernel) + seconds(user);
}

static double wall_seconds()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

static double resident_mib()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return -1;
    return (double)counters.WorkingSetSize / (1024.0 * 1024.0);
}

// Restores the window from another thread after `delay_ms`, as the taskbar would. If the loop
// has drawn nothing a minute later, it wakes the pump with a message of its own and says so: a
// sleeping pump that a restore does not wake is a fault. (The minute bounds that hang only: a
// busy machine may take seconds to draw the frame after a restore.)
struct restorer_t {
    HWND window;
    DWORD delay_ms;
    HANDLE drawn;  // set by the test's thread once a frame is drawn again
    bool nudged;
    double cpu_at_restore, wall_at_restore;
};
static DWORD WINAPI restore_later(void* parameter)
{
    restorer_t* r = (restorer_t*)parameter;
    Sleep(r->delay_ms);
    r->cpu_at_restore = cpu_seconds();
    r->wall_at_restore = wall_seconds();
    ShowWindow(r->window, SW_RESTORE);
    if (WaitForSingleObject(r->drawn, 60000) == WAIT_TIMEOUT) {
        r->nudged = true;
        PostMessageW(r->window, WM_USER, 0, 0);
    }
    return 0;
}

struct Minimise : ::testing::Test {
    game_loop_t loop = {};

    static void SetUpTestSuite()
    {
        test_log_capture();
        i32 window_error = 0;
        window_create(&window, DATA_LITERAL("Quenmira"), 1280, 720, window_centered, window_centered,
                      window_fullscreen, &window_error);
        ASSERT_EQ(window_error, 0) << test_log;
        const char* failure = game_start(&window, &gl, &render_error, nullptr);
        ASSERT_EQ(failure, nullptr) << failure << "\n" << test_log;
    }
    static void TearDownTestSuite()
    {
        gl_shutdown(&gl, &render_error);
        log_set_echo(nullptr);
    }
    void SetUp() override
    {
        ASSERT_NE(window.handle, nullptr);
        loop.window = &window;
        loop.gl = &gl;
        loop.render_error = &render_error;
        loop.submitted = read_back_buffer;
    }

    // Frames until one is drawn (at most `limit`); the number run.
    u32 frames_until_drawn(u32 limit)
    {
        for (u32 i = 1; i <= limit; i++)
            if (game_frame(&loop)) return i;
        return 0;
    }

    // One round trip; true when the frame after the restore shows the words. With cpu set,
    // the window stays minimised for a second and the CPU time of that second is kept.
    bool round_trip(double* cpu_per_second_minimised)
    {
        ShowWindow(window.handle, SW_MINIMIZE);
        EXPECT_FALSE(game_frame(&loop));  // nothing to draw into
        EXPECT_TRUE(window.width <= 0 || window.height <= 0) << window.width << " x " << window.height;
        restorer_t restorer = {window.handle, cpu_per_second_minimised ? 1000u : 100u,
                               CreateEventW(nullptr, TRUE, FALSE, nullptr), false, 0, 0};
        double cpu = cpu_seconds(), wall = wall_seconds();
        HANDLE thread = CreateThread(nullptr, 0, restore_later, &restorer, 0, nullptr);
        // Sleeps in the pump until the restore's messages come.
        bool drawn = frames_until_drawn(5) != 0;
        SetEvent(restorer.drawn);
        WaitForSingleObject(thread, 120000);
        // The process's CPU time from the minimise to the restore, per second.
        if (cpu_per_second_minimised)
            *cpu_per_second_minimised = (restorer.cpu_at_restore - cpu) / (restorer.wall_at_restore - wall);
        CloseHandle(thread);
        CloseHandle(restorer.drawn);
        EXPECT_TRUE(drawn) << "no frame drawn after the restore";
        EXPECT_FALSE(restorer.nudged) << "the restore did not wake the sleeping pump";
        // The frame after the restore, read back before its Present.
        read_next = true;
        read_back = {};
        EXPECT_EQ(frames_until_drawn(5), 1u);
        EXPECT_EQ(render_error, 0) << test_log;
        EXPECT_EQ(read_back.width, (u32)window.width);
        EXPECT_EQ(read_back.height, (u32)window.height);
        u32 brightest = 0;
        u32 lit = lit_pixels(read_back, &brightest);
        EXPECT_GT(lit, 50u) << "lit pixels " << lit << ", brightest " << brightest << ", words at "
                            << game.word_slots.position[0].x << ", " << game.word_slots.position[0].y;
        return lit > 50;
    }

    // Words keep their slots when the window shrinks, so words placed in the fullscreen field
    // may lie outside the framed window until they fade and come back inside the new field
    // (their longest life is 9 s of the game's clock, which a busy machine slows: the clock
    // takes at most 0.1 s a frame). Runs frames until every word shown is inside it; false if
    // that takes longer than `limit_seconds`, a bound for a hang only.
    bool frames_until_words_inside_field(double limit_seconds)
    {
        u32 shown = game.intro ? dic_title_last : word_slot_count;
        double start = wall_seconds();
        while (wall_seconds() - start < limit_seconds) {
            game_frame(&loop);
            bool inside = true;
            for (u32 i = 0; i < shown && inside; i++) {
                word_point_t p = game.word_slots.position[i];
                inside = p.x >= game.word_area[0] && p.x < game.word_area[2] && p.y >= game.word_area[1] &&
                         p.y < game.word_area[3];
            }
            if (inside) return true;
        }
        return false;
    }

    void ten_round_trips(const char* mode)
    {
        ASSERT_EQ(frames_until_drawn(10), 1u);
        // CPU time per second while drawing, for comparison.
        double cpu = cpu_seconds(), wall = wall_seconds();
        u32 frames = 0;
        while (wall_seconds() - wall < 1.0) frames += game_frame(&loop) ? 1 : 0;
        double drawing = (cpu_seconds() - cpu) / (wall_seconds() - wall);
        // The floor: the same process with its thread asleep for a second.
        cpu = cpu_seconds();
        wall = wall_seconds();
        Sleep(1000);
        double asleep = (cpu_seconds() - cpu) / (wall_seconds() - wall);
        double before = resident_mib();
        double minimised = -1;
        char trips[256] = "";
        for (u32 trip = 1; trip <= 10; trip++) {
            SCOPED_TRACE(trip);
            EXPECT_TRUE(round_trip(trip == 1 ? &minimised : nullptr)) << mode << ": no words after restore " << trip;
            snprintf(trips + strlen(trips), sizeof(trips) - strlen(trips), " %.0f", resident_mib());
        }
        double after = resident_mib();
        printf("%s: CPU per second minimised %.1f ms, drawing %.1f ms (%u frames drawn in that second), "
               "thread asleep %.1f ms\n"
               "%s: resident %.1f MiB before ten round trips, %.1f MiB after; after each:%s\n",
               mode, minimised * 1000.0, drawing * 1000.0, frames, asleep * 1000.0, mode, before, after, trips);
        fflush(stdout);
    }
};

TEST_F(Minimise, TenRoundTripsFromFullscreenThenFromTheFramedWindow)
{
    ASSERT_EQ(window.fullscreen, 1u);
    ten_round_trips("fullscreen");
    ASSERT_EQ(window.fullscreen, 1u);

    window_toggle_fullscreen(&window);
    ASSERT_EQ(window.fullscreen, 0u);
    ASSERT_TRUE(frames_until_words_inside_field(300.0)) << "the words did not come back inside the framed window";
    ten_round_trips("framed 1280 x 720");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 720);
    EXPECT_EQ(test_log.find("[ERROR]"), std::string::npos) << test_log;
}
