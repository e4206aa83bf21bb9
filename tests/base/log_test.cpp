// The log and the error list, unstarted (as in the program) and started (as tests start them).
#include "base/errors.h"
#include "base/file.h"
#include "base/log.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects across calls, so a test that compares it must start from an empty string; SetUp clears
// it, and loops clear it again per case.
std::string echoed;
// The message comes as pointer and length, so the length alone decides how much is taken.
void echo(const u8* message, u64 length) { echoed.append((const char*)message, length); }

// Binary mode keeps line breaks byte for byte, so sizes and contents compare exactly on Windows
// too. A file that cannot be opened reads as an empty string.
std::string read_file(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const char* name)
{
    FILE* f = fopen(name, "rb");
    if (f) fclose(f);
    return f != nullptr;
}

std::string view_text(data_t v) { return std::string((const char*)v.bytes, v.used); }

// The blocks form a ring whose head, log_state.blocks, is itself no block: the walk ends on coming
// back to it. The head's links must be set up first, so call this only after the log was started.
u64 block_count()
{
    u64 n = 0;
    for (data_block_t* b = log_state.blocks.next; b != &log_state.blocks; b = b->next) ++n;
    return n;
}

// The log, the error list, file_error and the echo are globals shared by the tests, so each test
// begins with both lists stopped and no file code set. A test starts what it needs itself.
struct Log : testing::Test {
    void SetUp() override
    {
        // Also runs when nothing was started, so stopping has to be harmless then.
        log_stop();
        error_list_stop();
        file_error = 0;
        echoed.clear();
    }
    void TearDown() override
    {
        log_set_echo(nullptr);
        log_stop();
        error_list_stop();
    }
};

TEST_F(Log, NotStartedStoresNothingButEchoes)
{
    const char* name = "log_test_not_started.txt";
    // A file left by an earlier run would make the existence check below fail.
    remove(name);
    log_set_echo(echo);
    data_t a = log_append_literal("[WARNING] one.\n");
    data_t e = log_error_literal("[ERROR] two.\n");
    for (data_t v : {a, e}) {
        EXPECT_EQ(v.reserved, 0u);
        EXPECT_EQ(v.used, 0u);
        EXPECT_EQ(v.bytes, nullptr);
    }
    EXPECT_EQ(echoed, "[WARNING] one.\n[ERROR] two.\n");
    log_flush(data_from_cstr(name));
    EXPECT_FALSE(file_exists(name));
    EXPECT_EQ(file_error, 0);
}

TEST_F(Log, StartedAppendsIntoBlocks)
{
    ASSERT_TRUE(log_start());
    // With no blocks the head links to itself.
    EXPECT_EQ(log_state.blocks.previous, &log_state.blocks);
    // An empty message gives an empty view and takes no block; the first block comes with the
    // first stored byte.
    data_t empty = log_append("x", 0);
    EXPECT_EQ(empty.bytes, nullptr);
    EXPECT_EQ(block_count(), 0u);

    data_t v = log_append_literal("[ERROR] first.\n");
    ASSERT_NE(v.bytes, nullptr);
    // 15 is the text with its line break, without the literal's terminating zero.
    EXPECT_EQ(v.reserved, 15u);
    EXPECT_EQ(v.used, 15u);
    EXPECT_EQ(view_text(v), "[ERROR] first.\n");
    // The head's previous link is the newest block.
    data_block_t* first = log_state.blocks.previous;
    EXPECT_EQ(v.bytes, first->bytes);
    EXPECT_EQ(first->reserved, data_mebibyte);

    // Exactly the free rest of the block fits without a new one.
    std::vector<u8> fill(data_mebibyte - 15, 'f');
    data_t rest = log_append(fill.data(), fill.size());
    EXPECT_EQ(rest.bytes, first->bytes + 15);
    EXPECT_EQ(block_count(), 1u);
    EXPECT_EQ(first->used, data_mebibyte);

    // A message larger than what is free starts a new block; the old one keeps its gap.
    log_append_literal("a");
    data_block_t* second = log_state.blocks.previous;
    // One byte more than a standard block holds, so the size of the new block has to follow the
    // message.
    std::vector<u8> big(data_mebibyte + 1, 'b');
    data_t large = log_append(big.data(), big.size());
    ASSERT_NE(large.bytes, nullptr);
    EXPECT_EQ(block_count(), 3u);
    EXPECT_EQ(second->used, 1u);
    // Block sizes are rounded up to whole mebibytes: 1 MiB + 1 byte reserves 2 MiB.
    EXPECT_EQ(log_state.blocks.previous->reserved, 2 * data_mebibyte);
    EXPECT_EQ(memcmp(large.bytes, big.data(), big.size()), 0);
}

