// The OS layer on the real system: memory, mutexes, the start-up paths and the system's
// error texts.
#include "base/file.h"
#include "base/os.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string to_utf8(const fs::path& p)
{
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The system's texts for the codes a failed save meets, as a warning quotes them before its
// own full stop: one line, without the system's final full stop or line break (Windows ends
// its texts with ".\r\n"), and cut to the room given at a whole character.
TEST(ErrorText, OneLineWithoutTheFinalFullStop)
{
#if defined(_WIN32)
    const u32 codes[] = {2, 3, 5, 32, 112, 183};  // not found, no path, denied, in use, disk full, exists
#else
    const u32 codes[] = {ENOENT, ENOTDIR, EACCES, EBUSY, ENOSPC, EEXIST};
#endif
    for (u32 code : codes) {
        SCOPED_TRACE(code);
        u8 text[512];
        u64 n = os_error_text(code, text, sizeof(text));
        ASSERT_GT(n, 0u);
        std::string line((const char*)text, n);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_NE(line.back(), '.') << line;
        EXPECT_NE(line.back(), ' ') << line;
        for (u64 capacity : {(u64)0, (u64)1, n / 2, n - 1}) {
            u8 cut[512];
            u64 m = os_error_text(code, cut, capacity);
            EXPECT_LE(m, capacity);
            EXPECT_EQ(std::string((const char*)cut, m), line.substr(0, m));
        }
    }
}

TEST(Memory, ReserveCommitIsZeroedAndWritable)
{
    const u64 size = 3 * 1048576 + 1;
    u8* p = (u8*)os_memory_reserve_commit(size);
    ASSERT_NE(p, nullptr);
    for (u64 i = 0; i < size; i += 4096) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(p[size - 1], 0);
    memset(p, 0x5A, size);
    os_memory_release(p, size);
    EXPECT_EQ(os_memory_reserve_commit(0), nullptr);
    EXPECT_EQ(os_memory_reserve_commit(UINT64_MAX / 2), nullptr);
}

TEST(Mutex, ExcludesOtherThreads)
{
    void* mutex = os_mutex_create();
    ASSERT_NE(mutex, nullptr);
    // An unguarded read-modify-write that loses updates without the lock.
    volatile u64 counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                os_mutex_wait(mutex);
                counter = counter + 1;
                os_mutex_release(mutex);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000u);
    os_mutex_destroy(mutex);
}

// Each thread runs its function with its own context; join returns once it has returned. The
// file codes are per thread: a failure on one leaves the other's reason alone.
struct thread_work_t {
    u32 value;
    u32 result;
    u32 system_error;
};
static void thread_work(void* context)
{
    thread_work_t* work = (thread_work_t*)context;
    i32 error = 0;
    file_open((const u8*)"no such folder/no such file", 27, 0, 0, &error);
    work->system_error = file_system_error;
    work->result = work->value * 2 + (error != 0 ? 1 : 0);
}

TEST(Thread, RunsItsFunctionAndJoinWaitsForIt)
{
    file_system_error = 12345;
    thread_work_t work[4] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    void* threads[4];
    for (u32 i = 0; i < 4; ++i) {
        threads[i] = os_thread_create(thread_work, &work[i]);
        ASSERT_NE(threads[i], nullptr);
    }
    for (u32 i = 0; i < 4; ++i) os_thread_join(threads[i]);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(work[i].result, work[i].value * 2 + 1) << i;
        EXPECT_NE(work[i].system_error, 0u) << i;
        EXPECT_NE(work[i].system_error, 12345u) << i;
    }
    EXPECT_EQ(file_system_error, 12345u);  // this thread's reason is its own
    file_system_error = 0;
}

TEST(Counters, Advance)
{
    EXPECT_GT(os_performance_frequency(), 0u);
    u64 a = os_performance_counter();
    u64 b = os_performance_counter();
    EXPECT_GE(b, a);
    EXPECT_NE(os_timestamp_counter(), 0u);
}

