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

// What the program puts between a folder and a name.
static const std::string sep(1, os_path_separator);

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

    std::string path = folder + sep + "2026-03-07 09-05-01.txt";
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
    EXPECT_EQ(slurp(folder + sep + "2026-03-07 09-05-01.txt"), expected);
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
    EXPECT_EQ(slurp(folder + sep + "2026-03-07 09-05-01.txt"), "one more ");
    EXPECT_EQ(slurp(folder + sep + "2026-03-07 09-05-01 (2).txt"), "two ");
    EXPECT_EQ(slurp(folder + sep + "2026-03-07 09-05-01 (3).txt"), "three ");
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
    std::string path = folder + sep + "2026-03-07 09-05-01.txt";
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
    EXPECT_EQ(std::string((char*)name, n), folder + sep + "2026-03-07 09-05-01 1.png");
    // Another game of the same second took 2 and 3.
    std::ofstream(folder + sep + "2026-03-07 09-05-01 2.png").put('x');
    std::ofstream(folder + sep + "2026-03-07 09-05-01 3.png").put('x');
    n = poem_file_picture_name(&file, name, sizeof(name), &error);
    EXPECT_EQ(std::string((char*)name, n), folder + sep + "2026-03-07 09-05-01 4.png");
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(fs::exists(folder + sep + "2026-03-07 09-05-01 4.png")) << "the name is taken on disk";
}

