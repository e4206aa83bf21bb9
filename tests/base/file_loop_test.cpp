// The file operations' loops and start-up paths against a scripted system: chunk sizes, calls
// that move fewer bytes than asked, failures midway, and paths no real test machine has.
// Linked with base/file.cpp and base/data.cpp and this file's OS layer instead of the real one.
#include "base/file.h"
#include "base/os.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// One scripted answer to a read or write call.
struct answer_t {
    u32 ok;
    u64 done;  // bytes moved; above the asked size means "all of it"
};

struct fake_t {
    void* open_result = (void*)(intptr_t)42;
    u32 size_ok = 1;
    u64 size = 0;
    u32 seek_ok = 1;
    u32 memory_ok = 1;
    u32 map_ok = 1;
    i64 size_change = 0;  // what the size becomes once the file is mapped
    u32 maps = 0;
    std::vector<answer_t> answers;  // consumed in order; when empty, every call moves it all
    std::vector<u32> asked;
    std::vector<u64> offsets;
    u32 opens = 0, closes = 0, releases = 0;
    u64 reserved = 0;
    std::u16string module_path;
    std::u16string current_directory;
    u32 current_directory_result = 1;

    u32 call(u32 size, u32* done)
    {
        asked.push_back(size);
        answer_t a = {1, UINT64_MAX};
        if (!answers.empty()) {
            a = answers.front();
            answers.erase(answers.begin());
        }
        *done = a.done > size ? size : (u32)a.done;
        return a.ok;
    }
};

fake_t fake;

}  // namespace

void* os_memory_reserve_commit(u64 size)
{
    fake.reserved = size;
    if (!fake.memory_ok || size == 0) return nullptr;
    static u8 memory[256];
    return size <= sizeof(memory) ? memory : nullptr;
}
void os_memory_release(void* memory, u64 size) { ++fake.releases; }
void* os_file_open(const u16* name, u8 write, u32 replace)
{
    ++fake.opens;
    return fake.open_result;
}
void os_file_close(void* file) { ++fake.closes; }
u32 os_file_size(void* file, u64* size)
{
    *size = fake.maps ? fake.size + fake.size_change : fake.size;
    return fake.size_ok;
}
static u8 fake_view[1];
const void* os_file_map(void* file, u64 size)
{
    ++fake.maps;
    return fake.map_ok && size ? fake_view : nullptr;
}
u32 os_file_seek(void* file, u64 offset)
{
    fake.offsets.push_back(offset);
    return fake.seek_ok;
}
u32 os_file_read(void* file, void* destination, u32 size, u32* done) { return fake.call(size, done); }
u32 os_file_write(void* file, const void* source, u32 size, u32* done) { return fake.call(size, done); }
// Not scripted: the file operations that only wrap one system call are tested on real files.
u32 os_directory_create(const u16* name) { return 0; }
u32 os_file_replace(const u16* from, const u16* to) { return 0; }
u32 os_file_delete(const u16* name) { return 0; }
u32 os_file_flush(void* file) { return 0; }
u32 os_error_last(void) { return 0; }
u32 os_module_path(u16* buffer, u32 capacity)
{
    u32 n = (u32)(fake.module_path.size() < capacity ? fake.module_path.size() : capacity);
    memcpy(buffer, fake.module_path.data(), n * 2);
    return n;
}
u32 os_current_directory(u16* buffer, u32 capacity)
{
    u32 n = (u32)fake.current_directory.size();
    if (!fake.current_directory_result || n >= capacity) return 0;
    memcpy(buffer, fake.current_directory.data(), n * 2);
    return n;
}

