// The generator, the bounded and unit draws, and the entropy pool.
#include "app/random.h"
#include <gtest/gtest.h>
#include <string.h>

namespace {

TEST(Pcg32, SeedGivesTheClosedForm)
{
    random_t g;
    random_seed(&g, 0, 0);
    EXPECT_EQ(g.increment, 1u);
    EXPECT_EQ(g.state, 6364136223846793006ull);

    random_seed(&g, 42, 54);
    EXPECT_EQ(g.increment, 109u);
    EXPECT_EQ(g.state, (42ull + 109) * 6364136223846793005ull + 109);
}

TEST(Pcg32, PublishedSequence)
{
    // The reference generator's demo output for initial state 42, sequence 54.
    random_t g;
    random_seed(&g, 42, 54);
    const u32 expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e};
    for (u32 e : expected) EXPECT_EQ(random_u32(&g), e);
}

TEST(Pcg32, OutputComesFromTheOldState)
{
    // A state whose XSH part is 120 and rotation 0: the output is 120 and the state steps once.
    random_t g = {120ull << 27, 7};
    EXPECT_EQ(random_u32(&g), 120u);
    EXPECT_EQ(g.state, (120ull << 27) * 6364136223846793005ull + 7);
    // Rotation by old >> 59.
    random_t r = {(3ull << 59) | (1ull << 27), 1};
    u32 x = (u32)(((r.state >> 18) ^ r.state) >> 27);
    EXPECT_EQ(random_u32(&r), (x >> 3) | (x << 29));
}

TEST(Bounded, ThresholdFor152Is120)
{
    // An output of 120 is kept after one draw; 119 is thrown away.
    random_t keep = {120ull << 27, 1};
    EXPECT_EQ(random_bounded(&keep, 152), 120u);
    EXPECT_EQ(keep.state, (120ull << 27) * 6364136223846793005ull + 1);

    random_t reject = {119ull << 27, 1};
    random_t replay = reject;
    random_u32(&replay);
    u32 next = random_u32(&replay);
    ASSERT_GE(next, 120u);
    EXPECT_EQ(random_bounded(&reject, 152), next % 152);
    EXPECT_EQ(reject.state, replay.state);
}

TEST(Bounded, BoundsWithoutRejection)
{
    // Threshold 0: every output is taken, one draw each.
    for (u32 bound : {1u, 256u, 0x80000000u}) {
        random_t g, replay;
        random_seed(&g, 7, 3);
        replay = g;
        for (int i = 0; i < 100; ++i) {
            u32 r = random_u32(&replay);
            ASSERT_EQ(random_bounded(&g, bound), r % bound);
            ASSERT_EQ(g.state, replay.state);
        }
    }
    random_t zero = {0, 1};  // output 0, still accepted for bound 1
    EXPECT_EQ(random_bounded(&zero, 1), 0u);
    EXPECT_EQ(zero.state, 1u);
}

TEST(Bounded, StaysInRange)
{
    random_t g;
    random_seed(&g, 123456789, 987654321);
    u32 seen[152] = {};
    for (int i = 0; i < 100000; ++i) {
        u32 v = random_bounded(&g, 152);
        ASSERT_LT(v, 152u);
        ++seen[v];
    }
    for (u32 v = 0; v < 152; ++v) EXPECT_GT(seen[v], 0u) << v;
}

