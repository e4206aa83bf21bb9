// Random numbers: one PCG32 generator (XSH-RR output), seeded once at start from 16 bytes of
// seed material that random_get_entropy mixes from a few machine-dependent values (the
// time-stamp counter and three addresses) with the hash-and-mix scheme of randutils'
// seed_seq_fe. Not cryptographic; nothing depends on a particular sequence.
//
// All arithmetic is modulo 2^32 or 2^64; no locking (one thread draws).
#pragma once
#include "base/types.h"

struct random_t {
    u64 state;      // state of the 64-bit linear congruential generator
    u64 increment;  // odd; selects the stream
};

// The mixed seed material. Filled on the first random_get_entropy call and never again; the
// output position and multiplier carry over between calls, so two 8-byte calls give the
// same words as one 16-byte call.
struct random_entropy_pool_t {
    u32 words[8];
    u64 count;              // 0 until filled, then 8
    u32 next;               // pool word of the next output word, 0..7
    u32 mix_multiplier;     // running multiplier of the mixing hash, from 0x043b07e5
    u32 output_multiplier;  // running multiplier of the output hash, from 0x8b51f9dd
};

extern random_entropy_pool_t random_entropy_pool;

// Writes size / 4 words of seed material (little-endian) and leaves the last 1 to 3 bytes
// alone; a size below 4 writes nothing. The first call fills the pool.
void random_get_entropy(void* buffer, u64 size);
// Fills and mixes a pool from the time-stamp counter t and the addresses a1 (code), a2 (static
// data) and a3 (stack), as the first random_get_entropy call does. For tests.
void random_entropy_fill(random_entropy_pool_t* pool, u64 t, u64 a1, u64 a2, u64 a3);

// increment = (sequence << 1) | 1, state = (initial_state + increment) * multiplier + increment.
void random_seed(random_t* generator, u64 initial_state, u64 sequence);
u32 random_u32(random_t* generator);
// Uniform in 0..bound-1 (bound >= 1): draws until an output is at least (2^32 - bound) mod
// bound, then takes it mod bound.
u32 random_bounded(random_t* generator, u32 bound);
// (random_u32 >> 8) * 2^-24: exact, in [0, 1).
f32 random_unit(random_t* generator);
// The same mapping for an output already drawn.
f32 random_unit_of(u32 output);
