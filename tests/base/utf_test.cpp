// UTF-16 <-> UTF-8 conversion and the one-sequence decoder.
#include "base/file.h"
#include <gtest/gtest.h>
#include <string.h>
#include <vector>

namespace {

// Converts in two passes: a null destination of capacity 0 makes the first call return the bytes
// needed, and the second call writes with exactly that capacity. Both calls must leave the error
// at 0 and agree on the count.
std::vector<u8> to_utf8(std::vector<u16> units)
{
    i32 error = 0;
    u64 needed = utf16_to_utf8(units.data(), units.size(), nullptr, 0, &error);
    EXPECT_EQ(error, 0);
    // The spare bytes make out[needed] a valid element even when needed is 0, and the 0xEE fill
    // shows a write beyond the capacity.
    std::vector<u8> out(needed + 4, 0xEE);
    u64 written = utf16_to_utf8(units.data(), units.size(), out.data(), needed, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(written, needed);
    EXPECT_EQ(out[needed], 0xEE);  // nothing past the capacity
    out.resize(written);
    return out;
}

// The reverse of to_utf8, with the same measure-then-write passes and a guard unit behind the
// output.
std::vector<u16> to_utf16(std::vector<u8> bytes)
{
    i32 error = 0;
    u64 needed = utf8_to_utf16(bytes.data(), bytes.size(), nullptr, 0, &error);
    EXPECT_EQ(error, 0);
    std::vector<u16> out(needed + 2, 0xEEEE);
    // The capacity is given in bytes while the return value counts 16-bit units, hence needed * 2.
    u64 written = utf8_to_utf16(bytes.data(), bytes.size(), out.data(), needed * 2, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(written, needed);
    EXPECT_EQ(out[needed], 0xEEEE);
    out.resize(written);
    return out;
}

// The valid cases sit on the edges where the length changes: 0x7F to 0x80, 0x7FF to 0x800, 0xFFFF
// to 0x10000. A pair is joined first: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, four bytes. In the last case the first high surrogate is replaced alone, so the second
// can still pair.
TEST(Utf16ToUtf8, Encodings)
{
    struct {
        std::vector<u16> in;
        std::vector<u8> out;
    } cases[] = {
        {{}, {}},
        {{0x41, 0x7F}, {0x41, 0x7F}},
        {{0x0080}, {0xC2, 0x80}},
        {{0x07FF}, {0xDF, 0xBF}},
        {{0x0800}, {0xE0, 0xA0, 0x80}},
        {{0xFFFF}, {0xEF, 0xBF, 0xBF}},
        {{0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
        {{0xDBFF, 0xDFFF}, {0xF4, 0x8F, 0xBF, 0xBF}},
        {{0xD800, 0xDC00}, {0xF0, 0x90, 0x80, 0x80}},
        // Bad surrogates become U+FFFD one unit at a time.
        {{0xDC00}, {0xEF, 0xBF, 0xBD}},
        {{0x61, 0xD800}, {0x61, 0xEF, 0xBF, 0xBD}},
        {{0xDE00, 0xD83D}, {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
        {{0xD83D, 0x62}, {0xEF, 0xBF, 0xBD, 0x62}},
        {{0xD83D, 0xD83D, 0xDE00}, {0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
    };
    for (auto& c : cases) EXPECT_EQ(to_utf8(c.in), c.out) << testing::PrintToString(c.in);
}

// The bad sequences include overlong forms (E0 9F BF would be 0x7FF), an encoded surrogate (ED A0
// 80 is 0xD800) and a value above the range (F4 90 80 80 is 0x110000). Decoding resumes one byte
// after the bad one, which is why the 'a' in E2 'a' AC survives.
TEST(Utf8ToUtf16, Decodings)
{
    struct {
        std::vector<u8> in;
        std::vector<u16> out;
    } cases[] = {
        {{}, {}},
        {{'a', 'b'}, {'a', 'b'}},
        {{0xDF, 0xBF}, {0x07FF}},
        {{0xE0, 0xA0, 0x80}, {0x0800}},
        {{0xEF, 0xBF, 0xBF}, {0xFFFF}},
        {{0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
        {{0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
        // Every bad byte becomes one U+FFFD.
        {{0xC0, 0x80}, {0xFFFD, 0xFFFD}},
        {{0xE0, 0x9F, 0xBF}, {0xFFFD, 0xFFFD, 0xFFFD}},
        {{0xED, 0xA0, 0x80}, {0xFFFD, 0xFFFD, 0xFFFD}},
        {{0xF4, 0x90, 0x80, 0x80}, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {{0xF5, 'a'}, {0xFFFD, 'a'}},
        {{0xFF}, {0xFFFD}},
        {{0xE2, 0x82}, {0xFFFD, 0xFFFD}},       // cut off at the end
        {{0xE2, 'a', 0xAC}, {0xFFFD, 'a', 0xFFFD}},
        {{'x', 0xF0, 0x9F, 0x98}, {'x', 0xFFFD, 0xFFFD, 0xFFFD}},
    };
    for (auto& c : cases) EXPECT_EQ(to_utf16(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Conversion, FullDestinationStopsWithTheOutputSoFar)
{
    i32 error = 0;
    u16 units[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    // Three bytes hold one whole unit, so 'a' is stored and 'b' stops the call with error 3.
    EXPECT_EQ(utf8_to_utf16((const u8*)"ab", 2, units, 3, &error), 1u);
    EXPECT_EQ(error, 3);
    EXPECT_EQ(units[0], 'a');
    EXPECT_EQ(units[1], 0xEEEE);

    // A pair is written whole or not at all.
    error = 0;
    // Four bytes have room for two units; after 'a' one is left, but the pair needs two.
    const u8 smile[] = {'a', 0xF0, 0x9F, 0x98, 0x80};
    EXPECT_EQ(utf8_to_utf16(smile, 5, units, 4, &error), 1u);
    EXPECT_EQ(error, 3);
    EXPECT_EQ(units[1], 0xEEEE);

    error = 0;
    u8 bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // 'a' takes one of the three bytes, and 0x0800 needs three.
    const u16 wide[] = {'a', 0x0800};
    EXPECT_EQ(utf16_to_utf8(wide, 2, bytes, 3, &error), 1u);
    EXPECT_EQ(error, 3);
    EXPECT_EQ(bytes[1], 0xEE);

    // A code already set makes both do nothing.
    EXPECT_EQ(utf16_to_utf8(wide, 2, nullptr, 0, &error), 0u);
    // Error is still 3 from the full buffer. With 0 these two measuring calls would return 4 and
    // 2.
    EXPECT_EQ(utf8_to_utf16((const u8*)"ab", 2, nullptr, 0, &error), 0u);
    EXPECT_EQ(error, 3);
}

// Status 0 is a decoded sequence, 1 empty input, 2 a sequence cut off by the end, 6 a first byte
// that cannot start one, and 7 bytes that do not form a valid sequence after a usable first byte.
// Failures give 0xFFFFFFFF; for 2 and 7 the length is still the one the first byte announces, so
// E2 82 reports 3.
TEST(DecodeCodePoint, StatusAndLength)
{
    struct {
        std::vector<u8> in;
        u32 code_point;
        u8 length;
        i32 status;
    } cases[] = {
        {{}, 0xFFFFFFFF, 0, 1},
        {{0x24}, 0x24, 1, 0},
        {{0xC2, 0xA2}, 0xA2, 2, 0},
        {{0xE2, 0x82, 0xAC}, 0x20AC, 3, 0},
        {{0xF0, 0x90, 0x8D, 0x88}, 0x10348, 4, 0},
        {{0xC1, 0xBF}, 0xFFFFFFFF, 0, 6},
        {{0x80}, 0xFFFFFFFF, 0, 6},
        {{0xF8, 0x80}, 0xFFFFFFFF, 0, 6},
        {{0xE2, 0x82}, 0xFFFFFFFF, 3, 2},
        {{0xF0, 0x9F, 0x98}, 0xFFFFFFFF, 4, 2},
        {{0xE0, 0x9F, 0xBF}, 0xFFFFFFFF, 3, 7},
        {{0xED, 0xA0, 0x80}, 0xFFFFFFFF, 3, 7},
        {{0xED, 0x9F, 0xBF}, 0xD7FF, 3, 0},
        {{0xF0, 0x8F, 0xBF, 0xBF}, 0xFFFFFFFF, 4, 7},
        {{0xF4, 0x90, 0x80, 0x80}, 0xFFFFFFFF, 4, 7},
        {{0xE2, 0x82, 0x41}, 0xFFFFFFFF, 3, 7},
        {{0xC2, 0xC0}, 0xFFFFFFFF, 2, 7},
    };
    for (auto& c : cases) {
        // No case expects code point 0 or length 99, so an output left unwritten fails.
        u32 code_point = 0;
        u8 length = 99;
        i32 status = 0;
        // A copy on its own so that the sanitizer sees any read past `end`.
        std::vector<u8> bytes = c.in;
        utf8_decode_code_point(bytes.data(), bytes.data() + bytes.size(), &code_point, &length, &status);
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(code_point, c.code_point);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(status, c.status);
    }
}

// Length 0 means the value has no encoding: surrogates and anything above 0x10FFFF. Zero itself is
// encoded, as one zero byte.
TEST(Conversion, Utf8OfACodePoint)
{
    struct {
        u32 codepoint;
        u8 length;
        u8 bytes[4];
    } cases[] = {
        {0x00, 1, {0x00}},
        {0x41, 1, {0x41}},
        {0x7f, 1, {0x7f}},
        {0x80, 2, {0xc2, 0x80}},
        {0x7ff, 2, {0xdf, 0xbf}},
        {0x800, 3, {0xe0, 0xa0, 0x80}},
        {0xd7ff, 3, {0xed, 0x9f, 0xbf}},
        {0xd800, 0, {}},
        {0xdfff, 0, {}},
        {0xe000, 3, {0xee, 0x80, 0x80}},
        {0xffff, 3, {0xef, 0xbf, 0xbf}},
        {0x10000, 4, {0xf0, 0x90, 0x80, 0x80}},
        {0x1f600, 4, {0xf0, 0x9f, 0x98, 0x80}},
        {0x10ffff, 4, {0xf4, 0x8f, 0xbf, 0xbf}},
        {0x110000, 0, {}},
        {0xfca103ff, 0, {}},
    };
    for (auto& c : cases) {
        u8 out[4] = {};
        u8 length = utf8_encode_code_point(c.codepoint, out);
        // Stops the test on a wrong length, so the loop below cannot index past the four-byte
        // arrays.
        ASSERT_EQ(length, c.length) << std::hex << c.codepoint;
        for (u32 i = 0; i < length; i++) EXPECT_EQ(out[i], c.bytes[i]) << std::hex << c.codepoint << " byte " << i;
    }
}

TEST(Conversion, RoundTripOfEveryScalarValue)
{
    std::vector<u16> wide;
    for (u32 c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values and would not survive: lone ones turn into U+FFFD, and
        // 0xDBFF followed by 0xDC00 would join into a pair.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c <= 0xFFFF) {
            wide.push_back((u16)c);
        } else {
            // For 0x10FFFF the offset is 0xFFFFF, whose upper and lower ten bits are both 0x3FF,
            // giving 0xDBFF and 0xDFFF.
            wide.push_back((u16)(((c - 0x10000) >> 10) + 0xD800));
            wide.push_back((u16)(((c - 0x10000) & 0x3FF) + 0xDC00));
        }
    }
    std::vector<u8> narrow = to_utf8(wide);
    EXPECT_EQ(to_utf16(narrow), wide);
}

}  // namespace
