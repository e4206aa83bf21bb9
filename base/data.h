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
// {0, 0, null} when they do not fit. Carving 0 bytes gives {0, 0, current end}.
data_t data_carve(data_t* arena, u64 n, u64 alignment);

// Appends n bytes. Needs n > 0 and room for all n; returns the destination or null.
// Copies only when both destination and source are non-null (a null source reserves).
void* data_append(data_t* buffer, const void* source, u64 n);
void* data_append_byte(data_t* buffer, u8 byte);

// A string view over a zero-terminated C string: {length + 1, length, s}.
data_t data_from_cstr(const char* s);
