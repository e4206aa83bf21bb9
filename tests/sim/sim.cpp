// The simulator's games: cases made from a seed, played frame by frame through game_frame with
// every invariant checked, cut down when they fail, saved and read back as text.
#include "sim.h"
#include "sim_system.h"
#include "app/dictionary.h"
#include "app/frame.h"
#include "app/game.h"
#include "app/keep.h"
#include "app/startup.h"
#include "base/file.h"
#include "base/log.h"
#include "base/os.h"
#include "base/os_fault.h"
#include "common/test_fonts.h"
#include "gl/batch.h"
#include "gl/command.h"
#include "gl/d3d11/d3d11.h"
#include "gl/frame.h"
#include "recorder.h"
#include "stb_image.h"
#include <algorithm>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char* const sim_kind_names[sim_kind_count] = {
    "pace", "stall", "move", "word", "down", "up", "key", "focus", "capture-lost", "minimise", "restore",
    "size", "dpi", "lose", "recreate-fail", "place", "bake-fail", "clipboard", "writer", "close"};

// The folder the simulator was started in: saved games go there, not into a game's folder.
static std::string sim_start_folder;

// ---- Generation ------------------------------------------------------------------------------

struct sim_random_t {
    u64 state;
};
static u64 sim_next(sim_random_t* r)
{
    u64 z = (r->state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
static i32 sim_range(sim_random_t* r, i32 low, i32 high) { return low + (i32)(sim_next(r) % (u64)(high - low + 1)); }
static bool sim_chance(sim_random_t* r, u32 per_ten_thousand) { return sim_next(r) % 10000 < per_ten_thousand; }

static const u32 vk_escape = 0x1b, vk_f12 = 0x7b, vk_control = 0x11, vk_c = 0x43, vk_menu = 0x12, vk_f4 = 0x73;
// Keyboard play: the arrows, Tab (Shift+Tab), Enter, Space and F2, which reads out the poem.
static const u32 vk_left = 0x25, vk_up = 0x26, vk_right = 0x27, vk_down = 0x28, vk_tab = 0x09, vk_return = 0x0d,
                 vk_space = 0x20, vk_f2 = 0x71, vk_shift = 0x10;

sim_case_t sim_generate(u64 seed)
{
    sim_random_t r = {seed};
    sim_case_t game = {};
    game.seed = seed;
    static const i32 monitors[][2] = {{640, 360}, {800, 600}, {1024, 576}, {1280, 720}, {320, 200}, {1920, 1080}};
    u32 m = (u32)sim_range(&r, 0, 9);
    m = m < 5 ? m : m < 9 ? (u32)sim_range(&r, 0, 3) : 5;
    game.monitor_width = monitors[m][0];
    game.monitor_height = monitors[m][1];
    static const u32 dpis[] = {96, 120, 144, 168, 192};
    game.dpi = sim_chance(&r, 6000) ? 96 : dpis[sim_range(&r, 0, 4)];
    game.frames = (u32)sim_range(&r, 300, 2500);
    auto add = [&](u32 frame, u8 kind, i32 a = 0, i32 b = 0, i32 c = 0) {
        game.events.push_back(sim_event_t{frame, kind, a, b, c});
    };
    // What is held and must be let go later: button -> frame, key -> frame.
    u32 held_button_until[4] = {};
    u32 held_key_until[256] = {};
    u32 minimised_until = 0, unfocused_until = 0, pictures_pending = 0;
    u32 losses = 0;
    u32 keyboard_until = 0;  // a stretch of keyboard play: the mouse keeps still
    i32 w = game.monitor_width, h = game.monitor_height;
    for (u32 f = 0; f < game.frames; ++f) {
        if (f == 0 || sim_chance(&r, 250)) {
            u32 pace = (u32)sim_range(&r, 0, 9);
            add(f, sim_pace, pace < 4 ? 16 : pace < 7 ? sim_range(&r, 100, 200) : 1000);
        }
        if (sim_chance(&r, 40)) add(f, sim_stall, sim_range(&r, 200, 5000));
        for (u32 b = 1; b <= 3; ++b)
            if (held_button_until[b] == f && f) add(f, sim_up, (i32)b), held_button_until[b] = 0;
        for (u32 k = 0; k < 256; ++k)
            if (held_key_until[k] == f && f) add(f, sim_key, (i32)k, 0), held_key_until[k] = 0;
        if (minimised_until == f && f) add(f, sim_restore), minimised_until = 0;
        if (unfocused_until == f && f) {
            // Back by a click on a word or a plain focus change.
            if (sim_chance(&r, 5000)) {
                add(f, sim_word, sim_range(&r, 0, 31), sim_range(&r, 5, 95), sim_range(&r, 5, 95));
                add(f, sim_down, 1);
                add(f, sim_up, 1);
            } else {
                add(f, sim_focus, 1);
            }
            unfocused_until = 0;
        }
        u32 roll = (u32)sim_range(&r, 0, 9999);
        bool keyboard = f < keyboard_until;
        bool stroked = false;  // Ctrl+C copies the poem as the frame found it: not with a stroke
        if (keyboard) {
            // One stroke a frame at most: arrows and Enter may be held (they repeat).
            if (sim_chance(&r, 3000)) {
                static const u32 strokes[] = {vk_left, vk_right, vk_up, vk_down, vk_tab, vk_tab, vk_return, vk_return, vk_space, vk_f2};
                u32 vk = strokes[sim_range(&r, 0, 9)];
                bool shift = vk == vk_tab && sim_chance(&r, 3000);
                if (held_key_until[vk]) vk = vk_tab;  // still held: another key instead
                if (!held_key_until[vk]) {
                    stroked = true;
                    if (shift) add(f, sim_key, vk_shift, 1);
                    add(f, sim_key, (i32)vk, 1);
                    bool holdable = vk == vk_return || (vk >= vk_left && vk <= vk_down);
                    if (holdable && sim_chance(&r, 1000)) held_key_until[vk] = f + (u32)sim_range(&r, 1, 20);
                    else add(f, sim_key, (i32)vk, 0);
                    if (shift) add(f, sim_key, vk_shift, 0);
                }
            }
        } else if (sim_chance(&r, 60)) {
            keyboard_until = f + (u32)sim_range(&r, 20, 300);
        }
        if (keyboard) {
        } else if (roll < 2500) {
            if (sim_chance(&r, 600)) add(f, sim_move, sim_range(&r, -200, w + 200), sim_range(&r, -200, h + 200));
            else add(f, sim_move, sim_range(&r, 0, w - 1), sim_range(&r, 0, h - 1));
        } else if (roll < 3300) {
            add(f, sim_word, sim_range(&r, 0, 31), sim_range(&r, 5, 95), sim_range(&r, 5, 95));
        }
        u32 act = (u32)sim_range(&r, 0, 9999);
        if (act < 500) {  // a tap
            add(f, sim_down, 1);
            if (sim_chance(&r, 1000)) add(f, sim_move, sim_range(&r, -50, w + 50), sim_range(&r, -50, h + 50));
            add(f, sim_up, 1);
        } else if (act < 650 && !held_button_until[1]) {  // held
            add(f, sim_down, 1);
            held_button_until[1] = f + (u32)sim_range(&r, 1, 30);
        } else if (act < 720) {  // double and triple clicks
            u32 n = sim_chance(&r, 7000) ? 2 : 3;
            for (u32 i = 0; i < n; ++i) add(f, sim_down, 1), add(f, sim_up, 1);
        } else if (act < 800 && !held_button_until[2]) {  // right or middle, held or tapped
            u32 b = (u32)sim_range(&r, 2, 3);
            add(f, sim_down, (i32)b);
            if (sim_chance(&r, 5000)) add(f, sim_up, (i32)b);
            else held_button_until[b] = f + (u32)sim_range(&r, 1, 20);
        } else if (act < 880) {  // F12, tapped or held
            add(f, sim_key, vk_f12, 1);
            if (sim_chance(&r, 7000)) add(f, sim_key, vk_f12, 0);
            else held_key_until[vk_f12] = f + (u32)sim_range(&r, 1, 40);
            pictures_pending++;
        } else if (act < 930 && !stroked) {  // Ctrl+C
            add(f, sim_key, vk_control, 1);
            add(f, sim_key, vk_c, 1);
            add(f, sim_key, vk_c, 0);
            add(f, sim_key, vk_control, 0);
        } else if (act < 960) {  // Escape, tapped or held
            add(f, sim_key, vk_escape, 1);
            if (sim_chance(&r, 7000)) add(f, sim_key, vk_escape, 0);
            else held_key_until[vk_escape] = f + (u32)sim_range(&r, 1, 30);
        } else if (act < 985 && !unfocused_until && !minimised_until) {
            add(f, sim_focus, 0);
            unfocused_until = f + (u32)sim_range(&r, 2, 120);
        } else if (act < 995 && !minimised_until && !unfocused_until) {
            add(f, sim_minimise);
            minimised_until = f + (u32)sim_range(&r, 2, 60);
        } else if (act < 1015) {
            add(f, sim_size, sim_range(&r, 40, w), sim_range(&r, 30, h));
        } else if (act < 1020) {
            add(f, sim_dpi, (i32)dpis[sim_range(&r, 0, 4)]);
        } else if (act < 1035 && losses < 6) {
            losses++;
            add(f, sim_lose, sim_range(&r, 0, 2));
            if (sim_chance(&r, 3000)) add(f, sim_recreate_fail, sim_range(&r, 1, 4));
        } else if (act < 1065) {
            add(f, sim_place, sim_range(&r, 0, 2), sim_chance(&r, 3500) ? 0 : sim_range(&r, 1, 5));
        } else if (act < 1070) {
            add(f, sim_bake_fail);
        } else if (act < 1090) {
            add(f, sim_clipboard, sim_chance(&r, 5000) ? 1 : 0);
        } else if (act < 1110) {
            add(f, sim_capture_lost);
        }
        if (pictures_pending && sim_chance(&r, 800)) {
            add(f, sim_writer, sim_range(&r, 1, 3));
            if (sim_chance(&r, 3000)) pictures_pending--;
        }
    }
    if (sim_chance(&r, 5000)) {
        add(game.frames - 1, sim_key, vk_menu, 1);
        add(game.frames - 1, sim_key, vk_f4, 1);
    }
    return game;
}

// ---- Text form -------------------------------------------------------------------------------

std::string sim_event_text(const sim_event_t& e)
{
    char line[128];
    snprintf(line, sizeof(line), "%u %s %d %d %d", e.frame, e.kind < sim_kind_count ? sim_kind_names[e.kind] : "?",
             e.a, e.b, e.c);
    return line;
}

static std::string sim_outside_path(const char* path)
{
    if (path[0] == '/' || sim_start_folder.empty()) return path;
    return sim_start_folder + "/" + path;
}

bool sim_case_write(const sim_case_t& game, const char* path, const sim_result_t* result)
{
    FILE* f = fopen(sim_outside_path(path).c_str(), "w");
    if (!f) return false;
    fprintf(f, "# A game of the simulator (scripts/simulate.sh --replay FILE).\n");
    if (result && result->failed)
        fprintf(f, "# Broke \"%s\" at frame %u: %s\n", result->invariant.c_str(), result->frame, result->detail.c_str());
    fprintf(f, "seed %llu\nmonitor %d %d\ndpi %u\nframes %u\n", (unsigned long long)game.seed, game.monitor_width,
            game.monitor_height, game.dpi, game.frames);
    for (const sim_event_t& e : game.events) fprintf(f, "%s\n", sim_event_text(e).c_str());
    return fclose(f) == 0;
}

bool sim_case_read(const char* path, sim_case_t* game)
{
    FILE* f = fopen(sim_outside_path(path).c_str(), "r");
    if (!f) return false;
    *game = sim_case_t{};
    char line[256];
    bool ok = true;
    while (ok && fgets(line, sizeof(line), f)) {
        if (line[0] == '#' || line[0] == '\n') continue;
        unsigned long long seed;
        char name[64];
        sim_event_t e = {};
        if (sscanf(line, "seed %llu", &seed) == 1) game->seed = seed;
        else if (sscanf(line, "monitor %d %d", &game->monitor_width, &game->monitor_height) == 2) {}
        else if (sscanf(line, "dpi %u", &game->dpi) == 1) {}
        else if (sscanf(line, "frames %u", &game->frames) == 1) {}
        else if (sscanf(line, "%u %63s %d %d %d", &e.frame, name, &e.a, &e.b, &e.c) == 5) {
            u32 k = 0;
            while (k < sim_kind_count && strcmp(sim_kind_names[k], name) != 0) ++k;
            ok = k < sim_kind_count;
            e.kind = (u8)k;
            game->events.push_back(e);
        } else {
            ok = false;
        }
    }
    fclose(f);
    return ok && game->monitor_width > 0 && game->monitor_height > 0 && game->frames > 0;
}

// ---- The game's world: folders that fail, the writer's turns ---------------------------------

enum : i32 { place_fine, place_blocked, place_removed, place_read_only, place_full, place_offline };

struct sim_world_t {
    std::string root;        // this process's folder; each game plays in root/game
    std::string places[3];   // Documents\Quenmira, local app data\Quenmira, poems
    i32 mode[3];
    std::string log;         // every message this game logged
    u32 log_lines;
};
static sim_world_t world;

static u32 sim_place_of(const char* path)
{
    if (!path) return 3;
    for (u32 i = 0; i < 3; ++i) {
        const std::string& p = world.places[i];
        if (strncmp(path, p.c_str(), p.size()) == 0 && (path[p.size()] == 0 || path[p.size()] == '/')) return i;
    }
    return 3;
}

// Files open for writing in a full place: their writes fail.
static i32 sim_full_fds[16];
static u32 sim_fault(u32 operation, const char* path, i32 fd)
{
    if (operation == os_fault_close) {
        for (i32& f : sim_full_fds)
            if (f == fd) f = -1;
        return 0;
    }
    if (operation == os_fault_write || operation == os_fault_flush) {
        for (i32 f : sim_full_fds)
            if (f == fd && fd >= 0) return 28;  // ENOSPC
        return 0;
    }
    u32 place = sim_place_of(path);
    if (place > 2) return 0;
    i32 mode = world.mode[place];
    if (operation == os_fault_open_write && fd >= 0) {
        // Opened: in a full place its writes will fail.
        if (mode == place_full)
            for (i32& f : sim_full_fds)
                if (f < 0) {
                    f = fd;
                    break;
                }
        return 0;
    }
    if (mode == place_offline) return 5;  // EIO
    bool inside = strlen(path) > world.places[place].size();
    if (mode == place_read_only && inside) return 13;  // EACCES
    return 0;
}

static void sim_close_full_fds(void)
{
    for (i32& f : sim_full_fds) f = -1;
}

static void sim_remove_tree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
                sim_remove_tree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

static std::vector<std::string> sim_list(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

static std::string sim_slurp(const std::string& path)
{
    std::string s;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) s.append(buffer, n);
        fclose(f);
    }
    return s;
}

static void sim_set_place(u32 place, i32 mode)
{
    const std::string& path = world.places[place];
    i32 old = world.mode[place];
    if (old == place_blocked) unlink(path.c_str());  // what was in the way goes
    world.mode[place] = mode;
    if (mode == place_blocked) {
        sim_remove_tree(path);
        if (FILE* f = fopen(path.c_str(), "w")) fclose(f);
    } else if (mode == place_removed) {
        sim_remove_tree(path);
        world.mode[place] = place_fine;  // made again at the next save
    }
}

static bool sim_place_writable(u32 place) { return world.mode[place] == place_fine; }

// The writer's turns: it waits at turn t until `allowed` passes t.
static std::mutex sim_writer_mutex;
static std::condition_variable sim_writer_moved;
static u32 sim_writer_allowed;
static i32 sim_writer_at = -1;

static void sim_gate(u32 turn)
{
    std::unique_lock<std::mutex> lock(sim_writer_mutex);
    if (turn == keep_writer_turn_wait) {
        // The game's thread waits for the reading: let the writer read, no further.
        if (sim_writer_allowed < 1) sim_writer_allowed = 1;
        sim_writer_moved.notify_all();
        return;
    }
    sim_writer_at = (i32)turn;
    sim_writer_moved.notify_all();
    sim_writer_moved.wait(lock, [&] { return sim_writer_allowed > turn; });
}

// Lets the writer on to `level` (1 read, 2 write, 3 done) and waits until it is there, so that
// what the next frame finds does not depend on the machine.
static void sim_writer_advance(u32 level)
{
    // Without a writer there is nothing to let on; the next one starts from its first turn.
    if (!keep.picture.thread && level < 3) return;
    {
        std::unique_lock<std::mutex> lock(sim_writer_mutex);
        if (level > sim_writer_allowed) sim_writer_allowed = level;
        sim_writer_moved.notify_all();
    }
    if (!keep.picture.thread) return;
    if (sim_writer_allowed >= 3) {
        while (!keep_picture_writer_done()) {
            timespec t = {0, 100000};
            nanosleep(&t, nullptr);
        }
        return;
    }
    std::unique_lock<std::mutex> lock(sim_writer_mutex);
    sim_writer_moved.wait(lock, [&] { return sim_writer_at >= (i32)sim_writer_allowed || keep_picture_writer_done(); });
}

static void sim_log_echo(const u8* message, u64 length)
{
    world.log.append((const char*)message, (size_t)length);
    for (u64 i = 0; i < length; ++i) world.log_lines += message[i] == '\n';
}

// The log's blocks given back, and a fresh log: each game's log.txt holds that game alone.
static void sim_log_restart(void)
{
    data_block_t* sentinel = &log_state.blocks;
    if (log_state.mutex) {
        for (data_block_t* b = sentinel->next; b && b != sentinel; b = b->next)
            if (b->bytes) os_memory_release(b->bytes, b->reserved);
        if (log_state.block_records.bytes) os_memory_release(log_state.block_records.bytes, log_state.block_records.reserved);
    }
    log_stop();
    log_start();
}

// ---- One game --------------------------------------------------------------------------------

static u64 sim_clock_now;
static u64 sim_counter(void) { return sim_clock_now; }
static u64 sim_frequency(void) { return 1000000; }

static window_t sim_window;
static gl_t sim_gl;
static i32 sim_render_error;
static bool sim_started;

static void sim_process_end(void)
{
    if (sim_start_folder.empty() || chdir(sim_start_folder.c_str()) != 0) return;
    sim_remove_tree(world.root);
}

static bool sim_process_start(void)
{
    if (sim_started) return true;
    char here[4096];
    if (getcwd(here, sizeof(here))) sim_start_folder = here;
    atexit(sim_process_end);
    char root[256];
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // A folder named in other scripts, as a player's user name may be: the notice that names
    // it must draw every character (the East Asian ones lent by the stand-in font). The process
    // number has a fixed width: the notice wraps by the path's length, and a replay runs in
    // another process.
    snprintf(root, sizeof(root), "%s/quen_sim_%07d_\xC5\x81ukasz_\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD_\xE5\xB1\xB1\xE7\x94\xB0",
             base, (int)getpid());
    world.root = root;
    sim_remove_tree(world.root);
    mkdir(root, 0777);
    recorder_reset();
    log_set_echo(sim_log_echo);
    sim_system_reset(&sim_window, 640, 360, 96);
    sim_gl = gl_t{};
    sim_render_error = 0;
    gl_initialize(&sim_window, game_gl_options, &sim_render_error);
    sim_gl.window = &sim_window;
    sim_gl.commands = data_arena_create(game_command_arena_size);
    gl_projection_update(&sim_gl);
    if (!test_default_font_atlas()) return false;
#ifdef QUEN_TEST_CJK_FONT
    const data_t lenders[] = {DATA_LITERAL(TEST_CJK_PATH)};
    gl_default_font_lenders_use(lenders, 1);
#endif
    game = game_t{};
    game.window = &sim_window;
    game.shape_batch = gl_batch_create(&sim_gl, 1000, 1000, nullptr, nullptr, &sim_render_error);
    game.text_batch = gl_text_batch_create(&sim_gl, 10000, 10000, nullptr, nullptr, nullptr, 24, nullptr, &sim_render_error);
    if (sim_render_error || !game.text_batch) return false;
    keep_picture_gate = sim_gate;
    os_fault = sim_fault;
    sim_started = true;
    return true;
}

struct sim_play_t {
    const sim_case_t* game;
    const sim_options_t* options;
    sim_result_t result;
    std::string expected_poem;
    u32 pending_presses[2 * game_press_capacity][2];
    u32 pending_count;
    u32 pace_ms;
    u32 recreate_fail_until;
    u32 scale_frames;         // drawn frames with the device since the scale last changed
    u32 last_dpi;
    bool expect_failed;       // the last save found no place it could write
    u64 saved_poem;           // poem bytes at the last save
    u32 f12_frames;           // drawn frames that saw an F12 press
    size_t read_back_failures;  // "could not be read back" lines in the log so far
    std::vector<std::string> pictures_seen;  // pictures already decoded and checked
    std::vector<u32> salts;                  // the frame each of them was taken from
    u32 pictures_destroyed;                  // taken away with their folder
    u32 faults;               // events that may add a few log lines each
    u64 memory_start;
    u64 digest;
};

static void sim_fail(sim_play_t* play, u32 frame, const char* invariant, const std::string& detail)
{
    if (play->result.failed) return;
    play->result.failed = true;
    play->result.frame = frame;
    play->result.invariant = invariant;
    play->result.detail = detail;
}

static void sim_hash(sim_play_t* play, const void* bytes, size_t n)
{
    const u8* p = (const u8*)bytes;
    for (size_t i = 0; i < n; ++i) play->digest = (play->digest ^ p[i]) * 0x100000001b3ull;
}

static std::string sim_poem(void) { return std::string((const char*)game.poem.bytes, (size_t)game.poem.used); }

static std::string sim_crlf(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\r\n";
        else out += c;
    }
    return out;
}

