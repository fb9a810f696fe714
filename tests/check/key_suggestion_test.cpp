/*
 * Tests close_key, which suggests a known key for a mistyped one. It suggests a key only when
 * exactly one key is within two edits, ignoring case. An exact match, nothing close, or more than
 * one close key gives nullopt.
 */
#include "nginx_status/key_suggestion.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 4> keys{"active_connections", "accepts", "handled", "requests"};

// A swap of two neighbouring letters counts as close ("reqeusts"), as do two letters added at both
// ends ("xequestsx"). Three edits give nothing, and so does the empty key.
TEST(CloseKey, SuggestsTheOneKeyWithinTwoEditsIgnoringCase) {
    const struct {
        std::string key;
        std::optional<std::string_view> expected;
    } cases[] = {
        // The same letters in another case.
        {"Active_connections", "active_connections"},
        {"REQUESTS", "requests"},
        // One or two letters inserted, dropped, replaced or swapped.
        {"activ_connections", "active_connections"},
        {"requets", "requests"},
        {"reqeusts", "requests"},
        {"requestss", "requests"},
        {"handeld", "handled"},
        {"Acepts", "accepts"},
        {"xequestsx", "requests"},
        {"accep", "accepts"},
        {"handledxy", "handled"},
        // Three letters off: nothing close.
        {"rqsts", std::nullopt},
        {"requestsxyz", std::nullopt},
        {"", std::nullopt},
        {"requests_per_second", std::nullopt},
        // A known key needs no suggestion.
        {"requests", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(close_key(c.key, keys), c.expected) << c.key;
}

// "eading" is one edit from both "reading" and "heading", so it is ambiguous and gives nothing.
// Beside "writing", only "reading" is close.
TEST(CloseKey, NothingWhenTwoKeysAreClose) {
    constexpr std::array<std::string_view, 2> alike{"reading", "heading"};
    EXPECT_EQ(close_key("eading", alike), std::nullopt);
    constexpr std::array<std::string_view, 2> apart{"reading", "writing"};
    EXPECT_EQ(close_key("eading", apart), "reading");
}

// A 100000-letter key must still return nothing rather than a suggestion.
TEST(CloseKey, ALongKeyIsNoneOfThem) { EXPECT_EQ(close_key(std::string(100000, 'a'), keys), std::nullopt); }

}  // namespace
