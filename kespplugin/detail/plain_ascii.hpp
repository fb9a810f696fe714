// A fast skip over the plain part of a text, for the checks that every
// report line and performance data label goes through.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kespplugin::detail {

// The length of the longest prefix of `text`, in whole 8-byte words, of
// printable ASCII other than '|' (0x20 to 0x7E but 0x7C): bytes that need
// no closer look. The rest (and a short tail) is for the caller to read
// byte by byte. Eight bytes at a time: a byte with its high bit set, one
// below 0x20 and one equal to '|' or 0x7F each leave a high bit in the
// masks below (they may mark a later byte too, never miss one).
inline std::size_t plain_ascii_prefix(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto equal_to = [](std::uint64_t w, unsigned char byte) {
        const std::uint64_t x = w ^ (ones * byte);
        return (x - ones) & ~x & highs;
    };
    std::size_t pos = 0;
    for (; pos + 8 <= text.size(); pos += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + pos, 8);
        const std::uint64_t odd =
            (w & highs) | ((w - ones * 0x20) & ~w & highs) | equal_to(w, '|') | equal_to(w, 0x7F);
        if (odd != 0) break;
    }
    return pos;
}

}  // namespace kespplugin::detail
