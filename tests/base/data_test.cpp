// Arenas, buffers and the block chain.
#include "base/data.h"
#include "base/os.h"
#include "base/poison.h"
#include <gtest/gtest.h>
#include <string.h>
#include <vector>

namespace {

// A buffer over stack memory whose bytes start at a chosen remainder modulo 16.
struct misaligned_t {
    alignas(16) u8 storage[128];
    data_t at(u64 remainder, u64 size) { return data_t{size, 0, storage + remainder}; }
};

TEST(Arena, CreateGivesCommittedZeroedMemory)
{
    data_t arena = data_arena_create(4096);
    ASSERT_NE(arena.bytes, nullptr);
    EXPECT_EQ(arena.reserved, 4096u);
    EXPECT_EQ(arena.used, 0u);
    for (u64 i = 0; i < arena.reserved; ++i) ASSERT_EQ(arena.bytes[i], 0) << i;
    memset(arena.bytes, 0xAB, arena.reserved);
}

TEST(Arena, FailedCreateHandsOutNothing)
{
    // More than the address space: the system refuses, and the arena stays unusable.
    data_t arena = data_arena_create(UINT64_MAX / 2);
    EXPECT_EQ(arena.bytes, nullptr);
    EXPECT_EQ(data_alloc(&arena, 16, 8), nullptr);
    EXPECT_EQ(data_alloc(&arena, 16, 8), nullptr);
    data_t carved = data_carve(&arena, 8, 1);
    EXPECT_EQ(carved.bytes, nullptr);
    EXPECT_EQ(data_append(&arena, "x", 1), nullptr);
    EXPECT_EQ(arena.used, 0u);
}

TEST(Arena, PadComesFromTheAbsoluteAddress)
{
    struct {
        u64 remainder, alignment, pad;
    } cases[] = {
        {5, 8, 3}, {0, 8, 0}, {1, 4, 3}, {3, 16, 13}, {9, 16, 7}, {7, 1, 0}, {8, 16, 8},
    };
    for (auto c : cases) {
        misaligned_t m;
        data_t arena = m.at(c.remainder, 64);
        u8* p = (u8*)data_alloc(&arena, 4, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, arena.bytes + c.pad) << c.remainder << " " << c.alignment;
        EXPECT_EQ((uintptr_t)p % c.alignment, 0u);
        EXPECT_EQ(arena.used, c.pad + 4);
    }
}

TEST(Arena, ExactFitSucceedsOneMoreByteFails)
{
    misaligned_t m;
    data_t arena = m.at(5, 35);  // pad 3 for alignment 8, then 32 bytes fill it exactly
    data_t copy = arena;
    EXPECT_EQ(data_alloc(&copy, 33, 8), nullptr);
    EXPECT_EQ(copy.used, 0u);
    u8* p = (u8*)data_alloc(&arena, 32, 8);
    EXPECT_EQ(p, m.storage + 8);
    EXPECT_EQ(arena.used, arena.reserved);
    EXPECT_EQ(data_alloc(&arena, 1, 1), nullptr);
    EXPECT_EQ(arena.used, arena.reserved);
}

TEST(Arena, HugeRequestsDoNotWrap)
{
    misaligned_t m;
    data_t arena = m.at(1, 64);
    data_alloc(&arena, 10, 1);
    EXPECT_EQ(data_alloc(&arena, UINT64_MAX, 1), nullptr);
    EXPECT_EQ(data_alloc(&arena, UINT64_MAX - 5, 8), nullptr);
    EXPECT_EQ(data_append(&arena, nullptr, UINT64_MAX), nullptr);
    data_t carved = data_carve(&arena, UINT64_MAX - 9, 1);
    EXPECT_EQ(carved.bytes, nullptr);
    EXPECT_EQ(arena.used, 10u);
}

// In the sanitizer builds the bytes after an allocation are poisoned until they are handed
// out: a table written one entry too far is reported, on a fresh arena and on one emptied and
// used again, while everything handed out (allocated, carved, appended) stays writable.
TEST(ArenaDeathTest, WriteOnePastAnAllocationIsReported)
{
#if QUEN_POISON
    data_t arena = data_arena_create(1 << 16);
    ASSERT_NE(arena.bytes, nullptr);
    volatile u32* table = (volatile u32*)data_alloc(&arena, 4 * 256, 4);
    ASSERT_NE(table, nullptr);
    table[255] = 1;
    EXPECT_DEATH(table[256] = 1, "use-after-poison");

    // Emptied and filled again, as the frame's lists are: the new allocations are writable over
    // the old guard, and a new guard follows the new last one.
    arena.used = 0;
    volatile u8* record = (volatile u8*)data_alloc(&arena, 40, 8);
    ASSERT_NE(record, nullptr);
    for (u32 i = 0; i < 40; i++) record[i] = (u8)i;
    EXPECT_DEATH(record[40] = 1, "use-after-poison");
    u8* bigger = (u8*)data_alloc(&arena, 4096, 8);
    ASSERT_NE(bigger, nullptr);
    memset(bigger, 0xAB, 4096);  // covers the guard of `record`

    // A carved buffer is handed out whole, and appending to it or to the arena writes freely.
    data_t buffer = data_carve(&arena, 100, 1);
    ASSERT_NE(buffer.bytes, nullptr);
    u8 bytes[100];
    memset(bytes, 7, sizeof(bytes));
    for (u32 i = 0; i < 100; i += 10) ASSERT_NE(data_append(&buffer, bytes, 10), nullptr);
    EXPECT_DEATH(((volatile u8*)buffer.bytes)[100] = 1, "use-after-poison");
    u8* appended = (u8*)data_append(&arena, bytes, 100);
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(appended, buffer.bytes + 100);
    // After a 3-byte allocation the next one, 8-aligned, starts past a pad that lay in the
    // guard: a copy of everything the arena used reads it without a report.
    ASSERT_NE(data_alloc(&arena, 3, 1), nullptr);
    ASSERT_NE(data_alloc(&arena, 8, 8), nullptr);
    std::vector<u8> copy(arena.bytes, arena.bytes + arena.used);
    EXPECT_EQ(copy.size(), arena.used);

    // Given back to the system and taken again, the memory starts clean.
    u8* base = arena.bytes;
    os_memory_release(arena.bytes, arena.reserved);
    data_t again = data_arena_create(1 << 16);
    ASSERT_NE(again.bytes, nullptr);
    if (again.bytes == base) memset(again.bytes, 0, again.reserved);
    os_memory_release(again.bytes, again.reserved);
#else
    GTEST_SKIP() << "poisoning is only in the sanitizer builds";
#endif
}

TEST(Carve, TakesAlignedBytesAsAnEmptyBuffer)
{
    misaligned_t m;
    data_t arena = m.at(3, 64);
    data_t buffer = data_carve(&arena, 10, 4);
    EXPECT_EQ(buffer.reserved, 10u);
    EXPECT_EQ(buffer.used, 0u);
    EXPECT_EQ(buffer.bytes, m.storage + 4);
    EXPECT_EQ(arena.used, 11u);
    data_t rest = data_carve(&arena, 60, 1);
    EXPECT_EQ(rest.bytes, nullptr);
    EXPECT_EQ(rest.reserved, 0u);
    EXPECT_EQ(arena.used, 11u);
}

TEST(Carve, FromAFullArena)
{
    u8 guard[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    misaligned_t m;
    data_t arena = m.at(0, 16);
    data_alloc(&arena, 16, 1);

    data_t none = data_carve(&arena, 4, 1);
    EXPECT_EQ(none.reserved, 0u);
    EXPECT_EQ(none.used, 0u);
    EXPECT_EQ(none.bytes, nullptr);
    EXPECT_EQ(data_append(&none, guard, 4), nullptr);
    EXPECT_EQ(none.used, 0u);

    data_t empty = data_carve(&arena, 0, 1);
    EXPECT_EQ(empty.reserved, 0u);
    EXPECT_EQ(empty.used, 0u);
    EXPECT_EQ(empty.bytes, arena.bytes + 16);
    EXPECT_EQ(arena.used, 16u);
    EXPECT_EQ(data_append(&empty, guard, 1), nullptr);
}

TEST(Append, AllOrNothing)
{
    u8 storage[8];
    memset(storage, 0xEE, sizeof(storage));
    data_t buffer = {6, 0, storage};

    EXPECT_EQ(data_append(&buffer, "abc", 0), nullptr);
    EXPECT_EQ(buffer.used, 0u);
    EXPECT_EQ(data_append(&buffer, "abcd", 4), storage);
    EXPECT_EQ(data_append(&buffer, "xyz", 3), nullptr);  // 3 > 2 free: nothing written
    EXPECT_EQ(buffer.used, 4u);
    EXPECT_EQ(data_append_byte(&buffer, 'e'), storage + 4);
    EXPECT_EQ(data_append(&buffer, nullptr, 1), storage + 5);  // reserved, not written
    EXPECT_EQ(data_append_byte(&buffer, 'f'), nullptr);
    EXPECT_EQ(buffer.used, 6u);
    EXPECT_EQ(memcmp(storage, "abcde\xEE\xEE\xEE", 8), 0);
}

// The buffer's own bytes as the source, reaching into the part the append takes: the bytes
// the source held are what arrives (a forward copy would repeat the first ones).
TEST(Append, SourceOverlappingTheDestination)
{
    u8 storage[16] = {'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    data_t buffer = {sizeof(storage), 4, storage};
    EXPECT_EQ(data_append(&buffer, storage + 2, 4), storage + 4);  // "cdef" over "ef.."
    EXPECT_EQ(memcmp(storage, "abcdcdef", 8), 0);
    EXPECT_EQ(data_append(&buffer, storage + 1, 8), storage + 8);  // source ends inside it
    EXPECT_EQ(memcmp(storage, "abcdcdefbcdcdef", 15), 0);
    EXPECT_EQ(buffer.used, 16u);
}

TEST(Append, RecordWithoutMemoryTakesNothing)
{
    data_t buffer = {16, 4, nullptr};
    EXPECT_EQ(data_append(&buffer, "ab", 2), nullptr);
    EXPECT_EQ(buffer.used, 4u);
}

TEST(Literal, ViewsCountTheTerminator)
{
    data_t title = DATA_LITERAL("Quenmira");
    EXPECT_EQ(title.reserved, 9u);
    EXPECT_EQ(title.used, 8u);
    data_t s = data_from_cstr("log.txt");
    EXPECT_EQ(s.reserved, 8u);
    EXPECT_EQ(s.used, 7u);
    data_t none = data_from_cstr(nullptr);
    EXPECT_EQ(none.reserved, 1u);
    EXPECT_EQ(none.used, 0u);
    EXPECT_EQ(none.bytes, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Block chain

struct chain_t {
    data_t records;
    data_block_t sentinel;
    chain_t(u64 record_bytes) : records(data_arena_create(record_bytes)) { data_chain_init(&sentinel); }
    data_block_t* current() { return sentinel.previous; }
    u64 blocks()
    {
        u64 n = 0;
        for (data_block_t* b = sentinel.next; b != &sentinel; b = b->next) ++n;
        return n;
    }
};

TEST(Chain, BlockSizes)
{
    struct {
        u64 n, size;
    } cases[] = {
        {1, data_mebibyte},
        {1048576, data_mebibyte},
        {1048577, 2 * data_mebibyte},
        {2 * data_mebibyte - 1, 2 * data_mebibyte},
        {2 * data_mebibyte, 3 * data_mebibyte},
        {UINT64_MAX, 0},
    };
    for (auto c : cases) EXPECT_EQ(data_chain_block_size(c.n), c.size) << c.n;
}

TEST(Chain, GrowsWithBlocksOfTheRuleSize)
{
    chain_t chain(4096);
    EXPECT_EQ(chain.current(), &chain.sentinel);
    EXPECT_EQ(data_chain_reserve(&chain.records, &chain.sentinel, 0), nullptr);
    EXPECT_EQ(chain.blocks(), 0u);

    u64 requests[] = {1048576, 1048577, 2 * data_mebibyte};
    u64 sizes[] = {data_mebibyte, 2 * data_mebibyte, 3 * data_mebibyte};
    for (int i = 0; i < 3; ++i) {
        u8* p = data_chain_reserve(&chain.records, &chain.sentinel, requests[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(chain.current()->reserved, sizes[i]);
        EXPECT_EQ(chain.current()->used, requests[i]);
        EXPECT_EQ(p, chain.current()->bytes);
        p[0] = 1;
        p[requests[i] - 1] = 2;
    }
    EXPECT_EQ(chain.blocks(), 3u);
    // Front to back, with the links in both directions.
    data_block_t* b = chain.sentinel.next;
    for (int i = 0; i < 3; ++i, b = b->next) {
        EXPECT_EQ(b->reserved, sizes[i]);
        EXPECT_EQ(b->next->previous, b);
    }
    EXPECT_EQ(b, &chain.sentinel);
    EXPECT_EQ(chain.records.used, 3 * sizeof(data_block_t));
}

TEST(Chain, FillsTheCurrentBlockBeforeGrowing)
{
    chain_t chain(4096);
    u8* first = data_chain_reserve(&chain.records, &chain.sentinel, 100);
    u8* exact = data_chain_reserve(&chain.records, &chain.sentinel, data_mebibyte - 100);
    EXPECT_EQ(exact, first + 100);
    EXPECT_EQ(chain.blocks(), 1u);
    u8* next = data_chain_reserve(&chain.records, &chain.sentinel, 1);
    EXPECT_EQ(chain.blocks(), 2u);
    EXPECT_EQ(next, chain.current()->bytes);

    // Too big for the rest of the current block: a new block, the old one keeps its gap.
    data_block_t* old = chain.current();
    data_chain_reserve(&chain.records, &chain.sentinel, data_mebibyte);
    EXPECT_EQ(old->used, 1u);
    EXPECT_EQ(chain.blocks(), 3u);
}

TEST(Chain, NoRecordOrNoMemoryLeavesEverythingAsItWas)
{
    chain_t chain(sizeof(data_block_t));
    ASSERT_NE(data_chain_reserve(&chain.records, &chain.sentinel, 10), nullptr);
    data_block_t* current = chain.current();
    // The record arena is full.
    EXPECT_EQ(data_chain_reserve(&chain.records, &chain.sentinel, data_mebibyte), nullptr);
    EXPECT_EQ(chain.current(), current);
    EXPECT_EQ(current->used, 10u);

    // The system refuses the block: the record goes back.
    chain_t big(4 * sizeof(data_block_t));
    EXPECT_EQ(data_chain_reserve(&big.records, &big.sentinel, UINT64_MAX / 2), nullptr);
    EXPECT_EQ(big.records.used, 0u);
    EXPECT_EQ(big.current(), &big.sentinel);
    EXPECT_EQ(big.sentinel.next, &big.sentinel);
}

}  // namespace
