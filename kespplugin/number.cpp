#include "kespplugin/number.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace kespplugin {

namespace {

// The shortest digits that read back to `v` (finite), from the scientific
// form, with the decimal point moved to its place: "5e-04" becomes
// "0.0005", "1e+05" "100000.0".
std::string plain_decimal(double v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e))
        if (c != '.') digits += c;
    std::string_view exponent = text.substr(e + 1);
    const bool negative_exponent = exponent.front() == '-';
    if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
    int magnitude = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), magnitude);
    // The point goes after this many digits (none or less: leading zeros).
    const long point = 1L + (negative_exponent ? -magnitude : magnitude);
    const auto count = static_cast<long>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

std::string Number::to_string() const {
    if (is_large_unsigned()) return std::to_string(as_unsigned());
    if (is_integer()) return std::to_string(as_integer());
    const double v = as_double();
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return plain_decimal(v);
}

}  // namespace kespplugin
