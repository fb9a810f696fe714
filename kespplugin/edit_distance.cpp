/*
 * Computes a Levenshtein distance that ignores ASCII case, capped at at_most + 1.
 */
#include <algorithm>
#include <vector>

#include "kespplugin/text.hpp"

namespace kespplugin {

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t at_most) {
    const std::size_t far = at_most + 1;
    // Lengths that differ by more than at_most already need that many insertions, so no table is
    // built.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > at_most) return far;
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // One row serves: diagonal keeps the previous row's value at j - 1 before it is
        // overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t replace = diagonal + (lower_ascii(a[i - 1]) == lower_ascii(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, replace});
            diagonal = above;
        }
    }
    return std::min(row[b.size()], far);
}

}  // namespace kespplugin
