// File operations on real files: the same codes for the same situations on Windows (Win32
// semantics, run under Wine) and on the host.
#include "base/file.h"
#include "base/os.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

const char* const dir = "file_test_files";

std::string path(const char* name) { return std::string(dir) + "/" + name; }

void put(const std::string& name, const std::string& content)
{
    std::ofstream out(from_utf8(name), std::ios::binary);
    out << content;
}

std::string get(const std::string& name)
{
    std::ifstream in(from_utf8(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

file_handle_t open(const std::string& name, u8 write, u32 replace, i32* error)
{
    return file_open((const u8*)name.data(), name.size(), write, replace, error);
}

data_t read_all(const std::string& name, u64 extra, i32* error)
{
    return file_read_all(data_t{name.size(), name.size(), (u8*)name.data()}, extra, error);
}

data_t map_all(const std::string& name, i32* error)
{
    return file_map_all(data_t{name.size(), name.size(), (u8*)name.data()}, error);
}

struct File : testing::Test {
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directory(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(File, CreateNewAndReplace)
{
    std::string name = path("new.txt");
    i32 error = 0;
    file_handle_t f = open(name, 1, 0, &error);
    ASSERT_NE(f, FILE_INVALID_HANDLE);
    EXPECT_EQ(file_write(f, 0, 5, "hello", &error), 5u);
    EXPECT_EQ(file_write(f, 3, 4, "p me", &error), 4u);  // writes at the offset given
    file_close(f);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(get(name), "help me");

    // Replace 0 on an existing file fails and leaves it alone.
    EXPECT_EQ(open(name, 1, 0, &error), FILE_INVALID_HANDLE);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(get(name), "help me");

    // Replace 1 empties it.
    error = 0;
    f = open(name, 1, 1, &error);
    ASSERT_NE(f, FILE_INVALID_HANDLE);
    file_close(f);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(fs::file_size(name), 0u);
}

TEST_F(File, OpenFailures)
{
    struct {
        std::string name;
        u8 write;
        u32 replace;
        i32 code;
    } cases[] = {
        {path("missing.txt"), 0, 0, 1},
        {dir, 0, 0, 1},                      // a directory is no file
        {path("no/such/dir.txt"), 1, 1, 1},
        {std::string(1024, 'a'), 0, 0, 17},  // no room for the terminating zero
        {std::string(1023, 'a'), 0, 0, 1},   // converts, but no such file
        // A NUL inside the name would open or make the shorter name: refused like a bad name.
        {path("there.txt") + std::string(1, '\0') + "x", 0, 0, 17},
        {path("made.txt") + std::string("\0.txt", 5), 1, 1, 17},
        {std::string(1, '\0'), 0, 0, 17},
    };
    put(path("there.txt"), "here");
    for (auto& c : cases) {
        i32 error = 0;
        EXPECT_EQ(open(c.name, c.write, c.replace, &error), FILE_INVALID_HANDLE) << c.name.size();
        EXPECT_EQ(error, c.code) << c.name.substr(0, 40);
    }
    EXPECT_FALSE(fs::exists(path("made.txt")));
    // The name's conversion code is shared scratch: left at 3 by the over-long name.
    i32 error = 0;
    text_conversion_error = 0;
    open(std::string(1100, 'a'), 0, 0, &error);
    EXPECT_EQ(text_conversion_error, 3);
    open(path("missing.txt"), 0, 0, &error);  // does nothing: error is set
    EXPECT_EQ(text_conversion_error, 3);
}

TEST_F(File, ReadAll)
{
    put(path("data.bin"), std::string("abc\0def", 7));
    put(path("empty.bin"), "");
    i32 error = 0;

    data_t d = read_all(path("data.bin"), 5, &error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(d.bytes, nullptr);
    EXPECT_EQ(d.reserved, 12u);
    EXPECT_EQ(d.used, 7u);
    EXPECT_EQ(memcmp(d.bytes, "abc\0def\0\0\0\0\0", 12), 0);

    data_t e = read_all(path("empty.bin"), 4, &error);
    EXPECT_EQ(error, 0);
    EXPECT_NE(e.bytes, nullptr);
    EXPECT_EQ(e.reserved, 4u);
    EXPECT_EQ(e.used, 0u);

    data_t none = read_all(path("empty.bin"), 0, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(none.bytes, nullptr);
    EXPECT_EQ(none.reserved, 0u);

    data_t missing = read_all(path("missing.bin"), 4, &error);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(missing.bytes, nullptr);
    EXPECT_EQ(missing.used, 0u);

    // The file was closed each time: it can be replaced now.
    error = 0;
    file_handle_t f = open(path("data.bin"), 1, 1, &error);
    EXPECT_NE(f, FILE_INVALID_HANDLE);
    file_close(f);
}

// The font files are mapped: the view shows the whole file, an empty or missing file gives
// what a read would, and the view goes back with the block release.
TEST_F(File, MapAll)
{
    std::string content(3 * 4096 + 5, '\0');
    for (size_t i = 0; i < content.size(); i++) content[i] = (char)(i * 7 + 1);
    put(path("data.bin"), content);
    put(path("empty.bin"), "");
    i32 error = 0;
    data_t d = map_all(path("data.bin"), &error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(d.bytes, nullptr);
    EXPECT_EQ(d.used, content.size());
    EXPECT_EQ(d.reserved, content.size());
    EXPECT_EQ(std::string((const char*)d.bytes, d.used), content);
#ifdef _WIN32
    // While the view lives the file cannot be cut below it.
    EXPECT_EQ(open(path("data.bin"), 1, 1, &error), FILE_INVALID_HANDLE);
    EXPECT_EQ(error, 1);
    error = 0;
#endif
    os_memory_release(d.bytes, d.reserved);
    // Given back (and the handle closed): the file can be replaced.
    file_handle_t f = open(path("data.bin"), 1, 1, &error);
    EXPECT_NE(f, FILE_INVALID_HANDLE);
    file_close(f);
    EXPECT_EQ(error, 0);

    struct {
        std::string name;
        i32 code;
    } cases[] = {{path("empty.bin"), 0}, {path("missing.bin"), 1}, {dir, 1}};
    for (auto& c : cases) {
        error = 0;
        data_t none = map_all(c.name, &error);
        EXPECT_EQ(error, c.code) << c.name;
        EXPECT_EQ(none.bytes, nullptr) << c.name;
        EXPECT_EQ(none.used, 0u) << c.name;
        EXPECT_EQ(none.reserved, 0u) << c.name;
    }
}

TEST_F(File, ReadAndWriteFailures)
{
    put(path("ten.txt"), "0123456789");
    i32 error = 0;
    file_handle_t reader = open(path("ten.txt"), 0, 0, &error);
    file_handle_t writer = open(path("out.txt"), 1, 1, &error);
    ASSERT_EQ(error, 0);
    char buffer[32];

    struct {
        const char* what;
        file_handle_t file;
        bool write;
        u64 offset, size, moved;
        i32 code;
    } cases[] = {
        {"whole", reader, false, 0, 10, 10, 0},
        {"middle", reader, false, 4, 3, 3, 0},
        {"past the end", reader, false, 6, 8, 4, 13},
        {"at the end", reader, false, 10, 1, 0, 13},
        {"nothing", reader, false, 10, 0, 0, 0},
        {"bad seek", reader, false, 1ull << 63, 1, 0, 4},
        {"read from writer", writer, false, 0, 1, 0, 7},
        {"write to reader", reader, true, 0, 1, 0, 8},
        {"write bad seek", writer, true, 1ull << 63, 1, 0, 4},
        {"read invalid", FILE_INVALID_HANDLE, false, 0, 1, 0, 3},
        {"write invalid", FILE_INVALID_HANDLE, true, 0, 1, 0, 3},
    };
    for (auto& c : cases) {
        error = 0;
        memset(buffer, '.', sizeof(buffer));
        u64 moved = c.write ? file_write(c.file, c.offset, c.size, "x", &error)
                            : file_read(c.file, c.offset, c.size, buffer, &error);
        EXPECT_EQ(moved, c.moved) << c.what;
        EXPECT_EQ(error, c.code) << c.what;
        if (!c.write) {
            EXPECT_EQ(buffer[moved], '.') << c.what;  // nothing past what was read
        }
    }
    error = 0;
    file_read(reader, 6, 8, buffer, &error);
    EXPECT_EQ(memcmp(buffer, "6789", 4), 0);

    // A code already set: nothing happens.
    error = 9;
    EXPECT_EQ(file_read(reader, 0, 10, buffer, &error), 0u);
    EXPECT_EQ(file_write(writer, 0, 1, "x", &error), 0u);
    EXPECT_EQ(open(path("never.txt"), 1, 1, &error), FILE_INVALID_HANDLE);
    EXPECT_EQ(read_all(path("ten.txt"), 0, &error).bytes, nullptr);
    EXPECT_EQ(error, 9);
    EXPECT_FALSE(fs::exists(path("never.txt")));

    file_close(reader);
    file_close(writer);
    EXPECT_EQ(get(path("out.txt")), "");
    file_close(FILE_INVALID_HANDLE);
}

TEST_F(File, WriteAtAnOffsetPastTheEnd)
{
    i32 error = 0;
    file_handle_t f = open(path("gap.bin"), 1, 1, &error);
    EXPECT_EQ(file_write(f, 4, 2, "zz", &error), 2u);
    file_close(f);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(get(path("gap.bin")), std::string("\0\0\0\0zz", 6));
}

TEST_F(File, Utf8Names)
{
    // Two-, three- and four-byte sequences; the last becomes a surrogate pair in UTF-16.
    std::string name = path("n\xC3\xBC\xE6\x97\xA5\xF0\x9F\x98\x80.txt");
    i32 error = 0;
    file_handle_t f = open(name, 1, 0, &error);
    ASSERT_NE(f, FILE_INVALID_HANDLE);
    file_write(f, 0, 3, "abc", &error);
    file_close(f);
    EXPECT_EQ(error, 0);
    // The system sees the same name as the standard library does.
    EXPECT_TRUE(fs::exists(from_utf8(name)));
    EXPECT_EQ(get(name), "abc");
    data_t d = read_all(name, 0, &error);
    EXPECT_EQ(d.used, 3u);
    EXPECT_EQ(error, 0);
}

#ifdef _WIN32
TEST_F(File, SharingFollowsTheAccess)
{
    put(path("shared.txt"), "s");
    i32 error = 0;
    // Readers share with readers.
    file_handle_t r1 = open(path("shared.txt"), 0, 0, &error);
    file_handle_t r2 = open(path("shared.txt"), 0, 0, &error);
    EXPECT_EQ(error, 0);
    // ... but not with a writer.
    EXPECT_EQ(open(path("shared.txt"), 1, 1, &error), FILE_INVALID_HANDLE);
    EXPECT_EQ(error, 1);
    file_close(r1);
    file_close(r2);

    // A writer shares with nobody.
    error = 0;
    file_handle_t w = open(path("shared.txt"), 1, 1, &error);
    ASSERT_NE(w, FILE_INVALID_HANDLE);
    EXPECT_EQ(open(path("shared.txt"), 0, 0, &error), FILE_INVALID_HANDLE);
    EXPECT_EQ(error, 1);
    error = 0;
    EXPECT_EQ(read_all(path("shared.txt"), 0, &error).bytes, nullptr);
    EXPECT_EQ(error, 1);
    file_close(w);
}
#endif

}  // namespace