namespace {

struct Loop : testing::Test {
    void SetUp() override { fake = fake_t{}; }
};

// A destination that is never written: the scripted system moves no bytes.
u8* const nowhere = (u8*)(uintptr_t)0x1000;

TEST_F(Loop, CallsAreCutAtTheSystemLimit)
{
    const u64 four_gib = 4294967296ull;
    struct {
        u64 size;
        std::vector<u32> calls;
    } cases[] = {
        {0, {}},
        {10, {10}},
        {4294967295ull, {4294967295u}},
        {four_gib + 5, {4294967295u, 6}},
        {3 * four_gib, {4294967295u, 4294967295u, 4294967295u, 3}},
    };
    for (auto& c : cases) {
        for (bool write : {false, true}) {
            fake = fake_t{};
            i32 error = 0;
            u64 moved = write ? file_write((void*)1, 7, c.size, nowhere, &error)
                              : file_read((void*)1, 7, c.size, nowhere, &error);
            EXPECT_EQ(moved, c.size);
            EXPECT_EQ(error, 0);
            EXPECT_EQ(fake.asked, c.calls) << c.size << (write ? " write" : " read");
            EXPECT_EQ(fake.offsets, std::vector<u64>{7});
        }
    }
}

TEST_F(Loop, ShortCallsContinueWhereTheyStopped)
{
    fake.answers = {{1, 3}, {1, 1}, {1, UINT64_MAX}};
    i32 error = 0;
    EXPECT_EQ(file_read((void*)1, 0, 10, nowhere, &error), 10u);
    EXPECT_EQ(fake.asked, (std::vector<u32>{10, 7, 6}));
    EXPECT_EQ(error, 0);
}

TEST_F(Loop, FailuresEndWithTheTotalSoFar)
{
    struct {
        const char* what;
        bool write;
        std::vector<answer_t> answers;
        u64 moved;
        i32 code;
        u64 calls;
    } cases[] = {
        {"read fails", false, {{1, 4}, {0, 0}}, 4, 7, 2},
        {"read fails after moving bytes", false, {{0, 2}}, 0, 7, 1},
        {"read hits the end", false, {{1, 4}, {1, 0}}, 4, 13, 2},
        {"write fails", true, {{1, 4}, {0, 0}}, 4, 8, 2},
        // Success with nothing written would repeat forever; it ends as a failed write.
        {"write moves nothing", true, {{1, 4}, {1, 0}, {1, 0}}, 4, 8, 2},
    };
    for (auto& c : cases) {
        fake = fake_t{};
        fake.answers = c.answers;
        i32 error = 0;
        u64 moved = c.write ? file_write((void*)1, 0, 10, nowhere, &error)
                            : file_read((void*)1, 0, 10, nowhere, &error);
        EXPECT_EQ(moved, c.moved) << c.what;
        EXPECT_EQ(error, c.code) << c.what;
        EXPECT_EQ(fake.asked.size(), c.calls) << c.what;
    }

    fake = fake_t{};
    fake.seek_ok = 0;
    i32 error = 0;
    EXPECT_EQ(file_write((void*)1, 5, 10, nowhere, &error), 0u);
    EXPECT_EQ(error, 4);
    EXPECT_TRUE(fake.asked.empty());
}

TEST_F(Loop, ReadAllGivesBackWhatItTookAndClosesTheFile)
{
    struct {
        const char* what;
        u32 size_ok;
        u64 size, extra;
        u32 memory_ok;
        std::vector<answer_t> answers;
        i32 code;
        u32 releases;
        bool result;
    } cases[] = {
        {"whole", 1, 100, 4, 1, {}, 0, 0, true},
        {"size fails", 0, 100, 4, 1, {}, 14, 0, false},
        {"no memory", 1, 100, 4, 0, {}, 15, 0, false},
        {"empty, no extra", 1, 0, 0, 0, {}, 0, 0, false},
        {"sum wraps", 1, 100, UINT64_MAX - 50, 1, {}, 15, 0, false},
        {"short read", 1, 100, 0, 1, {{1, 60}, {1, 0}}, 13, 1, false},
        {"read fails", 1, 100, 0, 1, {{0, 0}}, 7, 1, false},
    };
    for (auto& c : cases) {
        fake = fake_t{};
        fake.size_ok = c.size_ok;
        fake.size = c.size;
        fake.memory_ok = c.memory_ok;
        fake.answers = c.answers;
        i32 error = 0;
        data_t d = file_read_all(DATA_LITERAL("font.ttf"), c.extra, &error);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error, c.code);
        EXPECT_EQ(d.bytes != nullptr, c.result);
        EXPECT_EQ(d.used, c.result ? c.size : 0);
        EXPECT_EQ(d.reserved, c.result ? c.size + c.extra : 0);
        EXPECT_EQ(fake.releases, c.releases);
        EXPECT_EQ(fake.opens, 1u);
        EXPECT_EQ(fake.closes, 1u);
    }
    // The sum that wraps is never asked for.
    fake = fake_t{};
    fake.size = 100;
    i32 error = 0;
    file_read_all(DATA_LITERAL("font.ttf"), UINT64_MAX - 50, &error);
    EXPECT_EQ(fake.reserved, 0u);
}