TEST_F(Log, NoBlockRecordLeftDropsTheMessage)
{
    // Leaves room for the record of a single block, so a second block cannot be added.
    ASSERT_TRUE(log_start_sized(1));
    ASSERT_NE(log_append_literal("kept\n").bytes, nullptr);
    // "kept\n" took 5 bytes, so a full mebibyte no longer fits into the first block and would need
    // a second.
    std::vector<u8> big(data_mebibyte, 'x');
    data_t dropped = log_append(big.data(), big.size());
    EXPECT_EQ(dropped.bytes, nullptr);
    EXPECT_EQ(block_count(), 1u);
    // Still 5: a dropped message leaves no partial bytes behind.
    EXPECT_EQ(log_state.blocks.previous->used, 5u);
    // Small messages still fit into the one block.
    EXPECT_NE(log_append_literal("more\n").bytes, nullptr);
}

TEST_F(Log, ErrorListEntries)
{
    // The log and the list start independently, so each of the four combinations must work.
    struct {
        bool log, list;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "log " << c.log << " list " << c.list);
        log_stop();
        error_list_stop();
        if (c.log) {
            ASSERT_TRUE(log_start());
        }
        if (c.list) {
            ASSERT_TRUE(error_list_start());
        }

        log_append_literal("[WARNING] no entry.\n");
        data_t v = log_error_literal("[ERROR] gl_buffer_map Buffer is already mapped.\n");
        EXPECT_EQ(v.bytes != nullptr, c.log);
        // The entry is counted even when the log is stopped; it then has a null text and length 0.
        EXPECT_EQ(error_list.count, c.list ? 1u : 0u);
        if (c.list) {
            ASSERT_EQ(error_list.entries.used, sizeof(error_entry_t));
            error_entry_t* entry = (error_entry_t*)error_list.entries.bytes;
            // The entry points at the message bytes inside the log, it holds no copy of them.
            EXPECT_EQ(entry->text, v.bytes);
            EXPECT_EQ(entry->length, c.log ? 48u : 0u);
        }
    }
}

TEST_F(Log, FullErrorListKeepsTheMessageInTheLog)
{
    ASSERT_TRUE(log_start());
    // The size is in bytes: exactly one entry fits.
    ASSERT_TRUE(error_list_start_sized(sizeof(error_entry_t)));
    log_error_literal("[ERROR] one.\n");
    data_t second = log_error_literal("[ERROR] two.\n");
    EXPECT_EQ(view_text(second), "[ERROR] two.\n");
    EXPECT_EQ(error_list.count, 1u);
    EXPECT_EQ(((error_entry_t*)error_list.entries.bytes)->length, 13u);
}

TEST_F(Log, ErrorReportStoresTheFirstCodeAndTheTableText)
{
    ASSERT_TRUE(log_start());
    ASSERT_TRUE(error_list_start());
    i32 code = 0;
    error_report(&code, error_warning_raw_input);  // warning: log only, no code
    EXPECT_EQ(code, 0);
    EXPECT_EQ(error_list.count, 0u);
    error_report(&code, error_gl_buffer_map_already_mapped);
    // The code is stored only while the caller's is still 0, which is why the next report leaves
    // 24 in place.
    EXPECT_EQ(code, 24);
    EXPECT_EQ(error_list.count, 1u);
    error_report(&code, error_batch_out_of_memory);  // log only; the first code stays
    EXPECT_EQ(code, 24);
    EXPECT_EQ(error_list.count, 1u);

    // These short messages share one block and lie end to end, so its used bytes are the whole log
    // in report order.
    data_block_t* block = log_state.blocks.previous;
    EXPECT_EQ(std::string((const char*)block->bytes, block->used),
              "[WARNING] Failed to register raw input devices.\n"
              "[ERROR] gl_buffer_map Buffer is already mapped.\n"
              "[ERROR] Batch creation out of memory.\n");
}

// A message that names a file never goes out with its "%s": error_report says that no name was
// given, error_report_named puts the name in (cut to error_name_max bytes).
TEST_F(Log, MessagesThatNameAFileAreFilledIn)
{
    log_set_echo(echo);
    // Tests the cut only while error_name_max is below 700; with a larger limit substr would
    // return the whole name.
    std::string long_name(700, 'f');
    struct {
        const char* name;  // null: error_report
        u64 length;
        const char* expected;
    } cases[] = {
        {nullptr, 0, "[ERROR] gl_default_font_atlas_create Font file could not be read: (no name given).\n"},
        {"C:\\Windows\\Fonts\\consola.ttf", 28,
         "[ERROR] gl_default_font_atlas_create Font file could not be read: C:\\Windows\\Fonts\\consola.ttf.\n"},
        {"", 0, "[ERROR] gl_default_font_atlas_create Font file could not be read: .\n"},
    };
    for (auto& c : cases) {
        echoed.clear();
        i32 code = 0;
        // A null name and an empty one differ: null goes through error_report and gives "(no name
        // given)", an empty name is put in as nothing.
        if (c.name) error_report_named(&code, error_gl_font_file_unreadable, (const u8*)c.name, c.length);
        else error_report(&code, error_gl_font_file_unreadable);
        EXPECT_EQ(code, 32);
        EXPECT_EQ(echoed, c.expected);
    }
    echoed.clear();
    i32 code = 0;
    error_report_named(&code, error_gl_font_file_not_truetype, (const u8*)long_name.data(), long_name.size());
    EXPECT_EQ(echoed, "[ERROR] gl_font_add Font file is not a usable TrueType font: " +
                          long_name.substr(0, error_name_max) + ".\n");
    // Every line of the table that has a "%s" has exactly one.
    for (u32 id = 0; id < error_id_count; id++) {
        std::string text = error_messages[id].text;
        u64 at = text.find("%s");
        if (at != std::string::npos) {
            EXPECT_EQ(text.find("%s", at + 1), std::string::npos) << text;
        }
        // With a "%s", no other percent sign may come before it; without one, at is npos and the
        // text may hold no percent sign at all.
        EXPECT_EQ(text.find('%'), at) << text;
    }
}