TEST(Unit, TwentyFourBitsInZeroToOne)
{
    random_t g;
    random_seed(&g, 1, 2);
    for (int i = 0; i < 1000; ++i) {
        random_t replay = g;
        u32 r = random_u32(&replay);
        f32 u = random_unit(&g);
        ASSERT_EQ(u, (f32)(r >> 8) / 16777216.0f);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
    // The largest output: y = 0xFFFFC000 gives the XSH value 0xFFFFFFFF with no rotation.
    random_t top = {0xFFFFC000ull << 27, 1};
    EXPECT_EQ(random_unit(&top), 1.0f - 1.0f / 16777216.0f);
    random_t bottom = {0, 1};
    EXPECT_EQ(random_unit(&bottom), 0.0f);
}

// seed_seq_fe's entropy mixing, written after its structure (hash lambda with a running
// constant, then every source into every other destination), with the program's initial
// constant and its order of the mix multipliers.
struct reference_pool_t {
    u32 mixer[8];
    void mix(const u32* input)
    {
        u32 hash_const = 0x043b07e5;
        auto hash = [&](u32 value) {
            value ^= hash_const;
            hash_const *= 0x931e8875;
            value *= hash_const;
            value ^= value >> 16;
            return value;
        };
        auto mix = [](u32 hashed_source, u32 destination) {
            u32 result = 0xca01f9dd * hashed_source - 0x4973f715 * destination;
            result ^= result >> 16;
            return result;
        };
        for (int i = 0; i < 8; ++i) mixer[i] = hash(input[i]);
        for (u32& src : mixer)
            for (u32& dest : mixer)
                if (&src != &dest) dest = mix(hash(src), dest);
    }
};

u32 fnv1a(u32 v)
{
    u8 bytes[4];
    memcpy(bytes, &v, 4);
    u32 h = 2166136261u;
    for (u8 b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

TEST(Entropy, FillMatchesTheMixingScheme)
{
    const u64 t = 0x0123456789abcdefull, a1 = 0x00007ff6deadbeefull, a2 = 0x00007ff6cafef00dull,
              a3 = 0x000000e1f00dfaceull;
    random_entropy_pool_t pool = {{}, 0, 0, 0x043b07e5, 0x8b51f9dd};
    random_entropy_fill(&pool, t, a1, a2, a3);

    u32 input[8] = {(u32)t, (u32)a1, (u32)a2, (u32)a3,
                    fnv1a((u32)(t >> 32)), fnv1a((u32)(a1 >> 32)), fnv1a((u32)(a2 >> 32)), fnv1a((u32)(a3 >> 32))};
    reference_pool_t reference;
    reference.mix(input);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pool.words[i], reference.mixer[i]) << i;
    EXPECT_EQ(pool.count, 8u);
    EXPECT_EQ(pool.next, 0u);
    // 8 hashes in the first pass and 56 in the second.
    u32 m = 0x043b07e5;
    for (int i = 0; i < 64; ++i) m *= 0x931e8875;
    EXPECT_EQ(pool.mix_multiplier, m);
    EXPECT_EQ(pool.output_multiplier, 0x8b51f9ddu);
}

// Output word k of a pool whose output multiplier started at `multiplier`.
u32 output_word(const random_entropy_pool_t& pool, u32 index, u32* multiplier)
{
    u32 v = pool.words[index] ^ *multiplier;
    *multiplier *= 0x58f38ded;
    v *= *multiplier;
    return v ^ (v >> 16);
}

TEST(Entropy, OutputWordsContinueAcrossCalls)
{
    u8 first[3] = {0xAA, 0xAA, 0xAA};
    random_get_entropy(first, 3);  // fills the pool, writes nothing
    EXPECT_EQ(random_entropy_pool.count, 8u);
    EXPECT_EQ(first[0], 0xAA);
    EXPECT_EQ(first[2], 0xAA);
    const random_entropy_pool_t filled = random_entropy_pool;
    ASSERT_EQ(filled.next, 0u);

    u8 halves[16];
    random_get_entropy(halves, 8);
    random_get_entropy(halves + 8, 8);
    random_entropy_pool = filled;
    u8 whole[16];
    random_get_entropy(whole, 16);
    EXPECT_EQ(memcmp(halves, whole, 16), 0);

    // Size 10: two words, the last two bytes untouched.
    random_entropy_pool = filled;
    u8 ten[12];
    memset(ten, 0x5A, sizeof(ten));
    random_get_entropy(ten, 10);
    EXPECT_EQ(memcmp(ten, whole, 8), 0);
    EXPECT_EQ(ten[8], 0x5A);
    EXPECT_EQ(ten[9], 0x5A);

    // Nine 4-byte calls: the ninth takes words[0] again, after nine multiplier steps.
    random_entropy_pool = filled;
    u32 multiplier = filled.output_multiplier;
    for (u32 k = 0; k < 9; ++k) {
        u8 b[4];
        random_get_entropy(b, 4);
        u32 expected = output_word(filled, k % 8, &multiplier);
        EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | (u32)b[3] << 24, expected) << k;
    }
    EXPECT_EQ(random_entropy_pool.next, 1u);
    EXPECT_EQ(random_entropy_pool.output_multiplier, multiplier);
    // The pool itself is never filled again.
    EXPECT_EQ(memcmp(random_entropy_pool.words, filled.words, sizeof(filled.words)), 0);
    EXPECT_EQ(random_entropy_pool.mix_multiplier, filled.mix_multiplier);
}

}  // namespace
