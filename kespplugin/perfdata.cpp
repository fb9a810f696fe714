#include "kespplugin/perfdata.hpp"

#include <cmath>

#include "kespplugin/given.hpp"

namespace kespplugin {

namespace {

bool is_finite(const Number& n) { return n.is_integer() || std::isfinite(n.as_double()); }

// Parsers of performance data read a value from the characters [-0-9.];
// "U" is the one other value they know, for a value that could not be
// determined. A NaN or an infinity is written that way.
std::string value_field(const Number& value) { return is_finite(value) ? value.to_string() : "U"; }

std::string range_field(const std::optional<std::string>& range) {
    if (!is_given(range) || *range == "None") return {};
    return *range;
}

std::string limit_field(const std::optional<Number>& limit) {
    // "U" is no limit: a NaN or infinite one is left out, as is a missing one.
    if (!limit || !is_finite(*limit)) return {};
    if (limit->is_zero()) return "0";
    return limit->to_string();
}

}  // namespace

std::string format_perfdata(std::string_view label, const Number& value, std::string_view uom,
                            const std::optional<std::string>& warn, const std::optional<std::string>& crit,
                            const std::optional<Number>& min, const std::optional<Number>& max) {
    std::string item;
    item.append(label).append("=").append(value_field(value)).append(uom);
    item.append(";").append(range_field(warn));
    item.append(";").append(range_field(crit));
    item.append(";").append(limit_field(min));
    item.append(";").append(limit_field(max));
    return item;
}

}  // namespace kespplugin
