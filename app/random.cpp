/*
 * The first entropy request fills one shared pool and mixes it; later requests only stream words
 * out of it. Start-up takes two 8-byte values from there and passes them to random_seed, which
 * must run before the first draw. Every draw then goes through random_u32, which advances the
 * generator, and the bounded and unit forms are derived from its output.
 */
#include "app/random.h"
#include "base/os.h"

// 0x043b07e5, not seed_seq_fe's published 0x43b0d7e5: the program's own sequence uses this one.
random_entropy_pool_t random_entropy_pool = {{}, 0, 0, 0x043b07e5, 0x8b51f9dd};

static const u64 random_multiplier = 6364136223846793005ull;

static u32 random_hash(random_entropy_pool_t* pool, u32 v)
{
    v ^= pool->mix_multiplier;
    pool->mix_multiplier *= 0x931e8875u;
    v *= pool->mix_multiplier;
    v ^= v >> 16;
    return v;
}

static u32 random_fnv1a(u32 value)
{
    u32 h = 0x811c9dc5u;
    for (int i = 0; i < 4; ++i) {
        h ^= (value >> (8 * i)) & 0xFF;
        h *= 0x01000193u;
    }
    return h;
}

void random_entropy_fill(random_entropy_pool_t* pool, u64 t, u64 a1, u64 a2, u64 a3)
{
    u64 sources[4] = {t, a1, a2, a3};
    for (int i = 0; i < 4; ++i) {
        pool->words[i] = (u32)sources[i];
        pool->words[4 + i] = random_fnv1a((u32)(sources[i] >> 32));
    }
    pool->count = 8;
    // Each hash call moves the pool's multiplier on, so the order of calls is part of the result.
    for (int i = 0; i < 8; ++i) pool->words[i] = random_hash(pool, pool->words[i]);
    for (int src = 0; src < 8; ++src) {
        for (int dest = 0; dest < 8; ++dest) {
            if (dest == src) continue;
            u32 h = random_hash(pool, pool->words[src]);
            u32 m = 0xca01f9ddu * h - 0x4973f715u * pool->words[dest];
            pool->words[dest] = m ^ (m >> 16);
        }
    }
}

void random_get_entropy(void* buffer, u64 size)
{
    random_entropy_pool_t* pool = &random_entropy_pool;
    if (pool->count == 0) {
        random_entropy_fill(pool, os_timestamp_counter(), (u64)(uintptr_t)&random_get_entropy,
                            (u64)(uintptr_t)pool, (u64)(uintptr_t)buffer);
    }
    u8* out = (u8*)buffer;
    for (u64 w = 0; w < size / 4; ++w) {
        u32 v = pool->words[pool->next];
        if (++pool->next == pool->count) pool->next = 0;
        v ^= pool->output_multiplier;
        pool->output_multiplier *= 0x58f38dedu;
        v *= pool->output_multiplier;
        v ^= v >> 16;
        for (int i = 0; i < 4; ++i) out[4 * w + i] = (u8)(v >> (8 * i));
    }
}

void random_seed(random_t* generator, u64 initial_state, u64 sequence)
{
    // The shift drops the sequence's top bit; the low bit keeps the increment odd, which the full
    // 2^64 period needs.
    generator->increment = (sequence << 1) | 1;
    generator->state = 0;
    random_u32(generator);
    generator->state += initial_state;
    random_u32(generator);
}

u32 random_u32(random_t* generator)
{
    u64 old = generator->state;
    generator->state = old * random_multiplier + generator->increment;
    u32 x = (u32)(((old >> 18) ^ old) >> 27);
    u32 r = (u32)(old >> 59);
    // The mask turns a shift by 32, undefined in C++, into 0 when r is 0.
    return (x >> r) | (x << ((32 - r) & 31));
}

u32 random_bounded(random_t* generator, u32 bound)
{
    // For bound 6 the threshold is 4: outputs 0 to 3 are redrawn, leaving 4294967292 values, a
    // multiple of 6. A zero bound would divide by zero.
    u32 threshold = (0u - bound) % bound;
    for (;;) {
        u32 r = random_u32(generator);
        if (r >= threshold) return r % bound;
    }
}

// Dropping 8 bits leaves 24, which an f32 holds exactly; the largest result is 16777215/16777216.
f32 random_unit_of(u32 output) { return (f32)(output >> 8) * (1.0f / 16777216.0f); }

f32 random_unit(random_t* generator) { return random_unit_of(random_u32(generator)); }
