#include "base/data.h"
#include "base/os.h"
#include <string.h>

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
    if (!arena->bytes) return nullptr;
    u64 pad = data_pad(arena, alignment);
    // Compare without overflowing: used <= reserved always holds.
    u64 room = arena->reserved - arena->used;
    if (pad > room || size > room - pad) return nullptr;
    u8* result = arena->bytes + arena->used + pad;
    arena->used += pad + size;
    return result;
}

data_t data_carve(data_t* arena, u64 n, u64 alignment)
{
    data_t empty = {0, 0, nullptr};
    if (!arena->bytes) return empty;
    if (n == 0) {
        // Nothing is taken; the view points at the arena's current end.
        data_t at_end = {0, 0, arena->bytes + arena->used};
        return at_end;
    }
    void* p = data_alloc(arena, n, alignment);
    if (!p) return empty;
    data_t carved = {n, 0, (u8*)p};
    return carved;
}

void* data_append(data_t* buffer, const void* source, u64 n)
{
    if (n == 0 || n > buffer->reserved - buffer->used) return nullptr;
    u8* destination = buffer->bytes ? buffer->bytes + buffer->used : nullptr;
    buffer->used += n;
    if (destination && source) memcpy(destination, source, n);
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