static std::string sim_no_space(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\n' && c != '\r') out += c;
    return out;
}

static const char sim_notice_prefix[] = "Could not save the poem to ";

// The text commands of the frame just drawn.
struct sim_text_t {
    std::string text;
    f32 x, y;
};
struct sim_drawn_text_t {
    bool notice;
    std::string notice_text;  // its lines joined by spaces again
    sim_text_t notice_command;
    bool poem;
    std::string poem_text;
    sim_text_t poem_command;
    u32 word_texts;
    std::vector<sim_text_t> words;
};
static sim_drawn_text_t sim_drawn_text(void)
{
    sim_drawn_text_t d = {};
    gl_batch_t* batch = game.text_batch;
    f32 poem_left = game_lengths(game.scale).poem_left;
    const gl_command_t* commands = (const gl_command_t*)batch->commands.bytes;
    for (u32 i = 0; i < batch->command_count; ++i) {
        const gl_command_t& c = commands[i];
        if (c.type != gl_command_type_text) continue;
        std::string text((const char*)c.text.text.bytes, (size_t)c.text.text.used);
        // The notice is wrapped to the window's width: its line breaks were spaces.
        std::string joined = text;
        for (char& ch : joined)
            if (ch == '\n') ch = ' ';
        std::string bare = sim_no_space(text), bare_prefix = sim_no_space(sim_notice_prefix);
        if (bare.compare(0, bare_prefix.size(), bare_prefix) == 0) {
            d.notice = true;
            d.notice_text = joined;
            d.notice_command = sim_text_t{text, c.text.x, c.text.y};
        } else if (c.text.x == poem_left) {
            d.poem = true;
            d.poem_text += text;
            d.poem_command = sim_text_t{text, c.text.x, c.text.y};
        } else {
            d.word_texts++;
            d.words.push_back(sim_text_t{text, c.text.x, c.text.y});
        }
    }
    return d;
}

