// data_t: one record for strings, buffers and linear arenas.
//
// As a string view: `used` is the length in bytes (UTF-8, no terminator needed).
// As a buffer: `bytes` point into memory owned elsewhere, `used` grows up to `reserved`.
// As a linear arena: `bytes` come from one reserve-and-commit request of `reserved` bytes;
// allocations only advance `used`. Nothing is ever freed; owners empty a per-frame arena by
// setting `used` back to 0.
//
// Every request is all-or-nothing: a null result means it did not fit and nothing changed.
// Callers drop what does not fit.
#pragma once
#include "base/types.h"

struct data_t {
    u64 reserved;
    u64 used;
    u8* bytes;
};

// String view of a literal: reserved counts the literal's terminating zero.
#define DATA_LITERAL(s) (data_t{sizeof(s), sizeof(s) - 1, (u8*)(s)})

// One reserve-and-commit request of `size` bytes (read/write). When the system refuses,
// `bytes` is null and every later allocation from the arena fails.
data_t data_arena_create(u64 size);

// `alignment` is 1, 4, 8 or 16; the pad is computed from the absolute address, so results are
// aligned even when `bytes` is not. Memory is not cleared. Null when it does not fit.
void* data_alloc(data_t* arena, u64 size, u64 alignment);

// Takes n bytes (aligned) and returns them as a new empty buffer {n, 0, p};
// {0, 0, null} when they do not fit. Carving 0 bytes with alignment 1 gives
// {0, 0, current end}, even from a full arena, and changes nothing.
data_t data_carve(data_t* arena, u64 n, u64 alignment);

// Appends n bytes. Needs n > 0, room for all n and a buffer with memory; returns the
// destination or null. A null source only reserves the bytes (the caller fills them). The
// source may overlap the destination (the buffer's own bytes): the bytes it held are copied.
void* data_append(data_t* buffer, const void* source, u64 n);
void* data_append_byte(data_t* buffer, u8 byte);

// A string view over a zero-terminated C string: {length + 1, length, s}.
data_t data_from_cstr(const char* s);

// A chain of blocks that grows on demand (the log's storage). Blocks form a circular doubly
// linked list through a sentinel that holds no bytes; the block before the sentinel is the
// current one. Block records come from a small arena of their own (8-aligned); the blocks'
// memory comes from the system and is never freed or merged.
struct data_block_t {
    u64 reserved;
    u64 used;
    u8* bytes;
    data_block_t* previous;
    data_block_t* next;
};

const u64 data_mebibyte = 1048576;

// Empty chain: the sentinel is its own current block.
void data_chain_init(data_block_t* sentinel);
// Size of a block able to hold n bytes: 1 MiB up to 1 MiB, else n rounded down to whole MiB
// plus 1 MiB. 0 when that size does not fit in 64 bits.
u64 data_chain_block_size(u64 n);
// Links in a new current block able to hold n bytes. Null, with the records arena and the
// chain unchanged, when there is no record or no memory.
data_block_t* data_chain_grow(data_t* records, data_block_t* sentinel, u64 n);
// Reserves n bytes at the end of the current block, growing the chain first when the current
// block has fewer than n bytes free. Returns the reserved bytes (not cleared) or null, when
// n is 0 or no block could be made.
u8* data_chain_reserve(data_t* records, data_block_t* sentinel, u64 n);
