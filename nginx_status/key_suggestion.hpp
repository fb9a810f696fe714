// The known key a mistyped --warnx/--critx key was most likely meant to be.
#pragma once

#include <optional>
#include <span>
#include <string_view>

// The one key of `known` that is close to `key`: the same letters in
// another case, or at most two letters inserted, dropped or replaced
// (edit distance 1 or 2, letter case ignored). Nothing when `key` is
// itself one of `known`, when no key is close or when more than one is:
// a guess between two would mislead.
std::optional<std::string_view> close_key(std::string_view key, std::span<const std::string_view> known);