static u32 sim_lines(const std::string& text)
{
    u32 n = 1;
    for (char c : text) n += c == '\n';
    return n;
}

// The words inside the window, and the poem's lines above the notice's.
static void sim_check_layout(sim_play_t* play, u32 frame, const sim_drawn_text_t& d)
{
    const gl_font_t* font = game.text_batch->atlas->fonts;
    f32 w = (f32)sim_window.width, h = (f32)sim_window.height;
    f32 ascent = (f32)font->ascent * font->scale, descent = (f32)font->descent * font->scale;
    f32 drift = game_lengths(game.scale).drift;
    for (const sim_text_t& t : d.words) {
        data_t text = {t.text.size(), t.text.size(), (u8*)t.text.data()};
        gl_text_bounds_t b = gl_text_measure(font, text, codepoint_invalid, 0.0f, 0.0f);
        f32 width = b.max_x - b.min_x, height = ascent - descent;
        // A window too small for the word (with its drift) cannot hold it whole.
        if (w < width + drift + 1 || h < height + drift + 1) continue;
        if (t.x < -0.5f || t.x + width > w + 0.5f || t.y + descent < -0.5f || t.y + ascent > h + 0.5f)
            sim_fail(play, frame, "every word stays whole inside the window",
                     "\"" + t.text + "\" at " + std::to_string(t.x) + ", " + std::to_string(t.y) + " in " +
                         std::to_string((i32)w) + " x " + std::to_string((i32)h));
    }
    if (d.notice && d.poem && !d.poem_text.empty()) {
        f32 advance = (f32)(font->ascent - font->descent + font->line_gap) * font->scale;
        u32 poem_lines = sim_lines(d.poem_command.text);
        f32 poem_bottom = d.poem_command.y - (f32)(poem_lines - 1) * advance + descent;
        f32 notice_top = d.notice_command.y + ascent;
        // A window with room for one line shows the poem's newest line whatever else is there.
        if (poem_lines > 1 && poem_bottom < notice_top - 0.5f)
            sim_fail(play, frame, "the poem and the notice do not cover each other",
                     "the poem ends at " + std::to_string(poem_bottom) + ", the notice's top is at " +
                         std::to_string(notice_top));
        if (d.notice_command.y + descent < -0.5f)
            sim_fail(play, frame, "the notice is inside the window", std::to_string(d.notice_command.y));
    }
}

