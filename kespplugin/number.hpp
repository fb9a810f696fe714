// A measured number that keeps its kind: integer or floating point.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

namespace kespplugin {

// Every integer of the standard types is held exactly: those that fit a
// signed 64-bit integer as one, unsigned values above its range (2^63 up
// to 2^64 - 1) as unsigned; the two never hold the same value.
class Number {
public:
    template <std::signed_integral T>
    Number(T v) : value_(static_cast<std::int64_t>(v)) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    Number(T v) {
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            value_ = static_cast<std::int64_t>(v);
        else
            value_ = static_cast<std::uint64_t>(v);
    }
    template <std::floating_point T>
    Number(T v) : value_(static_cast<double>(v)) {}

    bool is_integer() const { return !std::holds_alternative<double>(value_); }
    // An integer above the signed 64-bit range; as_unsigned() holds it.
    bool is_large_unsigned() const { return std::holds_alternative<std::uint64_t>(value_); }
    // For an integer that is not large unsigned.
    std::int64_t as_integer() const { return std::get<std::int64_t>(value_); }
    std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(value_); }
    double as_double() const { return std::get<double>(value_); }
    // The value as a double whatever its kind, for arithmetic such as a
    // share in per cent (integers beyond 2^53 rounded to the nearest).
    double to_double() const {
        if (is_large_unsigned()) return static_cast<double>(as_unsigned());
        return is_integer() ? static_cast<double>(as_integer()) : as_double();
    }
    bool is_zero() const {
        if (is_large_unsigned()) return false;
        return is_integer() ? as_integer() == 0 : as_double() == 0.0;
    }

    // Plain decimal, never an exponent: integers without a point,
    // floating-point values with the shortest digits that read back to the
    // same value and at least one digit after the point (3.0, 0.0005,
    // 100000.0, -0.0). A NaN is "nan", an infinity "inf" or "-inf".
    std::string to_string() const;

private:
    std::variant<std::int64_t, std::uint64_t, double> value_;
};

}  // namespace kespplugin
