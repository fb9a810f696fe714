/*
 * Suggests the one known key within edit distance 2 of a mistyped key, and nothing when the key is
 * known or ambiguous.
 */
#include "nginx_status/key_suggestion.hpp"

#include <algorithm>

#include "kespplugin/text.hpp"

namespace {

constexpr std::size_t max_distance = 2;

}  // namespace

std::optional<std::string_view> close_key(std::string_view key, std::span<const std::string_view> known) {
    if (std::find(known.begin(), known.end(), key) != known.end()) return std::nullopt;
    std::optional<std::string_view> found;
    for (const auto candidate : known) {
        if (kespplugin::edit_distance(key, candidate, max_distance) > max_distance) continue;
        // A second close key ends the search at once.
        if (found) return std::nullopt;
        found = candidate;
    }
    return found;
}