static void sim_check_pictures(sim_play_t* play, u32 frame, bool final);

static void sim_apply(sim_play_t* play, const sim_event_t& e)
{
    switch (e.kind) {
    case sim_pace: play->pace_ms = e.a > 0 ? (u32)e.a : 16; break;
    case sim_stall: sim_clock_now += (u64)(e.a > 0 ? e.a : 0) * 1000; sim_system.time_ms += (u32)e.a; break;
    case sim_move: sim_system_move(e.a, e.b); break;
    case sim_word: {
        const word_drawn_t* d = &game.word_drawn;
        if (e.a < 0 || (u32)e.a >= d->count || d->width != sim_window.width || d->height != sim_window.height) break;
        f32 x = d->left[e.a] + (d->right[e.a] - d->left[e.a]) * (f32)e.b / 100.0f;
        f32 y = d->bottom[e.a] + (d->top[e.a] - d->bottom[e.a]) * (f32)e.c / 100.0f;
        sim_system_move((i32)x, (i32)y);
        break;
    }
    case sim_down: if (e.a >= 1 && e.a <= 3) sim_system_button((u32)e.a, 1); break;
    case sim_up: if (e.a >= 1 && e.a <= 3) sim_system_button((u32)e.a, 0); break;
    case sim_key: sim_system_key((u32)e.a & 0xff, e.b ? 1 : 0); break;
    case sim_focus: sim_system_focus(e.a ? 1 : 0); break;
    case sim_capture_lost: sim_system_capture_lost(); break;
    case sim_minimise: sim_system_minimise(1); play->faults++; break;
    case sim_restore: sim_system_minimise(0); break;
    case sim_size: sim_system_size(e.a, e.b); break;
    case sim_dpi:
        if (e.a >= 96 && e.a <= 480) sim_system_dpi((u32)e.a);
        play->faults++;
        break;
    case sim_lose:
        play->faults++;
        if (e.a == 0) recorder_fail(rk_present, 1);
        else if (e.a == 1) recorder_fail(rk_buffer_map, 1);
        else recorder_fail(rk_resize_frame_buffer, 1);
        if (e.a == 2) sim_window.resized = 2;  // the loss shows at the next resize
        break;
    case sim_recreate_fail:
        play->faults++;
        recorder.fail_all[rk_initialize] = 1;
        play->recreate_fail_until = recorder.kind_count[rk_initialize] + (u32)(e.a > 0 ? e.a : 1);
        break;
    case sim_place:
        if (e.a >= 0 && e.a <= 2 && e.b >= 0 && e.b <= 5) {
            if (e.b == place_blocked || e.b == place_removed) {
                // The pictures in a folder taken away are the player's doing, not lost by the game.
                sim_check_pictures(play, 0, false);
                std::string prefix = world.places[e.a] + "/";
                for (size_t i = 0; i < play->pictures_seen.size();) {
                    if (play->pictures_seen[i].compare(0, prefix.size(), prefix) == 0) {
                        play->pictures_seen.erase(play->pictures_seen.begin() + (long)i);
                        play->pictures_destroyed++;
                    } else {
                        ++i;
                    }
                }
            }
            sim_set_place((u32)e.a, e.b);
        }
        play->faults++;
        break;
    case sim_bake_fail:
        recorder_fail(rk_texture_create, 1);
        play->faults++;
        play->scale_frames = 0;  // a bake that fails puts the text's deadline off
        break;
    case sim_clipboard: sim_system.clipboard_held = e.a ? 1 : 0; break;
    case sim_writer: if (e.a >= 1 && e.a <= 3) sim_writer_advance((u32)e.a); break;
    case sim_close: sim_system_key(vk_menu, 1); sim_system_key(vk_f4, 1); break;
    }
}

