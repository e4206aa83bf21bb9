// The simulator's command line (scripts/simulate.sh runs it):
//   quen_sim --seed S                 one game, from its seed
//   quen_sim --games N [--first S]    N games, seeds S, S + 1, ... (the test command's budget)
//   quen_sim --seconds T [--jobs J]   new seeds for T seconds, in J processes
//   quen_sim --replay FILE            a saved game
// A failure prints its seed and frame, is cut down to its fewest events and saved as
// sim-failure-<seed>.txt (with --save FILE, there), and the exit code is 1.
#include "sim.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Plays games singly, as a counted run of seeds or in several processes until a deadline, and
// turns the outcome into totals, a saved case and an exit code. main reads the options and takes
// the first mode that applies, in that order. The counted and timed runs share sim_games, which
// stops at the first failure and hands it to sim_report_failure to be cut down. In a timed run
// each child sends its totals through a pipe and the parent adds them up.
static f64 sim_now(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (f64)t.tv_sec + (f64)t.tv_nsec / 1e9;
}

// Crosses from child to parent as raw bytes, so it must stay plain data: a string or pointer would
// mean nothing in the other process.
struct sim_totals_t {
    u64 games;
    u64 frames;
    f64 played;
};

static int sim_report_failure(const sim_case_t& game, const sim_result_t& result, const char* save, f64 shrink_seconds)
{
    fprintf(stderr, "simulator: replay with scripts/simulate.sh --seed %llu\n", (unsigned long long)game.seed);
    sim_case_t small = sim_shrink(game, result.invariant, shrink_seconds);
    sim_options_t quiet = {};
    quiet.quiet = true;
    // Played again because the result in hand belongs to the full game; its frame and detail may
    // not match the fewer events being saved.
    sim_result_t again = sim_run(small, &quiet);
    std::string path = save ? save : "sim-failure-" + std::to_string(game.seed) + ".txt";
    if (sim_case_write(small, path.c_str(), &again))
        fprintf(stderr, "simulator: cut down to %zu events over %u frames, saved as %s\n", small.events.size(),
                small.frames, path.c_str());
    for (const sim_event_t& e : small.events) fprintf(stderr, "  %s\n", sim_event_text(e).c_str());
    return 1;
}

// A count of 0 sets no end to the seeds and an until of 0 no deadline. First 5 with count 3 plays
// 5, 6 and 7. The deadline is looked at between games, so a game under way is finished, and a
// failing game is counted in the totals too.
static int sim_games(u64 first, u64 count, f64 until, const char* save, f64 shrink_seconds, sim_totals_t* totals)
{
    for (u64 seed = first; (count == 0 || seed < first + count) && (until == 0 || sim_now() < until); ++seed) {
        sim_case_t game = sim_generate(seed);
        sim_result_t result = sim_run(game, nullptr);
        totals->games++;
        totals->frames += result.frames_run;
        totals->played += result.seconds_played;
        if (result.failed) return sim_report_failure(game, result, save, shrink_seconds);
    }
    return 0;
}

static void sim_print_totals(const sim_totals_t& t, f64 seconds)
{
    // Both times are in seconds, so their ratio is already hours per hour: 7200 played in 10 s
    // prints 2.00 player-hours and 720 per hour.
    printf("simulator: %llu games, %llu frames, %.2f simulated player-hours in %.1f s (%.0f player-hours per hour)\n",
           (unsigned long long)t.games, (unsigned long long)t.frames, t.played / 3600.0, seconds,
           seconds > 0 ? t.played / seconds : 0.0);
}

