#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/rtl/HotPath.h"

namespace pingarnya {

// Short byte strings compared and hashed in words rather than through a library call: the
// report does both for every line of a log, on texts of a dozen bytes, where the call costs
// more than the comparison. Nothing here reads outside the bytes given.

inline std::uint64_t LoadWord(const char* ABytes) {
    std::uint64_t word;
    std::memcpy(&word, ABytes, sizeof word);
    return word;
}

// Up to 8 bytes as the low bytes of a word, the rest zero.
inline std::uint64_t LoadShortWord(const char* ABytes, std::size_t ACount) {
    if (std::endian::native == std::endian::little && ACount >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, ABytes, 4);
        std::memcpy(&high, ABytes + ACount - 4, 4);
        // The two halves overlap for fewer than 8 bytes; the count tells them apart.
        return low | static_cast<std::uint64_t>(high) << (8 * (ACount - 4));
    }
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < ACount; ++i)
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(ABytes[i])) << (8 * i);
    return word;
}

// Whether the ACount bytes at A and at B are the same.
PINGARNYA_HOT_INLINE bool SameBytes(const char* A, const char* B, std::size_t ACount) {
    if (ACount < 8) return LoadShortWord(A, ACount) == LoadShortWord(B, ACount);
    // Most addresses: two words, the second ending with the last byte.
    if (ACount <= 16)
        return ((LoadWord(A) ^ LoadWord(B)) |
                (LoadWord(A + ACount - 8) ^ LoadWord(B + ACount - 8))) == 0;
    std::size_t i = 0;
    for (; i + 8 < ACount; i += 8) {
        if (LoadWord(A + i) != LoadWord(B + i)) return false;
    }
    // The last word ends with the last byte, overlapping the one before.
    return LoadWord(A + ACount - 8) == LoadWord(B + ACount - 8);
}

// Whether the word holds a zero byte, exactly: the borrow a zero byte starts can only mark
// bytes above it, never make a word without one look as if it had one.
inline bool HasZeroByte(std::uint64_t AWord) {
    return ((AWord - 0x0101010101010101ULL) & ~AWord & 0x8080808080808080ULL) != 0;
}

// Whether any of the ACount bytes at ABytes is AFirst or ASecond, neither of them zero.
inline bool HasEitherByte(const char* ABytes, std::size_t ACount, char AFirst, char ASecond) {
    const std::uint64_t first = 0x0101010101010101ULL * static_cast<unsigned char>(AFirst);
    const std::uint64_t second = 0x0101010101010101ULL * static_cast<unsigned char>(ASecond);
    // The padding zeros of a short word match neither byte.
    std::uint64_t word = ACount < 8 ? LoadShortWord(ABytes, ACount) : LoadWord(ABytes);
    for (std::size_t i = 8;; i += 8) {
        if (HasZeroByte(word ^ first) || HasZeroByte(word ^ second)) return true;
        if (i >= ACount) return false;
        // The last word ends with the last byte, overlapping the one before.
        word = LoadWord(ABytes + (i + 8 <= ACount ? i : ACount - 8));
    }
}

// A hash of a short text for a table that compares the texts themselves as well: every byte
// reaches it. Its high bits are the mixed ones (a product carries each bit upwards only), so
// a power-of-two table takes its slot from the top.
PINGARNYA_HOT_INLINE std::uint64_t ShortHash(const char* ABytes, std::size_t ACount) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ ACount;
    if (ACount <= 8) {
        hash ^= LoadShortWord(ABytes, ACount) * 0xFF51AFD7ED558CCDULL;
    } else {
        std::size_t i = 0;
        for (; i + 16 < ACount; i += 8)
            hash = (hash ^ LoadWord(ABytes + i)) * 0xFF51AFD7ED558CCDULL;
        // The last two words end with the last byte, overlapping what came before: two
        // products side by side rather than one after the other.
        hash ^= (LoadWord(ABytes + i) * 0xFF51AFD7ED558CCDULL) ^
                (LoadWord(ABytes + ACount - 8) * 0xC4CEB9FE1A85EC53ULL);
    }
    return hash * 0x9E3779B97F4A7C15ULL;
}

}  // namespace pingarnya