static void sim_game_start(sim_play_t* play)
{
    const sim_case_t* c = play->game;
    std::string dir = world.root + "/game";
    sim_remove_tree(dir);
    mkdir(dir.c_str(), 0777);
    if (chdir(dir.c_str()) != 0) return;
    mkdir("Documents", 0777);
    mkdir("Local", 0777);
    world.places[0] = dir + "/Documents/Quenmira";
    world.places[1] = dir + "/Local/Quenmira";
    world.places[2] = "poems";
    for (i32& m : world.mode) m = place_fine;
    sim_close_full_fds();
    world.log.clear();
    world.log_lines = 0;
    sim_log_restart();

    // The renderer as after a fresh start: every device object made again.
    recorder_reset();
    log_set_echo(sim_log_echo);
    recorder.capture_frames = 1;
    recorder.device_removed = 1;
    sim_system_reset(&sim_window, c->monitor_width, c->monitor_height, c->dpi);
    sim_gl.device_lost = 0;
    sim_gl.frame_failed = 0;
    sim_gl.in_frame = 0;
    sim_render_error = 0;
    gl_device_recreate(&sim_gl, game_gl_options, &sim_render_error);
    gl_projection_update(&sim_gl);

    gl_batch_t* text = game.text_batch;
    gl_batch_t* shape = game.shape_batch;
    data_t poem = game.poem;
    if (!poem.bytes) poem = data_arena_create(poem_arena_size);
    poem.used = 0;
    game = game_t{};
    game.window = &sim_window;
    game.text_batch = text;
    game.shape_batch = shape;
    game.poem = poem;
    game.counter = sim_counter;
    game.frequency = sim_frequency;
    game.scale = window_scale(&sim_window);
    u32 pixels = game_lengths(game.scale).text_pixels;
    if (gl_default_font_atlas && gl_default_font_atlas->fonts[0].pixel_height != (f32)pixels) {
        i32 error = 0;
        gl_default_font_atlas_rebake(&sim_gl, pixels, &error);
    }
    random_seed(&game.random, c->seed, c->seed ^ 0x5851f42d4c957f2dull);
    word_area_update();
    for (u32 s = 0; s < word_slot_count; ++s) word_spawn(s);
    game.intro = 1;

    keep = keep_t{};
    data_t places[3] = {{world.places[0].size(), world.places[0].size(), (u8*)world.places[0].data()},
                        {world.places[1].size(), world.places[1].size(), (u8*)world.places[1].data()},
                        DATA_LITERAL("poems")};
    os_local_time_t started = {2026, 12, 18, 9, 30, 0};
    poem_file_start_places(&keep.file, places, 3, started);
    {
        std::lock_guard<std::mutex> lock(sim_writer_mutex);
        sim_writer_allowed = 0;
        sim_writer_at = -1;
    }
    sim_clock_now = 1000000;
    play->pace_ms = 16;
    play->last_dpi = c->dpi;
    play->memory_start = os_memory_outstanding();
}

