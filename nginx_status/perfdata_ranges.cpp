#include "nginx_status/perfdata_ranges.hpp"

#include "kespplugin/given.hpp"
#include "kespplugin/range.hpp"

std::string graphed_range(const std::string& range) {
    const auto parsed = kespplugin::parse_range(range);
    if (!parsed) return {};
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
        if (!kespplugin::is_given(own) || !kespplugin::parse_range(*own)) return {};
        return *own;
    }
    const auto judged = rate ? own : kespplugin::given_or(own, fallback);
    if (!kespplugin::is_given(judged)) return {};
    return graphed_range(*judged);
}
