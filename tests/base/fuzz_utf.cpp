// Fuzz target for the UTF-8 / UTF-16 conversions. The input is read both as UTF-8 bytes and
// as little-endian UTF-16 units; each conversion must
// - give what a plain model gives (every byte or unit that starts no valid sequence is one
//   U+FFFD), and count with a null destination exactly what it writes;
// - round-trip: UTF-8 to UTF-16 and back gives the model's replacement of the input (the input
//   itself when it was valid), and the same for UTF-16 to UTF-8 and back;
// - at every capacity below what it needs, write the longest prefix of whole sequences that
//   fits, store 3 and nothing past the capacity (each destination is an exact heap block).
// Built as a libFuzzer target with clang (QUEN_FUZZ=ON defines QUEN_LIBFUZZER_UTF), otherwise
// as a randomized test with a fixed seed.
#include "base/file.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#if defined(QUEN_LIBFUZZER_UTF)
#define QUEN_LIBFUZZER 1
#endif
#include "common/fuzz_check.h"

namespace {

// Code points of UTF-8 bytes by the numbers: leading ones, continuation bits, then the
// overlong, surrogate and range checks; a byte that starts no valid sequence is one U+FFFD.
std::vector<u32> model_from_utf8(const u8* p, size_t size, bool* valid = nullptr)
{
    std::vector<u32> out;
    if (valid) *valid = true;
    const u8* end = p + size;
    while (p < end) {
        u32 b = p[0];
        u32 n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        bool ok = n != 0 && (size_t)(end - p) >= n;
        u32 value = n == 1 ? b : b & (0x7F >> (n ? n : 1));
        for (u32 i = 1; ok && i < n; i++) {
            ok = (p[i] & 0xC0) == 0x80;
            value = (value << 6) | (p[i] & 0x3F);
        }
        static const u32 smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && value >= smallest[n] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        out.push_back(ok ? value : 0xFFFD);
        if (!ok && valid) *valid = false;
        p += ok ? n : 1;
    }
    return out;
}

std::vector<u32> model_from_utf16(const u16* p, size_t units)
{
    std::vector<u32> out;
    for (size_t i = 0; i < units; i++) {
        u32 u = p[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (p[i + 1] - 0xDC00));
            i++;
        } else {
            out.push_back(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
        }
    }
    return out;
}

// The model's encodings, one code point at a time (the sequences a capacity may not split).
std::vector<std::vector<u16>> model_to_utf16(const std::vector<u32>& codepoints)
{
    std::vector<std::vector<u16>> out;
    for (u32 c : codepoints) {
        if (c < 0x10000) out.push_back({(u16)c});
        else out.push_back({(u16)(0xD800 + ((c - 0x10000) >> 10)), (u16)(0xDC00 + ((c - 0x10000) & 0x3FF))});
    }
    return out;
}

std::vector<std::vector<u8>> model_to_utf8(const std::vector<u32>& codepoints)
{
    std::vector<std::vector<u8>> out;
    for (u32 c : codepoints) {
        if (c < 0x80) out.push_back({(u8)c});
        else if (c < 0x800) out.push_back({(u8)(0xC0 | c >> 6), (u8)(0x80 | (c & 0x3F))});
        else if (c < 0x10000) out.push_back({(u8)(0xE0 | c >> 12), (u8)(0x80 | ((c >> 6) & 0x3F)), (u8)(0x80 | (c & 0x3F))});
        else out.push_back({(u8)(0xF0 | c >> 18), (u8)(0x80 | ((c >> 12) & 0x3F)), (u8)(0x80 | ((c >> 6) & 0x3F)), (u8)(0x80 | (c & 0x3F))});
    }
    return out;
}

template <typename T>
std::vector<T> joined(const std::vector<std::vector<T>>& sequences)
{
    std::vector<T> all;
    for (const auto& s : sequences) all.insert(all.end(), s.begin(), s.end());
    return all;
}

// Output units (or bytes) of the sequences that fit whole into `room` of them.
template <typename T>
size_t whole_prefix(const std::vector<std::vector<T>>& sequences, size_t room)
{
    size_t used = 0;
    for (const auto& s : sequences) {
        if (used + s.size() > room) break;
        used += s.size();
    }
    return used;
}

void check_utf8_to_utf16(const u8* bytes, size_t size)
{
    std::vector<std::vector<u16>> expected = model_to_utf16(model_from_utf8(bytes, size));
    std::vector<u16> all = joined(expected);
    i32 error = 0;
    FUZZ_CHECK(utf8_to_utf16(bytes, size, nullptr, 0, &error) == all.size() && error == 0);
    // Every capacity in bytes from 0 to the full size, odd ones included (long inputs at a
    // few of them), and the full size itself.
    size_t full = 2 * all.size();
    auto at_capacity = [&](size_t c) {
        std::vector<u8> room(c);  // exact heap block: a write past it is reported
        u8 nothing;               // capacity 0 still needs a destination (null only counts)
        error = 0;
        u64 units = utf8_to_utf16(bytes, size, (u16*)(c ? room.data() : &nothing), c, &error);
        size_t fit = whole_prefix(expected, c / 2);
        FUZZ_CHECK(units == fit);
        FUZZ_CHECK(error == (fit < all.size() ? 3 : 0));
        FUZZ_CHECK(units <= all.size() && (units == 0 || memcmp(room.data(), all.data(), 2 * units) == 0));
    };
    for (size_t c = 0; c < full; c += full > 64 ? 1 + full / 16 : 1) at_capacity(c);
    at_capacity(full);
    // Round trip: back to UTF-8 gives the model's replacement of the input, and valid input
    // comes back unchanged.
    bool valid;
    std::vector<u8> back = joined(model_to_utf8(model_from_utf8(bytes, size, &valid)));
    std::vector<u8> out(back.size());
    error = 0;
    FUZZ_CHECK(utf16_to_utf8(all.data(), all.size(), out.data(), out.size(), &error) == back.size());
    FUZZ_CHECK(error == 0 && out == back);
    if (valid) {
        FUZZ_CHECK(back == std::vector<u8>(bytes, bytes + size));
    }
}

void check_utf16_to_utf8(const u8* data, size_t size)
{
    std::vector<u16> units(size / 2);
    for (size_t i = 0; i < units.size(); i++) units[i] = (u16)(data[2 * i] | data[2 * i + 1] << 8);
    std::vector<u32> codepoints = model_from_utf16(units.data(), units.size());
    std::vector<std::vector<u8>> expected = model_to_utf8(codepoints);
    std::vector<u8> all = joined(expected);
    i32 error = 0;
    FUZZ_CHECK(utf16_to_utf8(units.data(), units.size(), nullptr, 0, &error) == all.size() && error == 0);
    size_t full = all.size();
    auto at_capacity = [&](size_t c) {
        std::vector<u8> room(c);
        u8 nothing;
        error = 0;
        u64 written = utf16_to_utf8(units.data(), units.size(), c ? room.data() : &nothing, c, &error);
        size_t fit = whole_prefix(expected, c);
        FUZZ_CHECK(written == fit);
        FUZZ_CHECK(error == (fit < full ? 3 : 0));
        FUZZ_CHECK(written <= full && (written == 0 || memcmp(room.data(), all.data(), written) == 0));
    };
    for (size_t c = 0; c < full; c += full > 64 ? 1 + full / 16 : 1) at_capacity(c);
    at_capacity(full);
    // Round trip: back to UTF-16 gives the units with every lone surrogate as U+FFFD.
    std::vector<u16> back = joined(model_to_utf16(codepoints));
    std::vector<u16> out(back.size());
    error = 0;
    FUZZ_CHECK(utf8_to_utf16(all.data(), all.size(), out.data(), 2 * out.size(), &error) == back.size());
    FUZZ_CHECK(error == 0 && out == back);
}

void fuzz_utf_one(const u8* data, size_t size)
{
    std::vector<u8> exact(data, data + size);
    check_utf8_to_utf16(exact.data(), size);
    check_utf16_to_utf8(exact.data(), size);
}

}  // namespace

#if defined(QUEN_LIBFUZZER_UTF)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_utf_one(data, size);
    return 0;
}
#else
TEST(UtfFuzz, RandomBytesConvertAsTheModelSays)
{
    static const u8 interesting[] = {0x00, 'a', 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED,
                                     0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xD8, 0xDB, 0xDC, 0xDF, 0x9F};
    std::mt19937 random(4242);
    for (u32 i = 0; i < 3000; i++) {
        std::vector<u8> bytes(random() % 40);
        for (u8& b : bytes) b = random() % 2 ? (u8)random() : interesting[random() % sizeof(interesting)];
        fuzz_utf_one(bytes.data(), bytes.size());
        if (HasFailure()) break;
    }
    const char* valid = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
    fuzz_utf_one((const u8*)valid, strlen(valid));
}
#endif