// The words Enter and Space added in a frame that drew, told from the frame's input events and
// the accessible record before and after it: each press (no repeat; no Ctrl, Alt or Windows key)
// on a shown highlight adds the highlighted word. Before the frame the highlight is where the
// last frame left it; a mouse move or button press hides it; a key while it is hidden shows it
// and adds nothing; after an arrow or Tab it rests where this frame leaves it. False when the
// frame mixed them so that the word cannot be told from outside (the highlight moved or hid
// again after such a press).
static bool sim_keyed_words(const window_access_t& before, std::string* words)
{
    const window_access_t& after = sim_window.access;
    auto word_of = [](const window_access_t& a, u32 h) {
        std::string w((const char*)a.words[h - 1].text, a.words[h - 1].length);
        return w + (w.size() == 1 && strchr(".,;:", w[0]) ? "\n" : " ");
    };
    bool visible = before.highlighted != 0, moved = false, after_used = false, known = true;
    for (u32 i = 0; i < sim_window.event_count; ++i) {
        const window_event_t& e = sim_window.events[i];
        if (e.kind == window_event_mouse_move || (e.kind == window_event_mouse && e.key && (e.key_state & 1))) {
            visible = false;
            known = known && !after_used;
            continue;
        }
        if (e.kind != window_event_key || !(e.key_state & 1) || (e.modifiers & 0xcf) || before.word_count == 0) continue;
        bool nav = e.key == window_key_tab || (e.key >= window_key_left && e.key <= window_key_down);
        bool enter = (e.key == window_key_return || e.key == window_key_space) && !(e.key_state & 2);
        if (!nav && !enter) continue;
        if (!visible || nav) {
            visible = true;
            moved = true;
            known = known && !after_used;
            continue;
        }
        if (!moved) {
            *words += word_of(before, before.highlighted);
        } else if (after.highlighted == 0 || after.highlighted > after.word_count) {
            known = false;
        } else {
            *words += word_of(after, after.highlighted);
            after_used = true;
        }
    }
    return known;
}

// Whether this frame's presses went to the words as the player saw them, and its keys to the
// highlighted word.
static void sim_check_presses(sim_play_t* play, u32 frame, const word_drawn_t& before, i32 width, i32 height,
                              const window_access_t& access_before)
{
    const word_drawn_t& boxes = before.count > 0 && before.width == width && before.height == height ? before : game.word_drawn;
    for (u32 k = 0; k < play->pending_count && k < game_press_capacity; ++k) {
        f32 x = (f32)(i32)play->pending_presses[k][0], y = (f32)(i32)play->pending_presses[k][1];
        for (u32 i = 0; i < boxes.count; ++i) {
            if (!(boxes.left[i] <= x && x < boxes.right[i] && boxes.bottom[i] <= y && y < boxes.top[i])) continue;
            u32 word = boxes.word[i];
            play->expected_poem.append(dic_words[word], dic_lengths[word]);
            play->expected_poem += word >= dic_full_stop && word <= dic_punctuation_last ? '\n' : ' ';
        }
    }
    play->pending_count = 0;
    std::string poem = sim_poem();
    std::string keyed;
    bool known = sim_keyed_words(access_before, &keyed);
    if (!known && poem.compare(0, play->expected_poem.size(), play->expected_poem) == 0) {
        play->expected_poem = poem;  // what the keys added cannot be told here; the rest was right
        return;
    }
    play->expected_poem += keyed;
    if (poem != play->expected_poem)
        sim_fail(play, frame,
                 keyed.empty() ? "every press on a word writes that word once, and nothing else is written"
                               : "Enter writes the highlighted word exactly once",
                 "poem \"" + poem + "\", expected \"" + play->expected_poem + "\"");
}

static void sim_check_files(sim_play_t* play, u32 frame, bool saved_now)
{
    std::string poem = sim_poem();
    u32 texts = 0;
    bool whole = false;
    for (u32 p = 0; p < 3; ++p) {
        if (world.mode[p] == place_blocked) continue;
        u32 here = 0;
        for (const std::string& name : sim_list(world.places[p])) {
            std::string path = world.places[p] + "/" + name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                sim_fail(play, frame, "no temporary file stays behind", path);
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0 || name == "log.txt") continue;
            ++here;
            ++texts;
            if (sim_slurp(path) == sim_crlf(poem)) whole = true;
            std::string shown = p == 2 ? "poems/" + name : path;
            if (texts > 1 && world.log.find(shown) == std::string::npos)
                sim_fail(play, frame, "one game keeps one poem file; another is named in the log", path);
        }
        if (here > 1) sim_fail(play, frame, "one game keeps one poem file in each place", world.places[p]);
    }
    if (saved_now && !play->expect_failed && !whole)
        sim_fail(play, frame, "after a save that could succeed, a file holds the whole poem",
                 "poem of " + std::to_string(poem.size()) + " bytes");
    if (saved_now && play->expect_failed && keep.file.failed == 0)
        sim_fail(play, frame, "a save with no place to write fails", "the game says it saved");
}

// The pictures on disk: each one the frame it was taken from, one per F12.
static void sim_check_pictures(sim_play_t* play, u32 frame, bool final)
{
    u32 pictures = 0;
    for (u32 p = 0; p < 3; ++p) {
        if (world.mode[p] == place_blocked) continue;
        for (const std::string& name : sim_list(world.places[p])) {
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
            std::string path = world.places[p] + "/" + name;
            // A picture that failed in a folder that was read-only or offline then cannot be taken
            // away again: its empty file stays, and the log says the picture failed.
            bool stuck = world.mode[p] == place_read_only || world.mode[p] == place_offline ||
                         world.log.find("Could not save the picture to " + path + ":") != std::string::npos;
            if (stuck && sim_slurp(path).empty() && !keep_picture_busy()) continue;
            ++pictures;
            if (std::find(play->pictures_seen.begin(), play->pictures_seen.end(), path) != play->pictures_seen.end())
                continue;
            std::string bytes = sim_slurp(path);
            if (bytes.empty()) {
                if (final) sim_fail(play, frame, "a picture is whole once written", name + " is empty");
                continue;
            }
            // The picture on its way may be partial until its writer is done.
            const keep_picture_job_t* job = &keep.picture;
            std::string job_name((const char*)job->name, job->name_length);
            bool writing = keep_picture_busy() && sim_writer_at < (i32)keep_writer_turn_done && !keep_picture_writer_done() &&
                           job_name.size() >= name.size() &&
                           job_name.compare(job_name.size() - name.size(), name.size(), name) == 0;
            if (!final && writing) continue;
            int w = 0, h = 0, n = 0;
            stbi_uc* pixels = stbi_load_from_memory((const stbi_uc*)bytes.data(), (int)bytes.size(), &w, &h, &n, 3);
            if (!pixels) {
                sim_fail(play, frame, "a picture is whole once written", name + " does not decode");
                continue;
            }
            u32 salt = (u32)pixels[0] | (u32)pixels[1] << 8;  // pixel (0, 0) holds the frame's number
            bool same = true;
            for (int y = 0; y < h && same; y += 7)
                for (int x = 0; x < w && same; x += 5) {
                    const stbi_uc* q = pixels + ((size_t)y * w + x) * 3;
                    same = q[0] == (u8)(x + salt) && q[1] == (u8)(y + (salt >> 8)) && q[2] == (u8)((x ^ y) + salt);
                }
            stbi_image_free(pixels);
            if (!same) sim_fail(play, frame, "a picture equals the frame it was taken from", name);
            if (std::find(play->salts.begin(), play->salts.end(), salt) != play->salts.end())
                sim_fail(play, frame, "one F12 press makes one picture", "two pictures of frame " + std::to_string(salt));
            play->salts.push_back(salt);
            play->pictures_seen.push_back(path);
        }
    }
    pictures += play->pictures_destroyed;
    u32 refused = 0;
    for (size_t at = 0; (at = world.log.find("F12 was ignored", at)) != std::string::npos; ++at) ++refused;
    if (pictures + refused > play->f12_frames)
        sim_fail(play, frame, "one F12 press makes one picture",
                 std::to_string(pictures) + " pictures and " + std::to_string(refused) + " refused for " +
                     std::to_string(play->f12_frames) + " presses");
    if (final) {
        u32 failed = 0;
        for (const char* line : {"could not be read back for a picture", "Could not save the picture", "memory to encode the picture"})
            for (size_t at = 0; (at = world.log.find(line, at)) != std::string::npos; ++at) ++failed;
        if (pictures + refused + failed != play->f12_frames)
            sim_fail(play, frame, "one F12 press makes one picture, or says why not",
                     std::to_string(pictures) + " pictures, " + std::to_string(refused) + " refused, " +
                         std::to_string(failed) + " failed for " + std::to_string(play->f12_frames) + " presses");
    }
}

