#include "nginx_status/key_suggestion.hpp"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t max_distance = 2;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The edit distance (insertions, deletions, replacements) between `a` and
// `b`, ignoring ASCII letter case; any value above `max_distance` is
// returned as max_distance + 1. Texts that differ in length by more than
// that are not compared at all, so a long key costs nothing.
std::size_t distance(std::string_view a, std::string_view b) {
    const std::size_t far = max_distance + 1;
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > max_distance) return far;
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t replace = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, replace});
            diagonal = above;
        }
    }
    return std::min(row[b.size()], far);
}

}  // namespace

std::optional<std::string_view> close_key(std::string_view key, std::span<const std::string_view> known) {
    if (std::find(known.begin(), known.end(), key) != known.end()) return std::nullopt;
    std::optional<std::string_view> found;
    for (const auto candidate : known) {
        if (distance(key, candidate) > max_distance) continue;
        if (found) return std::nullopt;
        found = candidate;
    }
    return found;
}
