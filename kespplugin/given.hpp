// The one rule for "given": present, and not empty text, zero or false.
// Every fallback from a caller's value to an option, and every report field
// that falls back to empty text, goes through it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kespplugin/number.hpp"

namespace kespplugin {

inline bool is_given(const std::string& v) { return !v.empty(); }
inline bool is_given(bool v) { return v; }
inline bool is_given(std::int64_t v) { return v != 0; }
inline bool is_given(const Number& v) { return !v.is_zero(); }
template <typename T>
bool is_given(const std::vector<T>& v) {
    return !v.empty();
}

template <typename T>
bool is_given(const std::optional<T>& v) {
    return v && is_given(*v);
}

// The caller's value when given, else the fallback.
template <typename T>
std::optional<T> given_or(const std::optional<T>& value, const std::optional<T>& fallback) {
    return is_given(value) ? value : fallback;
}

}  // namespace kespplugin