// A file the system cannot map, or one whose size changed while it was mapped, is read whole
// instead, with the read's codes.
TEST_F(Loop, MapFallsBackToReading)
{
    struct {
        const char* what;
        u32 size_ok;
        u64 size;
        u32 map_ok;
        i64 size_change;
        std::vector<answer_t> answers;
        i32 code;
        u64 result_size;  // UINT64_MAX: no bytes
        u8 mapped;
        u32 releases;
    } cases[] = {
        {"mapped", 1, 100, 1, 0, {}, 0, 100, 1, 0},
        {"cannot map", 1, 100, 0, 0, {}, 0, 100, 0, 0},
        {"grew", 1, 100, 1, 10, {}, 0, 110, 0, 1},
        {"shrank", 1, 100, 1, -40, {}, 0, 60, 0, 1},
        {"empty", 1, 0, 1, 0, {}, 0, UINT64_MAX, 0, 0},
        {"size fails", 0, 100, 1, 0, {}, 14, UINT64_MAX, 0, 0},
        {"cannot map, read fails", 1, 100, 0, 0, {{0, 0}}, 7, UINT64_MAX, 0, 1},
        {"cannot map, short read", 1, 100, 0, 0, {{1, 60}, {1, 0}}, 13, UINT64_MAX, 0, 1},
    };
    for (auto& c : cases) {
        fake = fake_t{};
        fake.size_ok = c.size_ok;
        fake.size = c.size;
        fake.map_ok = c.map_ok;
        fake.size_change = c.size_change;
        fake.answers = c.answers;
        i32 error = 0;
        data_t d = file_map_all(DATA_LITERAL("font.ttf"), &error);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error, c.code);
        if (c.result_size == UINT64_MAX) {
            EXPECT_EQ(d.bytes, nullptr);
            EXPECT_EQ(d.used, 0u);
        } else {
            EXPECT_EQ(d.bytes == fake_view, c.mapped != 0);
            EXPECT_NE(d.bytes, nullptr);
            EXPECT_EQ(d.used, c.result_size);
            EXPECT_EQ(d.reserved, c.result_size);
            // A view is never read into; a read copy is read whole.
            EXPECT_EQ(fake.asked.empty(), c.mapped != 0);
        }
        EXPECT_EQ(fake.releases, c.releases);
        EXPECT_EQ(fake.opens, 1u);
        EXPECT_EQ(fake.closes, 1u);
    }
}

TEST_F(Loop, FailedOpenClosesNothing)
{
    fake.open_result = FILE_INVALID_HANDLE;
    i32 error = 0;
    data_t d = file_read_all(DATA_LITERAL("missing.ttf"), 1, &error);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(d.bytes, nullptr);
    EXPECT_EQ(fake.closes, 0u);
}

std::string text(data_t d) { return std::string((const char*)d.bytes, d.used); }

TEST_F(Loop, StartupPathsSplitAtTheLastSeparator)
{
    struct {
        std::u16string path;
        const char* directory;
        const char* name;
    } cases[] = {
        {u"C:\\Games\\quenmira.exe", "C:\\Games\\", "quenmira.exe"},
        {u"C:\\a/b\\c/d.exe", "C:\\a/b\\c/", "d.exe"},
        {u"/usr/bin/quenmira", "/usr/bin/", "quenmira"},
        {u"quenmira.exe", "", "quenmira.exe"},
        {u"C:\\Spiele\\k\u00e4se\\\u65e5.exe", "C:\\Spiele\\k\xC3\xA4se\\", "\xE6\x97\xA5.exe"},
        {u"C:\\dir\\", "C:\\dir\\", ""},
        {u"", "", ""},
    };
    for (auto& c : cases) {
        fake = fake_t{};
        fake.module_path = c.path;
        fake.current_directory = u"C:\\work";
        text_conversion_error = 0;
        startup_paths(0, nullptr);
        EXPECT_EQ(text(executable_directory), c.directory);
        EXPECT_EQ(text(executable_name), c.name);
        EXPECT_EQ(executable_directory.reserved, executable_directory.used);
        EXPECT_EQ(executable_name.reserved, executable_name.used);
        EXPECT_EQ(text(working_directory), "C:\\work");
        EXPECT_EQ(text_conversion_error, 0);
    }
}

TEST_F(Loop, StartupPathsThatDoNotFit)
{
    // A working directory the system cannot report is recorded as empty.
    fake.module_path = u"C:\\q.exe";
    fake.current_directory_result = 0;
    text_conversion_error = 0;
    startup_paths(0, nullptr);
    EXPECT_EQ(working_directory.used, 0u);
    EXPECT_EQ(text(executable_name), "q.exe");

    // 1024 units of three bytes each overflow the 2048-byte buffer: the code stays 3, the
    // path keeps what fitted, and the working directory is not converted.
    fake = fake_t{};
    fake.module_path = u"C:\\" + std::u16string(1021, u'\u0800');
    fake.current_directory = u"C:\\work";
    startup_paths(0, nullptr);
    EXPECT_EQ(text_conversion_error, 3);
    EXPECT_EQ(text(executable_directory), "C:\\");
    EXPECT_EQ(executable_name.used, 2043u);  // 681 whole sequences after the 3 ASCII bytes
    EXPECT_EQ(working_directory.used, 0u);
    text_conversion_error = 0;
}

}  // namespace
