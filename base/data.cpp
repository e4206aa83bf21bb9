#include "base/data.h"
#include "base/os.h"
#include "base/poison.h"
#include <string.h>

// In the sanitizer builds the bytes after each allocation (up to data_guard_bytes, within the
// record) are poisoned until they are handed out in turn, so a write past the last thing taken
// from an arena (a table written one entry too far) is reported. Only what an allocation or an
// append hands out is made addressable again. Allocations follow each other without gaps (the
// layouts and the exact fills stay what they are in every build), so a write past one
// allocation into the next is not seen; and an arena's untouched tail is not poisoned when it
// is made, since some owners write a new arena's bytes without allocating from it.
static void data_hand_out(const data_t* record, u8* from, u8* p, u64 size)
{
#if QUEN_POISON
    const u64 data_guard_bytes = 64;
    // The alignment pad before the allocation too: it is inside `used`, and a copy of an
    // arena's used bytes reads it.
    quen_unpoison(from, (u64)(p + size - from));
    u8* guard = p + size;
    u64 left = (u64)(record->bytes + record->reserved - guard);
    if (left) quen_poison(guard, left < data_guard_bytes ? left : data_guard_bytes);
#else
    (void)record, (void)from, (void)p, (void)size;
#endif
}

data_t data_arena_create(u64 size)
{
    data_t arena = {size, 0, (u8*)os_memory_reserve_commit(size)};
    return arena;
}

static u64 data_pad(const data_t* arena, u64 alignment)
{
    uintptr_t end = (uintptr_t)arena->bytes + (uintptr_t)arena->used;
    return (u64)((0 - end) & (uintptr_t)(alignment - 1));
}

void* data_alloc(data_t* arena, u64 size, u64 alignment)
{
    // An arena whose system request failed hands out nothing: its `bytes + used` would be a
    // made-up address.
    if (!arena->bytes) return nullptr;
    u64 pad = data_pad(arena, alignment);
    // Compare without overflowing: used <= reserved always holds.
    u64 room = arena->reserved - arena->used;
    if (pad > room || size > room - pad) return nullptr;
    u8* from = arena->bytes + arena->used;
    u8* result = from + pad;
    arena->used += pad + size;
    data_hand_out(arena, from, result, size);
    return result;
}

data_t data_carve(data_t* arena, u64 n, u64 alignment)
{
    void* p = data_alloc(arena, n, alignment);
    if (!p) return data_t{0, 0, nullptr};
    return data_t{n, 0, (u8*)p};
}

void* data_append(data_t* buffer, const void* source, u64 n)
{
    // A record without memory would hand out `used` as an address.
    if (!buffer->bytes) return nullptr;
    if (n == 0 || n > buffer->reserved - buffer->used) return nullptr;
    u8* destination = buffer->bytes + buffer->used;
    buffer->used += n;
    quen_unpoison(destination, n);
    // memmove: the source may be the buffer's own bytes, even ones the new end now covers.
    if (source) memmove(destination, source, n);
    return destination;
}

void* data_append_byte(data_t* buffer, u8 byte)
{
    return data_append(buffer, &byte, 1);
}

data_t data_from_cstr(const char* s)
{
    u64 length = s ? strlen(s) : 0;
    data_t view = {length + 1, length, (u8*)s};
    return view;
}

void data_chain_init(data_block_t* sentinel)
{
    *sentinel = data_block_t{0, 0, nullptr, sentinel, sentinel};
}

u64 data_chain_block_size(u64 n)
{
    if (n <= data_mebibyte) return data_mebibyte;
    u64 whole = n - n % data_mebibyte;
    if (whole > UINT64_MAX - data_mebibyte) return 0;
    return whole + data_mebibyte;
}

data_block_t* data_chain_grow(data_t* records, data_block_t* sentinel, u64 n)
{
    u64 records_used = records->used;
    data_block_t* block = (data_block_t*)data_alloc(records, sizeof(data_block_t), 8);
    if (!block) return nullptr;
    u64 size = data_chain_block_size(n);
    u8* memory = size ? (u8*)os_memory_reserve_commit(size) : nullptr;
    if (!memory) {
        // Give the record back (with its pad, so the arena is exactly as before).
        records->used = records_used;
        return nullptr;
    }
    data_block_t* current = sentinel->previous;
    *block = data_block_t{size, 0, memory, current, sentinel};
    current->next = block;
    sentinel->previous = block;
    return block;
}

u8* data_chain_reserve(data_t* records, data_block_t* sentinel, u64 n)
{
    data_block_t* current = sentinel->previous;
    if (current->reserved - current->used < n) {
        data_block_t* grown = data_chain_grow(records, sentinel, n);
        if (grown) current = grown;
    }
    if (n == 0 || current->reserved - current->used < n) return nullptr;
    u8* p = current->bytes + current->used;
    current->used += n;
    return p;
}
