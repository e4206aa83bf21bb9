// Timing harness: one save of the poem's file (the temporary file, CR LF conversion, write,
// write-through flush and the one-step replace) for poems of 2,000 and 100,000 bytes, beside
// two floors measured in the same run: the same bytes written to a file that is simply
// rewritten in place, with and without the flush. Prints the median and the 90th percentile in
// microseconds and the share of a 60 Hz frame (16.7 ms) that the median takes.
//   app_poem_save_timing [saves]     (default 200 per case; under Wine: scripts/wine-run.sh)
#include "app/poem_file.h"
#include "base/file.h"
#include "base/os.h"
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

static double now_us()
{
    return (double)os_performance_counter() * 1e6 / (double)os_performance_frequency();
}

static void report(const char* name, std::vector<double>& t)
{
    std::sort(t.begin(), t.end());
    double median = t[t.size() / 2];
    double p90 = t[t.size() * 9 / 10];
    printf("%-34s median %9.1f us  p90 %9.1f us  %5.1f%% of a 16.7 ms frame\n", name, median, p90,
           median / 166.67);
}

int main(int argc, char** argv)
{
    int saves = argc > 1 ? atoi(argv[1]) : 200;
    if (saves < 3) saves = 3;
    const char* folder = "poem_save_timing";
    std::filesystem::remove_all(folder);
    for (u64 size : {2000ull, 100000ull}) {
        std::string poem;
        for (u32 i = 0; poem.size() < size; ++i) poem += (i % 9 == 8) ? ".\n" : "word ";
        poem.resize(size);

        poem_file_t file;
        poem_file_start(&file, data_from_cstr(folder), os_local_time_t{2026, 1, 1, 0, 0, 0});
        std::vector<double> save, write_only, write_flush;
        for (int k = 0; k < saves; ++k) {
            // Each save has something new to write, as after a click.
            poem[poem.size() - 1 - (k % 2)] ^= 1;
            file.saved_used = 0;
            double t0 = now_us();
            u32 ok = poem_file_save(&file, data_t{poem.size(), poem.size(), (u8*)poem.data()});
            save.push_back(now_us() - t0);
            if (!ok) {
                printf("save failed\n");
                return 1;
            }
            for (int flush = 0; flush < 2; ++flush) {
                i32 error = 0;
                t0 = now_us();
                file_handle_t h = file_open((const u8*)"poem_save_timing/plain.txt", 26, 1, 1, &error);
                file_write(h, 0, poem.size(), poem.data(), &error);
                if (flush) file_flush(h, &error);
                file_close(h);
                (flush ? write_flush : write_only).push_back(now_us() - t0);
            }
        }
        char name[64];
        snprintf(name, sizeof(name), "save, %llu bytes", (unsigned long long)size);
        report(name, save);
        snprintf(name, sizeof(name), "floor: rewrite in place");
        report(name, write_only);
        snprintf(name, sizeof(name), "floor: rewrite in place + flush");
        report(name, write_flush);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