// The picture writer's rests are a few milliseconds each: a sleep never ends before the time
// asked (by the performance counter). How much longer it lasts is the machine's business: the
// test prints it and asserts nothing about it.
TEST(Sleep, LastsAtLeastWhatWasAsked)
{
    const u64 frequency = os_performance_frequency();
    for (u32 ms : {1u, 2u, 3u, 4u, 7u, 16u}) {
        std::vector<double> slept;
        for (int round = 0; round < 5; ++round) {
            u64 start = os_performance_counter();
            os_sleep_ms(ms);
            u64 ticks = os_performance_counter() - start;
            EXPECT_GE(ticks * 1000, (u64)ms * frequency) << ms << " ms asked, round " << round;
            slept.push_back((double)ticks * 1000.0 / (double)frequency);
        }
        std::sort(slept.begin(), slept.end());
        printf("os_sleep_ms(%u): median %.2f ms over %zu\n", ms, slept[slept.size() / 2], slept.size());
    }
    os_sleep_ms(0);  // only lets other threads run
}

std::string text(data_t d) { return std::string((const char*)d.bytes, d.used); }

TEST(StartupPaths, RecordsArgumentsExecutableAndWorkingDirectory)
{
    std::vector<std::string> storage;
    for (int i = 0; i < 130; ++i) storage.push_back("arg" + std::to_string(i));
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv[5] = nullptr;
    argv[1][0] = '\xE9';  // process code page bytes stay as they are

    text_conversion_error = 0;
    startup_paths(130, argv.data());
    EXPECT_EQ(text_conversion_error, 0);
    EXPECT_EQ(argument_count, 130u);
    EXPECT_EQ(arguments[0].bytes, (u8*)argv[0]);
    EXPECT_EQ(arguments[0].used, 4u);
    EXPECT_EQ(arguments[0].reserved, 5u);
    EXPECT_EQ(arguments[1].bytes[0], 0xE9);
    EXPECT_EQ(arguments[5].bytes, nullptr);
    EXPECT_EQ(arguments[5].reserved, 1u);
    EXPECT_EQ(arguments[5].used, 0u);
    EXPECT_EQ(text(arguments[127]), "arg127");

#ifdef _WIN32
    EXPECT_EQ(text(executable_name), "base_os_test.exe");
    const char separator = '\\';
#else
    EXPECT_EQ(text(executable_name), "base_os_test");
    const char separator = '/';
#endif
    ASSERT_GT(executable_directory.used, 0u);
    EXPECT_EQ(executable_directory.bytes[executable_directory.used - 1], separator);
    EXPECT_EQ(executable_directory.reserved, executable_directory.used);
    EXPECT_EQ(executable_name.bytes, executable_directory.bytes + executable_directory.used);
    // Directory and name together are this executable.
    EXPECT_TRUE(fs::is_regular_file(from_utf8(text(executable_directory) + text(executable_name))));

    EXPECT_EQ(text(working_directory), to_utf8(fs::current_path()));
    EXPECT_EQ(working_directory.reserved, working_directory.used);
}

#ifndef _WIN32
TEST(StartupPaths, OverLongWorkingDirectoryIsRecordedEmpty)
{
    fs::path start = fs::current_path();
    fs::path deep = start / "os_test_deep";
    fs::remove_all(deep);
    fs::create_directories(deep);
    fs::current_path(deep);
    // Step by step, so that no single call sees the whole path.
    while (fs::current_path().native().size() < 1100) {
        fs::create_directory(std::string(100, 'd'));
        fs::current_path(std::string(100, 'd'));
    }
    char* argv[] = {nullptr};
    text_conversion_error = 0;
    startup_paths(0, argv);
    fs::current_path(start);
    fs::remove_all(deep);
    EXPECT_EQ(text_conversion_error, 0);
    EXPECT_EQ(working_directory.used, 0u);
    EXPECT_EQ(argument_count, 0u);
}
#endif

}  // namespace

// The player's folders: full paths (on Windows the local application data always exists), no
// terminating zero counted, nothing for an unknown folder or a buffer too small.
TEST(KnownFolders, NamesThePlayersFolders)
{
    for (u32 which : {(u32)os_folder_documents, (u32)os_folder_local_app_data}) {
        SCOPED_TRACE(which);
        u16 wide[1024];
        u32 units = os_known_folder(which, wide, 1024);
        ASSERT_GT(units, 0u);
        EXPECT_NE(wide[units - 1], 0u);
        fs::path path(std::u16string((const char16_t*)wide, units));
        EXPECT_TRUE(path.is_absolute()) << to_utf8(path);
#if defined(_WIN32)
        if (which == os_folder_local_app_data) {
            EXPECT_TRUE(fs::is_directory(path)) << to_utf8(path);
        }
#endif
        EXPECT_EQ(os_known_folder(which, wide, units), 0u) << "no room for the terminating zero";
    }
    u16 wide[16];
    EXPECT_EQ(os_known_folder(99, wide, 16), 0u);
}