TEST_F(Log, FlushRewritesTheWholeLog)
{
    const char* name = "log_test_flush.txt";
    {
        std::ofstream old(name, std::ios::binary);
        old << std::string(3 * data_mebibyte, 'o');  // longer than the log: must not survive
    }
    ASSERT_TRUE(log_start());
    // An empty log must not truncate the file, so the old 3 MiB are still there afterwards.
    log_flush(data_from_cstr(name));  // started but empty: the file is left alone
    EXPECT_EQ(read_file(name).size(), 3 * data_mebibyte);

    log_append_literal("first\n");
    log_flush(data_from_cstr(name));
    EXPECT_EQ(file_error, 0);
    EXPECT_EQ(read_file(name), "first\n");

    // Three blocks (the 1 MiB message fills the second), the first ending in unused bytes:
    // the file holds only the messages.
    std::string big(data_mebibyte, 'b');
    // After "first\n" the first block has 1 MiB - 6 bytes free, so this message opens the second
    // block and fills it exactly; "last\n" then needs a third.
    log_append(big.data(), big.size());
    log_append_literal("last\n");
    log_flush(data_from_cstr(name));
    EXPECT_EQ(file_error, 0);
    EXPECT_EQ(block_count(), 3u);
    // "first\n" was flushed before and appears once: a flush replaces the file with the whole log,
    // it does not append.
    EXPECT_EQ(read_file(name), "first\n" + big + "last\n");
    remove(name);
}

TEST_F(Log, FlushFailureSetsTheFileCode)
{
    ASSERT_TRUE(log_start());
    log_append_literal("message\n");
    // The directory does not exist, so the file cannot be opened; the failure shows in file_error
    // alone.
    log_flush(data_from_cstr("log_test_no_such_directory/log.txt"));
    EXPECT_EQ(file_error, 1);

    // A code already set: nothing is written.
    const char* name = "log_test_skipped.txt";
    remove(name);
    // file_error is still 1 from the failed flush above, and that is what makes this one do
    // nothing.
    log_flush(data_from_cstr(name));
    EXPECT_FALSE(file_exists(name));
}

// Each message is one repeated letter with a length derived from that letter, so a torn, mixed or
// misplaced message shows up in the walk at the end.
TEST_F(Log, ConcurrentAppendsNeverInterleave)
{
    ASSERT_TRUE(log_start());
    ASSERT_TRUE(error_list_start());
    // 2000 messages in total, so the default error list must have room for at least that many
    // entries.
    const int threads = 4, per_thread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            // Long enough to fill several blocks between the threads.
            std::string message(900 + t * 50, (char)('a' + t));
            message.back() = '\n';
            for (int i = 0; i < per_thread; ++i) {
                data_t v = log_error(message.data(), message.size());
                // Read back while the other threads keep appending: a returned view must stay
                // unchanged. A failed ASSERT here ends only this worker.
                ASSERT_EQ(view_text(v), message);
            }
        });
    }
    // The counters and blocks below are read without a lock, so the workers must have finished.
    for (auto& w : workers) w.join();
    EXPECT_EQ(error_list.count, (u64)threads * per_thread);

    // Every stored message is whole: walk the blocks line by line.
    u64 lines = 0;
    for (data_block_t* b = log_state.blocks.next; b != &log_state.blocks; b = b->next) {
        u64 start = 0;
        for (u64 i = 0; i < b->used; ++i) {
            if (b->bytes[i] != '\n') continue;
            u8 letter = b->bytes[start];
            // The length includes the line break: a line of 'c' must have 900 + 2 * 50 = 1000
            // bytes.
            ASSERT_EQ(i - start + 1, 900u + (letter - 'a') * 50);
            for (u64 k = start; k < i; ++k) ASSERT_EQ(b->bytes[k], letter);
            start = i + 1;
            ++lines;
        }
        // Each block ends right after a line break, so no message is split across two blocks.
        EXPECT_EQ(start, b->used);
    }
    EXPECT_EQ(lines, (u64)threads * per_thread);
}

}  // namespace
