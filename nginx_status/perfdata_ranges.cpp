#include "nginx_status/perfdata_ranges.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "kespplugin/given.hpp"
#include "kespplugin/range.hpp"

namespace {

// Whether every number `range` gives (the text around ':' after an '@',
// "~" and an empty end aside) is one a double holds: a reader of the
// performance data that meets a number it cannot hold drops the whole
// item, its value too.
bool numbers_fit(std::string_view range) {
    if (range.starts_with('@')) range.remove_prefix(1);
    while (!range.empty()) {
        const auto colon = range.find(':');
        const std::string_view number = range.substr(0, colon);
        if (!number.empty() && number != "~") {
            double value = 0;
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
            if (ec != std::errc{} || end != number.data() + number.size() || !std::isfinite(value))
                return false;
        }
        if (colon == std::string_view::npos) break;
        range.remove_prefix(colon + 1);
    }
    return true;
}

// Whether the check applies `range` and a reader can take it as written.
bool writable(const std::string& range) { return kespplugin::parse_range(range) && numbers_fit(range); }

}  // namespace

std::string graphed_range(const std::string& range) {
    const auto parsed = kespplugin::parse_range(range);
    if (!parsed || !numbers_fit(range)) return {};
    using Form = kespplugin::Range::Form;
    const bool up_to = parsed->form == Form::at_most || (parsed->form == Form::outside && parsed->low <= 0);
    // The upper end as given: its digits, not the double's, so that 2.50
    // stays 2.50 and a long number keeps its length.
    if (up_to && parsed->high >= 0) return range.substr(range.find(':') + 1);
    return range;
}

std::string perfdata_range(const std::optional<std::string>& own, const std::optional<std::string>& fallback,
                           bool rate, bool judged_ranges) {
    if (!judged_ranges) {
        if (!kespplugin::is_given(own) || !writable(*own)) return {};
        return *own;
    }
    const auto judged = rate ? own : kespplugin::given_or(own, fallback);
    if (!kespplugin::is_given(judged)) return {};
    return graphed_range(*judged);
}
