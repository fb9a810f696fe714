#include "kespplugin/number.hpp"

#include <charconv>
#include <cmath>

namespace kespplugin {

std::string Number::to_string() const {
    if (is_integer()) return std::to_string(as_integer());
    const double v = as_double();
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, res.ptr);
    // Shortest round-trip output of an integral value has neither point nor
    // exponent ("3", "1e+20"); keep it recognisably floating point.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

}  // namespace kespplugin