// Three places in order; a file where a place's folder belongs blocks it. The poem goes to the
// first place that can hold a folder, and with none the notice names the first place.
TEST_F(PoemFileTest, PlacesAreTriedInOrder)
{
    struct Case {
        const char* blocked;  // places with a file in the folder's way: "a", "ab", ...
        const char* saved_in; // null: nowhere
    } cases[] = {
        {"", "a"}, {"a", "b"}, {"ab", "c"}, {"b", "a"}, {"abc", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        fs::remove_all(folder);
        fs::create_directory(folder);
        std::string paths[3] = {folder + sep + "a", folder + sep + "b", folder + sep + "c"};
        for (const char* b = c.blocked; *b; ++b) std::ofstream(paths[*b - 'a']) << "in the way";
        data_t places[3] = {text(paths[0]), text(paths[1]), text(paths[2])};
        poem_file_start_places(&file, places, 3, started);
        u32 saved = poem_file_save(&file, text("quen "));
        u8 notice[256];
        std::string shown((char*)notice, poem_file_notice(&file, notice, sizeof(notice)));
        if (c.saved_in) {
            EXPECT_EQ(saved, 1u);
            std::string in = paths[*c.saved_in - 'a'];
            EXPECT_EQ(slurp(in + sep + "2026-03-07 09-05-01.txt"), "quen ");
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_EQ(saved, 0u);
            EXPECT_EQ(shown.rfind("Could not save the poem to " + paths[0] + ": ", 0), 0u) << shown;
            EXPECT_EQ(shown.back(), '.');
        }
    }
}

// During a game: the folder removed is made again at the next save; a place that becomes
// blocked hands the whole poem to the next; the notice lasts from a failure to the next
// good save.
TEST_F(PoemFileTest, EverySaveFindsItsFolderAgain)
{
    fs::create_directory(folder);
    std::string a = folder + sep + "a", b = folder + sep + "b";
    data_t places[2] = {text(a), text(b)};
    poem_file_start_places(&file, places, 2, started);
    std::string name = sep + "2026-03-07 09-05-01.txt";
    u8 notice[256];

    EXPECT_EQ(poem_file_save(&file, text("quen ")), 1u);
    fs::remove_all(a);
    EXPECT_EQ(poem_file_save(&file, text("quen mi ")), 1u);
    EXPECT_EQ(slurp(a + name), "quen mi ");

    fs::remove_all(a);
    std::ofstream(a) << "in the way";
    EXPECT_EQ(poem_file_save(&file, text("quen mi ra ")), 1u);
    EXPECT_EQ(slurp(b + name), "quen mi ra ") << "the whole poem in the next place";

    fs::create_directory(b + name + ".tmp");  // the temporary's name is taken by a folder
    EXPECT_EQ(poem_file_save(&file, text("quen mi ra . ")), 0u);
    std::string shown((char*)notice, poem_file_notice(&file, notice, sizeof(notice)));
    EXPECT_EQ(shown.rfind("Could not save the poem to " + b + ": ", 0), 0u) << shown;
    EXPECT_EQ(slurp(b + name), "quen mi ra ") << "the last good poem stays";
    EXPECT_EQ(poem_file_notice(&file, notice, 10), 10u) << "cut to the room given";

    fs::remove(b + name + ".tmp");
    EXPECT_EQ(poem_file_save(&file, text("quen mi ra . the ")), 1u);
    EXPECT_EQ(poem_file_notice(&file, notice, sizeof(notice)), 0u);
}

// Every name of the game's second taken: the save fails and writes no temporary anywhere (a
// name-less ".tmp" least of all).
TEST_F(PoemFileTest, EveryNameTakenWritesNoTemporary)
{
    fs::create_directory(folder);
    std::ofstream(folder + sep + "2026-03-07 09-05-01.txt").put('x');
    for (u32 n = 2; n < 1000; ++n)
        std::ofstream(folder + sep + "2026-03-07 09-05-01 (" + std::to_string(n) + ").txt").put('x');
    EXPECT_EQ(poem_file_save(&file, text("quen ")), 0u);
    EXPECT_FALSE(fs::exists(".tmp"));
    EXPECT_FALSE(fs::exists(folder + sep + ".tmp"));
    EXPECT_EQ(files().size(), 999u);
    EXPECT_NE(logged.find("Could not save the poem to"), std::string::npos) << logged;
}

// log.txt cannot be written in the working directory (a folder holds its name): the warnings
// go to a log.txt beside the poems too.
TEST_F(PoemFileTest, WarningsGoBesideThePoemsWhenTheWorkingDirectoryTakesNoLog)
{
    ASSERT_EQ(log_start(), 1u);
    fs::remove_all("log.txt");
    fs::create_directory("log.txt");
    fs::create_directory(folder);
    fs::create_directory(folder + sep + "2026-03-07 09-05-01.txt.tmp");
    EXPECT_EQ(poem_file_save(&file, text("quen ")), 0u);
    EXPECT_EQ(slurp(folder + sep + "log.txt"), logged);
    EXPECT_NE(logged.find("Could not save the poem to"), std::string::npos) << logged;
    log_stop();
    fs::remove_all("log.txt");
}

// A place whose folder exists but takes no file (read-only, full, offline: here the temporary's
// name is held by a folder) gives way to the next place, where the whole poem goes, and the log
// says where the poem is from now on. Once the first place works again the poem goes back to
// the same file there: one file per place, never a " (2)".
TEST_F(PoemFileTest, APlaceThatCannotBeWrittenGivesWayAndIsTakenBackLater)
{
    fs::create_directory(folder);
    std::string a = folder + sep + "a", b = folder + sep + "b";
    data_t places[2] = {text(a), text(b)};
    poem_file_start_places(&file, places, 2, started);
    std::string name = sep + "2026-03-07 09-05-01.txt";

    EXPECT_EQ(poem_file_save(&file, text("quen ")), 1u);
    fs::create_directory(a + name + ".tmp");
    EXPECT_EQ(poem_file_save(&file, text("quen mi ")), 1u);
    EXPECT_EQ(slurp(b + name), "quen mi ") << "the whole poem in the next place";
    EXPECT_EQ(slurp(a + name), "quen ") << "the first place keeps what it had";
    EXPECT_NE(logged.find("The poem is saved to " + b + name + " from now on."), std::string::npos) << logged;
    u8 notice[256];
    EXPECT_EQ(poem_file_notice(&file, notice, sizeof(notice)), 0u) << "the poem was saved";

    EXPECT_EQ(poem_file_save(&file, text("quen mi ra ")), 1u);
    EXPECT_EQ(slurp(b + name), "quen mi ra ");
    fs::remove(a + name + ".tmp");
    EXPECT_EQ(poem_file_save(&file, text("quen mi ra . ")), 1u);
    EXPECT_EQ(slurp(a + name), "quen mi ra . ") << "back in the first place, in the same file";
    u32 in_a = 0;
    for (auto& e : fs::directory_iterator(a)) in_a += e.path().extension() == ".txt";
    EXPECT_EQ(in_a, 1u);
    EXPECT_NE(logged.find("The poem is saved to " + a + name + " from now on."), std::string::npos) << logged;
}
