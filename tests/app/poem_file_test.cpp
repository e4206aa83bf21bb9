// The poem's file on real files, in both builds (natively and as a MinGW program under Wine):
// exact content with CR LF, one file per game, the names of a second game in the same second,
// failures that warn once and retry at the next change, and the pictures' names.
#include "app/poem_file.h"
#include "base/file.h"
#include "base/log.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static data_t text(const std::string& s) { return data_t{s.size(), s.size(), (u8*)s.data()}; }

static std::string logged;
static void capture(const u8* message, u64 length) { logged.append((const char*)message, length); }

struct PoemFileTest : ::testing::Test {
    std::string folder = "poem_file_test_poems";
    os_local_time_t started = {2026, 3, 7, 9, 5, 1};
    poem_file_t file;

    void SetUp() override
    {
        fs::remove_all(folder);
        logged.clear();
        log_set_echo(capture);
        poem_file_start(&file, text(folder), started);
    }
    void TearDown() override
    {
        log_set_echo(nullptr);
        fs::remove_all(folder);
    }
    std::vector<std::string> files()
    {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PoemFileTest, HoldsExactlyThePoemWithCrLfAfterEveryChange)
{
    std::string poem;
    EXPECT_EQ(poem_file_save(&file, text(poem)), 0u);
    EXPECT_FALSE(fs::exists(folder)) << "no word, no folder and no file";

    std::string path = folder + "/2026-03-07 09-05-01.txt";
    poem = "quen mi ra .\n";
    EXPECT_EQ(poem_file_save(&file, text(poem)), 1u);
    EXPECT_EQ(slurp(path), "quen mi ra .\r\n");
    poem += "the sky ;\nrain ";
    EXPECT_EQ(poem_file_save(&file, text(poem)), 1u);
    EXPECT_EQ(slurp(path), "quen mi ra .\r\nthe sky ;\r\nrain ");
    // Unchanged: nothing is written.
    EXPECT_EQ(poem_file_save(&file, text(poem)), 0u);
    EXPECT_EQ(files(), std::vector<std::string>{"2026-03-07 09-05-01.txt"}) << "no temporary left";
    EXPECT_EQ(logged, "");
}

// Every line break the text layer draws (CR LF, a lone CR, a lone LF) is one CR LF in the file.
TEST_F(PoemFileTest, EveryLineBreakIsOneCrLf)
{
    struct {
        const char* poem;
        const char* file;
    } cases[] = {
        {"a\nb", "a\r\nb"},         {"a\r\nb", "a\r\nb"},         {"a\rb", "a\r\nb"},
        {"a\n\rb", "a\r\n\r\nb"},  {"a\r\rb", "a\r\n\r\nb"},    {"a\r\n\nb", "a\r\n\r\nb"},
        {"a\r", "a\r\n"},          {"\r\n\r", "\r\n\r\n"},
    };
    u32 second = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.poem);
        poem_file_t one;
        os_local_time_t at = started;
        at.second = second++;
        poem_file_start(&one, text(folder), at);
        EXPECT_EQ(poem_file_save(&one, data_from_cstr(c.poem)), 1u);
        char name[64];
        snprintf(name, sizeof(name), "/2026-03-07 09-05-%02u.txt", (unsigned)at.second);
        EXPECT_EQ(slurp(folder + name), c.file);
    }
}

TEST_F(PoemFileTest, LongPoemCrossesTheWriteBufferWithoutLosingALineEnd)
{
    // 100,000 bytes of lines of every length around the 64 KiB buffer's edge.
    std::string poem, expected;
    for (u32 i = 0; poem.size() < 100000; ++i) {
        std::string line = std::string(1 + i % 37, 'a' + i % 26) + (i % 5 ? " " : ".\n");
        poem += line;
        if (line.back() == '\n') line.insert(line.size() - 1, "\r");
        expected += line;
    }
    EXPECT_EQ(poem_file_save(&file, text(poem)), 1u);
    EXPECT_EQ(slurp(folder + "/2026-03-07 09-05-01.txt"), expected);
}

