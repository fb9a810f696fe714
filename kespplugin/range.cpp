#include "kespplugin/range.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "kespplugin/text.hpp"

namespace kespplugin {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a number of the range grammar as a whole `text`.
std::optional<double> parse_number(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    const std::size_t int_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == int_start) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        const std::size_t frac_start = ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == frac_start) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: a non-zero integer part
        // means overflow (infinity), otherwise the value underflows to zero.
        const bool negative = text.front() == '-';
        const auto digits = text.substr(int_start, text.find('.') - int_start);
        const bool huge = digits.find_first_not_of('0') != std::string_view::npos;
        const double magnitude = huge ? HUGE_VAL : 0.0;
        return negative ? -magnitude : magnitude;
    }
    if (res.ec != std::errc{}) return std::nullopt;
    return v;
}

// Three-way comparison of an integer with a double, exact for all values;
// every integer counts as above NaN.
//
// The conversion to int64 truncates towards zero, so libm's trunc is not
// needed (in a static runtime its processor-selected variants would need a
// fully static link).
int compare(std::int64_t v, double b) {
    constexpr double two63 = 9223372036854775808.0;  // 2^63, exact
    if (b >= two63) return -1;
    if (!(b >= -two63)) return 1;                  // below -2^63, or NaN
    const auto ti = static_cast<std::int64_t>(b);  // trunc(b): |b| < 2^63 or b == -2^63
    const auto t = static_cast<double>(ti);        // exact: trunc(b) is a double
    if (v != ti) return v < ti ? -1 : 1;
    if (b == t) return 0;
    return b > t ? -1 : 1;  // v == trunc(b): the fraction decides
}

// The same for an unsigned integer of 2^63 or more.
int compare(std::uint64_t v, double b) {
    constexpr double two63 = 9223372036854775808.0;   // 2^63, exact
    constexpr double two64 = 18446744073709551616.0;  // 2^64, exact
    if (b >= two64) return -1;
    if (!(b >= two63)) return 1;
    const auto bi = static_cast<std::uint64_t>(b);  // b is integral this large
    return v < bi ? -1 : (v > bi ? 1 : 0);
}

int compare(const Number& v, double b) {
    if (v.is_large_unsigned()) return compare(v.as_unsigned(), b);
    if (v.is_integer()) return compare(v.as_integer(), b);
    const double d = v.as_double();
    return d < b ? -1 : (d > b ? 1 : 0);
}

}  // namespace

std::optional<Range> parse_range(std::string_view text) {
    if (auto n = parse_number(text)) return Range{Range::Form::upper, 0, *n};
    if (text.size() >= 2 && text.back() == ':') {
        if (auto n = parse_number(text.substr(0, text.size() - 1))) return Range{Range::Form::lower, *n, 0};
    }
    if (text.starts_with("~:")) {
        if (auto n = parse_number(text.substr(2))) return Range{Range::Form::at_most, 0, *n};
    }
    const bool inside = text.starts_with("@");
    const std::string_view body = inside ? text.substr(1) : text;
    const auto colon = body.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto low = parse_number(body.substr(0, colon));
    auto high = parse_number(body.substr(colon + 1));
    if (!low || !high) return std::nullopt;
    return Range{inside ? Range::Form::inside : Range::Form::outside, *low, *high};
}

bool valid_range(std::string_view text) {
    const auto range = parse_range(text);
    if (!range) return false;
    switch (range->form) {
        case Range::Form::upper:
            return range->high >= 0;  // N is 0:N
        case Range::Form::outside:
        case Range::Form::inside:
            return range->low <= range->high;
        case Range::Form::lower:
        case Range::Form::at_most:
            return true;
    }
    return false;
}

bool range_alerts(const Range& r, const Number& value) {
    if (!value.is_integer() && std::isnan(value.as_double())) return false;
    switch (r.form) {
        case Range::Form::upper:
            return compare(value, r.high) > 0 || compare(value, 0.0) < 0;
        case Range::Form::lower:
            return compare(value, r.low) < 0;
        case Range::Form::at_most:
            return compare(value, r.high) > 0;
        case Range::Form::outside:
            return compare(value, r.low) < 0 || compare(value, r.high) > 0;
        case Range::Form::inside:
            return compare(value, r.low) >= 0 && compare(value, r.high) <= 0;
    }
    return false;
}

bool range_text_alerts(std::string_view text, const Number& value) {
    const auto range = parse_range(text);
    return range && range_alerts(*range, value);
}

std::string invalid_range_text(std::string_view text, std::string_view where) {
    std::string message = "Invalid range '";
    message.append(shown_text(text)).append("' in ").append(where);
    return message;
}

}  // namespace kespplugin