sim_result_t sim_run(const sim_case_t& c, const sim_options_t* options)
{
    sim_play_t play = {};
    play.game = &c;
    play.options = options;
    play.digest = 0xcbf29ce484222325ull;
    play.expected_poem.clear();
    if (!sim_process_start()) {
        sim_fail(&play, 0, "the simulator starts", "no font atlas or batch");
        return play.result;
    }
    sim_game_start(&play);
    game_loop_t loop = {};
    loop.window = &sim_window;
    loop.gl = &sim_gl;
    loop.render_error = &sim_render_error;

    size_t next = 0;
    u32 frame = 0;
    for (; frame < c.frames && sim_window.running && !play.result.failed; ++frame) {
        // The player and the machine act; then the frame's time passes.
        while (next < c.events.size() && c.events[next].frame < frame) ++next;
        while (next < c.events.size() && c.events[next].frame == frame) sim_apply(&play, c.events[next++]);
        if (recorder.fail_all[rk_initialize] && recorder.kind_count[rk_initialize] >= play.recreate_fail_until)
            recorder.fail_all[rk_initialize] = 0;
        for (u32 vk : {vk_escape, vk_f12, vk_return, vk_left, vk_up, vk_right, vk_down})
            if (sim_system.keys_down[vk] && frame % 3 == 0) sim_system_repeat(vk);
        sim_clock_now += (u64)play.pace_ms * 1000;
        sim_system.time_ms += play.pace_ms;
        play.result.seconds_played += play.pace_ms / 1000.0;

        if (!keep.picture.thread) {
            // A writer that this frame may start waits at its first turn for the game's events.
            std::lock_guard<std::mutex> lock(sim_writer_mutex);
            sim_writer_allowed = 0;
            sim_writer_at = -1;
        }
        word_drawn_t before = game.word_drawn;
        window_access_t access_before = sim_window.access;
        u64 updates = game.updates;
        u64 poem_before = game.poem.used;
        recorder.capture_salt = frame;
        game_frame(&loop);
        bool drew = game.updates != updates;

        // Presses made in this frame wait, like the game's, for the next frame that draws.
        for (u32 k = 0; k < sim_system.delivered_press_count && play.pending_count < 2 * game_press_capacity; ++k) {
            play.pending_presses[play.pending_count][0] = (u32)sim_system.delivered_presses[k][0];
            play.pending_presses[play.pending_count][1] = (u32)sim_system.delivered_presses[k][1];
            play.pending_count++;
        }
        if (drew) sim_check_presses(&play, frame, before, sim_window.width, sim_window.height, access_before);
        if (drew) {
            // What a screen reader is told is what the frame drew and kept.
            const window_access_t& a = sim_window.access;
            if (std::string((const char*)a.poem, a.poem ? (size_t)a.poem_length : 0) != sim_poem())
                sim_fail(&play, frame, "the accessible record's value equals the poem",
                         std::to_string(a.poem_length) + " bytes in the record");
            const word_drawn_t& d = game.word_drawn;
            bool rests = a.highlighted == 0 ||
                         (a.highlighted <= d.count && a.word_count == d.count &&
                          std::string((const char*)a.words[a.highlighted - 1].text, a.words[a.highlighted - 1].length) ==
                              std::string(dic_words[d.word[a.highlighted - 1]], dic_lengths[d.word[a.highlighted - 1]]));
            // The highlight is drawn (its frame in the untextured batch) exactly while it is shown.
            bool framed = game.shape_batch->command_count > 0;
            if (!rests || framed != (a.highlighted != 0))
                sim_fail(&play, frame, "the highlight rests only on a drawn word",
                         "highlighted " + std::to_string(a.highlighted) + " of " + std::to_string(d.count) +
                             (framed ? ", framed" : ", not framed"));
        }
        // A device lost in the frame takes its picture's copy along, unless the loss was found
        // reading the copy back: then the game says so, and the press counts as a failed one.
        size_t read_back_failures = 0;
        for (size_t at = 0; (at = world.log.find("could not be read back for a picture", at)) != std::string::npos; ++at)
            ++read_back_failures;
        if (drew && sim_system.delivered_f12 > 0 && sim_window.width > 0 &&
            (!sim_gl.device_lost || read_back_failures > play.read_back_failures)) {
            play.f12_frames++;
        }
        play.read_back_failures = read_back_failures;
        sim_system.delivered_f12 = 0;
        // Ctrl+C copies the poem as it stood before this frame's clicks.
        std::string poem_at_copy((const char*)game.poem.bytes, (size_t)poem_before);
        if (sim_system.delivered_copy && !sim_system.clipboard_held && poem_before > 0 &&
            sim_system.clipboard != poem_at_copy)
            sim_fail(&play, frame, "Ctrl+C puts the poem on the clipboard", sim_system.clipboard);
        sim_system.delivered_copy = 0;

        // The notice shows what the last save found.
        if (drew) {
            sim_drawn_text_t d = sim_drawn_text();
            if (d.notice != play.expect_failed)
                sim_fail(&play, frame, "the notice is shown exactly while the last save failed",
                         d.notice ? d.notice_text : "no notice");
            if (d.notice) {
                // Wrapped, a long path may break inside a word: compare without the spaces.
                std::string shown = sim_no_space(d.notice_command.text);
                size_t after = sim_no_space(sim_notice_prefix).size();
                bool names = false;
                for (const std::string& p : world.places)
                    names = names || shown.compare(after, sim_no_space(p).size(), sim_no_space(p)) == 0;
                size_t colon = shown.find(':', after);
                if (!names || colon == std::string::npos || colon + 2 >= shown.size())
                    sim_fail(&play, frame, "the notice names a folder and a reason", d.notice_text);
                // Every character is drawn: by a glyph of the font, or as the replacement mark
                // when no font has it.
                const std::string& text = d.notice_command.text;
                for (u64 i = 0; i < text.size();) {
                    u32 c = 0;
                    u8 length = 0;
                    i32 status = 0;
                    gl_utf8_decode((const u8*)text.data() + i, (const u8*)text.data() + text.size(), &c, &length,
                                   &status);
                    i += status ? 1 : length;
                    if (!status && c >= 0x20 && !gl_font_draws(&gl_default_font_atlas->fonts[0], c) &&
                        !gl_default_font_atlas_lacks(c))
                    {
                        char name[16];
                        snprintf(name, sizeof(name), "U+%04X", (unsigned)c);
                        sim_fail(&play, frame, "every character of the notice is drawn", name);
                    }
                }
            }
            std::string kept = sim_no_space(sim_poem()), shown = sim_no_space(d.poem_text);
            if (shown.size() > kept.size() || kept.compare(kept.size() - shown.size(), shown.size(), shown) != 0 ||
                (!kept.empty() && shown.empty() && sim_window.height > 200))
                sim_fail(&play, frame, "the poem drawn is the poem kept", "drawn \"" + d.poem_text + "\"");
            sim_check_layout(&play, frame, d);
            sim_hash(&play, d.poem_text.data(), d.poem_text.size());
            u32 words = d.word_texts;
            sim_hash(&play, &words, sizeof(words));
        }

        // A save happened when this frame drew and the poem changed since the last one.
        bool saved_now = drew && game.poem.used != play.saved_poem && game.poem.used > 0;
        if (saved_now) {
            play.saved_poem = game.poem.used;
            play.expect_failed = !(sim_place_writable(0) || sim_place_writable(1) || sim_place_writable(2));
        }
        sim_check_files(&play, frame, saved_now);
        sim_check_pictures(&play, frame, false);

        // The text follows the display scale once the device is back.
        if (sim_window.dpi != play.last_dpi) {
            play.last_dpi = sim_window.dpi;
            play.scale_frames = 0;
        }
        // A bake that failed in this frame puts the deadline off from here: a planned failure
        // strikes the next texture made, which may come frames after the event.
        if (loop.bake_failed && loop.bake_wait == game_frame_bake_retry_frames) play.scale_frames = 0;
        if (drew && !sim_gl.device_lost) play.scale_frames++;
        u32 want = game_lengths(window_scale(&sim_window)).text_pixels;
        if (play.scale_frames > game_frame_bake_retry_frames + 10 &&
            gl_default_font_atlas->fonts[0].pixel_height != (f32)want)
            sim_fail(&play, frame, "the text is baked at the window's scale within a few frames",
                     "baked at " + std::to_string(gl_default_font_atlas->fonts[0].pixel_height) + ", the scale wants " +
                         std::to_string(want));

        // Repeated failures are logged once, and memory does not grow with the frames.
        u32 allowed = 12 + 6 * play.faults + 3 * play.f12_frames + 2 * (u32)(game.poem.used > 0);
        if (world.log_lines > allowed)
            sim_fail(&play, frame, "a repeated failure adds no log line every frame",
                     std::to_string(world.log_lines) + " lines");
        u64 memory = os_memory_outstanding();
        if (memory > play.memory_start + 160ull * 1024 * 1024)
            sim_fail(&play, frame, "memory stays within a bound", std::to_string(memory - play.memory_start) + " bytes more");

        if (options && options->break_invariant && frame == options->break_frame)
            sim_fail(&play, frame, options->break_invariant, "broken on purpose");
        sim_hash(&play, &poem_before, sizeof(poem_before));
    }
    play.result.frames_run = frame;

    // The end of the game: a picture still on its way is finished, as at the program's exit.
    sim_writer_advance(3);
    keep_finish(&sim_gl);
    sim_close_full_fds();
    if (!play.result.failed) sim_check_pictures(&play, frame, true);
    for (u32 p = 0; p < 3; ++p)
        for (const std::string& name : sim_list(world.places[p])) {
            std::string bytes = sim_slurp(world.places[p] + "/" + name);
            sim_hash(&play, name.data(), name.size());
            sim_hash(&play, bytes.data(), bytes.size());
        }
    std::string poem = sim_poem();
    sim_hash(&play, poem.data(), poem.size());
    play.result.digest = play.digest;
    if (chdir(world.root.c_str()) != 0) {}
    if (play.result.failed && !(options && options->quiet))
        fprintf(stderr, "simulator: seed %llu broke \"%s\" at frame %u: %s\n", (unsigned long long)c.seed,
                play.result.invariant.c_str(), play.result.frame, play.result.detail.c_str());
    return play.result;
}

