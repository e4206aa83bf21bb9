// FUZZ_CHECK for check code built two ways: as a libFuzzer target (the file defines
// QUEN_LIBFUZZER before including this), where a failed check aborts so libFuzzer keeps the
// input, and as a randomized test with a fixed seed, where it fails the test and goes on.
#pragma once
#include <stdio.h>
#include <stdlib.h>

#if defined(QUEN_LIBFUZZER)
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) { \
            fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            abort(); \
        } \
    } while (0)
#else
#include <gtest/gtest.h>
#include <random>
#define FUZZ_CHECK(condition) EXPECT_TRUE(condition) << #condition
#endif
