#include "kespplugin/perfdata.hpp"

#include <cmath>
#include <stdexcept>

#include "kespplugin/detail/unicode.hpp"
#include "kespplugin/given.hpp"

namespace kespplugin {

namespace {

bool is_finite(const Number& n) { return n.is_integer() || std::isfinite(n.as_double()); }

// Labels with a blank, "=" or a quote would end early or read as another
// field; quoted, with quotes doubled, parsers take them whole.
std::string label_field(std::string_view label) {
    if (label.empty()) throw std::invalid_argument("empty performance data label");
    if (label.find_first_of(" ='") == std::string_view::npos) return std::string(label);
    std::string quoted = "'";
    for (const char c : label) {
        if (c == '\'') quoted.push_back('\'');
        quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

// A unit is read up to the first ";" and must not run into the value's
// digits or the next item.
std::string_view unit_field(std::string_view label, std::string_view uom) {
    for (std::size_t pos = 0; pos < uom.size();) {
        const auto d = detail::decode_utf8(uom, pos);
        const char32_t c = d.code_point;
        if ((c >= '0' && c <= '9') || c == ';' || c == '\'' || c == '=' || detail::is_white_space(c))
            throw std::invalid_argument("performance data unit '" + std::string(uom) + "' of " +
                                        std::string(label) + ": no digits, ';', quotes, '=' or white space");
        pos += d.length;
    }
    return uom;
}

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

// Parsers of performance data read a value from the characters [-0-9.];
// "U" is the one other value they know, for a value that could not be
// determined. A NaN or an infinity is written that way.
std::string perfdata_value(const Number& value) { return is_finite(value) ? value.to_string() : "U"; }

std::string format_perfdata(std::string_view label, const Number& value, std::string_view uom,
                            const std::optional<std::string>& warn, const std::optional<std::string>& crit,
                            const std::optional<Number>& min, const std::optional<Number>& max) {
    std::string item = label_field(label);
    item.append("=").append(perfdata_value(value)).append(unit_field(label, uom));
    item.append(";").append(range_field(warn));
    item.append(";").append(range_field(crit));
    item.append(";").append(limit_field(min));
    item.append(";").append(limit_field(max));
    return item;
}

}  // namespace kespplugin