// ---- Shrinking -------------------------------------------------------------------------------

static bool sim_still_fails(const sim_case_t& c, const std::string& invariant, const sim_options_t* options)
{
    sim_options_t quiet = options ? *options : sim_options_t{};
    quiet.quiet = true;
    sim_result_t r = sim_run(c, &quiet);
    return r.failed && r.invariant == invariant;
}

sim_case_t sim_shrink(const sim_case_t& start, const std::string& invariant, f64 seconds, const sim_options_t* options)
{
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    auto elapsed = [&]() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return (f64)(t.tv_sec - t0.tv_sec) + (f64)(t.tv_nsec - t0.tv_nsec) / 1e9;
    };
    sim_case_t best = start;
    sim_options_t quiet = options ? *options : sim_options_t{};
    quiet.quiet = true;
    sim_result_t first = sim_run(best, &quiet);
    if (!first.failed) return best;
    // Nothing after the failing frame matters.
    best.frames = first.frame + 1;
    std::vector<sim_event_t> kept;
    for (const sim_event_t& e : best.events)
        if (e.frame <= first.frame) kept.push_back(e);
    best.events = kept;
    // Remove runs of events, halving the run's length until single events are tried.
    for (size_t chunk = best.events.size() / 2; chunk >= 1 && elapsed() < seconds; chunk /= 2) {
        for (size_t at = 0; at < best.events.size() && elapsed() < seconds;) {
            sim_case_t trial = best;
            size_t end = at + chunk < trial.events.size() ? at + chunk : trial.events.size();
            trial.events.erase(trial.events.begin() + (long)at, trial.events.begin() + (long)end);
            if (sim_still_fails(trial, invariant, options)) best = trial;
            else at += chunk;
        }
        if (chunk == 1) break;
    }
    sim_result_t last = sim_run(best, &quiet);
    if (last.failed) best.frames = last.frame + 1;
    return best;
}
