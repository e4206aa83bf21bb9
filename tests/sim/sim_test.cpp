// The simulator itself: a failure names its seed and frame, a game replays the same to the
// byte, a failing game is cut down and still fails, and the saved cases play clean.
#include "sim.h"
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>

TEST(Simulator, ABrokenInvariantIsReportedWithItsSeedAndFrame)
{
    sim_case_t game = sim_generate(7);
    sim_options_t options = {};
    options.break_invariant = "planted";
    options.break_frame = 120;
    testing::internal::CaptureStderr();
    sim_result_t result = sim_run(game, &options);
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.failed);
    EXPECT_EQ(result.invariant, "planted");
    EXPECT_EQ(result.frame, 120u);
    EXPECT_NE(said.find("seed 7 broke \"planted\" at frame 120"), std::string::npos) << said;
}

TEST(Simulator, AGameReplaysToTheSameBytesAndSurvivesItsTextForm)
{
    sim_case_t game = sim_generate(11);
    sim_result_t first = sim_run(game, nullptr);
    sim_result_t again = sim_run(game, nullptr);
    ASSERT_FALSE(first.failed) << first.invariant << ": " << first.detail;
    EXPECT_EQ(first.digest, again.digest);
    EXPECT_EQ(first.frames_run, again.frames_run);

    ASSERT_TRUE(sim_case_write(game, "sim_test_case.txt", nullptr));
    sim_case_t read;
    ASSERT_TRUE(sim_case_read("sim_test_case.txt", &read));
    EXPECT_EQ(read.events.size(), game.events.size());
    EXPECT_EQ(sim_run(read, nullptr).digest, first.digest);
}

TEST(Simulator, AFailingGameIsCutDownAndStillFails)
{
    // A failure planted at frame 200 needs no event at all: the cut-down game keeps none, ends
    // just after that frame, and still fails there.
    sim_case_t game = sim_generate(3);
    ASSERT_GT(game.events.size(), 100u);
    sim_options_t options = {};
    options.break_invariant = "planted";
    options.break_frame = 200;
    options.quiet = true;
    sim_case_t small = sim_shrink(game, "planted", 120, &options);
    EXPECT_EQ(small.events.size(), 0u);
    EXPECT_EQ(small.frames, 201u);
    sim_result_t result = sim_run(small, &options);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.frame, 200u);
}

// Every saved case is a game that once broke an invariant; each must now play clean.
TEST(Simulator, SavedCasesPlayClean)
{
    std::string folder = QUEN_SOURCE_DIR "/tests/sim/cases";
    DIR* d = opendir(folder.c_str());
    ASSERT_NE(d, nullptr);
    u32 played = 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
        sim_case_t game;
        ASSERT_TRUE(sim_case_read((folder + "/" + name).c_str(), &game)) << name;
        sim_result_t result = sim_run(game, nullptr);
        EXPECT_FALSE(result.failed) << name << ": \"" << result.invariant << "\" at frame " << result.frame << ": "
                                    << result.detail;
        ++played;
    }
    closedir(d);
    EXPECT_GT(played, 0u) << "no saved case in " << folder;
}