int main(int argc, char** argv)
{
    u64 seed = 0, first = 1, games = 0;
    f64 seconds = 0, shrink_seconds = 120;
    int jobs = 1;
    bool have_seed = false, print_digest = false;
    const char* replay = nullptr;
    const char* save = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Null on the last argument, so an option without its value matches no branch and ends in
        // the usage text.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--seed" && v) seed = strtoull(v, nullptr, 10), have_seed = true, ++i;
        else if (a == "--games" && v) games = strtoull(v, nullptr, 10), ++i;
        else if (a == "--first" && v) first = strtoull(v, nullptr, 10), ++i;
        else if (a == "--seconds" && v) seconds = atof(v), ++i;
        else if (a == "--jobs" && v) jobs = atoi(v), ++i;
        else if (a == "--replay" && v) replay = v, ++i;
        else if (a == "--save" && v) save = v, ++i;
        else if (a == "--shrink-seconds" && v) shrink_seconds = atof(v), ++i;
        else if (a == "--digest") print_digest = true;
        else {
            fprintf(stderr, "usage: quen_sim --seed S | --games N [--first S] | --seconds T [--jobs J] | --replay FILE"
                            " [--save FILE] [--shrink-seconds T] [--digest]\n");
            return 2;
        }
    }
    f64 start = sim_now();
    if (have_seed || replay) {
        sim_case_t game;
        if (replay) {
            if (!sim_case_read(replay, &game)) {
                fprintf(stderr, "simulator: %s is not a game the simulator can read\n", replay);
                return 2;
            }
        } else {
            game = sim_generate(seed);
        }
        sim_result_t result = sim_run(game, nullptr);
        if (print_digest) printf("digest %016llx\n", (unsigned long long)result.digest);
        printf("simulator: %u frames, %.1f simulated seconds: %s\n", result.frames_run, result.seconds_played,
               result.failed ? "FAILED" : "every invariant held");
        // A replayed failure is not cut down or saved again; it just gives exit code 1.
        if (result.failed && !replay) return sim_report_failure(game, result, save, shrink_seconds);
        return result.failed ? 1 : 0;
    }
    if (games > 0) {
        sim_totals_t totals = {};
        int code = sim_games(first, games, 0, save, shrink_seconds, &totals);
        sim_print_totals(totals, sim_now() - start);
        return code;
    }
    if (seconds > 0) {
        // New seeds every run, far apart per process.
        u64 base = ((u64)time(nullptr) << 20) ^ ((u64)getpid() << 8);
        // The children compare their own sim_now with this value, which holds across fork because
        // the monotonic clock is shared by the processes.
        f64 until = start + seconds;
        if (jobs < 1) jobs = 1;
        int pipes[64][2];
        pid_t children[64];
        if (jobs > 64) jobs = 64;
        for (int j = 0; j < jobs; ++j) {
            if (pipe(pipes[j]) != 0) return 2;
            children[j] = fork();
            if (children[j] == 0) {
                sim_totals_t totals = {};
                int code = sim_games(base + (u64)j * 1000000000ull, 0, until, save, shrink_seconds, &totals);
                if (write(pipes[j][1], &totals, sizeof(totals)) != (ssize_t)sizeof(totals)) code = 2;
                // _exit does not flush the stdio buffers copied from the parent, so nothing
                // pending there is printed twice.
                _exit(code);
            }
            // Closed before the next fork, so later children do not inherit this write end. A
            // child that dies without writing then gives end of file in the read below, not an
            // endless wait.
            close(pipes[j][1]);
        }
        sim_totals_t all = {};
        int code = 0;
        for (int j = 0; j < jobs; ++j) {
            sim_totals_t t = {};
            if (read(pipes[j][0], &t, sizeof(t)) == (ssize_t)sizeof(t)) {
                all.games += t.games;
                all.frames += t.frames;
                all.played += t.played;
            }
            int status = 0;
            waitpid(children[j], &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) code = 1;
        }
        printf("simulator: first seed %llu, %d processes\n", (unsigned long long)base, jobs);
        sim_print_totals(all, sim_now() - start);
        return code;
    }
    fprintf(stderr, "quen_sim: say --seed, --games, --seconds or --replay\n");
    return 2;
}
