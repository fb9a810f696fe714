// A measured number that keeps its kind: integer or floating point.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <variant>

namespace kespplugin {

class Number {
public:
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Number(T v) : value_(static_cast<std::int64_t>(v)) {}
    template <std::floating_point T>
    Number(T v) : value_(static_cast<double>(v)) {}

    bool is_integer() const { return std::holds_alternative<std::int64_t>(value_); }
    std::int64_t as_integer() const { return std::get<std::int64_t>(value_); }
    double as_double() const { return std::get<double>(value_); }
    bool is_zero() const { return is_integer() ? as_integer() == 0 : as_double() == 0.0; }

    // Plain decimal: integers without a point, floating-point values in the
    // shortest form that reads back, integral ones with ".0" (3.0, not 3).
    std::string to_string() const;

private:
    std::variant<std::int64_t, double> value_;
};

}  // namespace kespplugin