TEST_F(PoemFileTest, GamesStartedInTheSameSecondKeepTheirOwnFiles)
{
    poem_file_t second, third;
    poem_file_start(&second, text(folder), started);
    poem_file_start(&third, text(folder), started);
    EXPECT_EQ(poem_file_save(&file, text("one ")), 1u);
    EXPECT_EQ(poem_file_save(&second, text("two ")), 1u);
    EXPECT_EQ(poem_file_save(&third, text("three ")), 1u);
    EXPECT_EQ(poem_file_save(&file, text("one more ")), 1u);
    EXPECT_EQ(slurp(folder + "/2026-03-07 09-05-01.txt"), "one more ");
    EXPECT_EQ(slurp(folder + "/2026-03-07 09-05-01 (2).txt"), "two ");
    EXPECT_EQ(slurp(folder + "/2026-03-07 09-05-01 (3).txt"), "three ");
}

TEST_F(PoemFileTest, FailedSaveWarnsOnceNamesTheFileAndRetriesAtTheNextChange)
{
    // A file where the folder should be: the folder cannot be made.
    { std::ofstream(folder) << "in the way"; }
    ASSERT_EQ(log_start(), 1u);
    fs::remove("log.txt");

    EXPECT_EQ(poem_file_save(&file, text("quen ")), 0u);
    EXPECT_EQ(poem_file_save(&file, text("quen mi ")), 0u);
    EXPECT_EQ(poem_file_save(&file, text("quen mi ")), 0u);  // unchanged: not even tried
    std::string path = folder + "/2026-03-07 09-05-01.txt";
    ASSERT_EQ(logged.rfind("[WARNING] Could not save the poem to " + path + ": ", 0), 0u) << logged;
    EXPECT_GT(logged.size(), ("[WARNING] Could not save the poem to " + path + ": .\n").size())
        << "the system's reason is missing: " << logged;
    EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "one warning only: " << logged;
    EXPECT_EQ(slurp("log.txt"), logged) << "the warning reaches log.txt at once";

    fs::remove(folder);
    EXPECT_EQ(poem_file_save(&file, text("quen mi ra ")), 1u);
    EXPECT_EQ(slurp(path), "quen mi ra ");

    // After a success, the same file failing again warns again (a folder where its temporary
    // file goes), once.
    fs::create_directory(path + ".tmp");
    EXPECT_EQ(poem_file_save(&file, text("quen mi ra ne ")), 0u);
    EXPECT_EQ(poem_file_save(&file, text("quen mi ra ne a ")), 0u);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
    EXPECT_EQ(slurp(path), "quen mi ra ");
    fs::remove(path + ".tmp");

    // A new game's file failing warns as well.
    fs::remove_all(folder);
    { std::ofstream(folder) << "in the way"; }
    poem_file_t other;
    poem_file_start(&other, text(folder), started);
    EXPECT_EQ(poem_file_save(&other, text("x ")), 0u);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 3);
    log_stop();
    fs::remove("log.txt");
    fs::remove(folder);
}

TEST_F(PoemFileTest, PictureNamesCountUpAndSkipTakenNumbers)
{
    u8 name[512];
    i32 error = 0;
    u32 n = poem_file_picture_name(&file, name, sizeof(name), &error);
    EXPECT_EQ(std::string((char*)name, n), folder + "/2026-03-07 09-05-01 1.png");
    // Another game of the same second took 2 and 3.
    std::ofstream(folder + "/2026-03-07 09-05-01 2.png").put('x');
    std::ofstream(folder + "/2026-03-07 09-05-01 3.png").put('x');
    n = poem_file_picture_name(&file, name, sizeof(name), &error);
    EXPECT_EQ(std::string((char*)name, n), folder + "/2026-03-07 09-05-01 4.png");
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(fs::exists(folder + "/2026-03-07 09-05-01 4.png")) << "the name is taken on disk";
}
