// Performance data items: label=value[uom];warn;crit;min;max
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kespplugin/number.hpp"

namespace kespplugin {

// Builds one item. A warn or crit text "None" counts as absent; a zero
// min or max is written as "0"; absent or empty fields stay empty.
// Numbers are plain decimal (Number::to_string); a NaN or infinite value
// is written "U" (not determined), a NaN or infinite min
// or max is empty. A warn or crit text holding a blank, tab, ";", "=" or
// a quote is no range and leaves its field empty; one with a line break,
// another control character or "|" is written as a refused text is shown.
// A label with a space, "=" or "'" is written in single quotes, each "'"
// doubled ('accepted conn'=1;;;;); any other label as it is. Throws
// std::invalid_argument for an empty label, a label with a control
// character (C0, DEL, C1), a line break (U+2028 ...) or "|", and a unit
// with anything but ASCII letters, "%" and "/": parsers of performance
// data would misread them, or read them as a line or item of their own.
std::string format_perfdata(std::string_view label, const Number& value, std::string_view uom = "",
                            const std::optional<std::string>& warn = std::nullopt,
                            const std::optional<std::string>& crit = std::nullopt,
                            const std::optional<Number>& min = std::nullopt,
                            const std::optional<Number>& max = std::nullopt);

// The value field of an item: Number::to_string, or "U" for a NaN or an
// infinity.
std::string perfdata_value(const Number& value);

}  // namespace kespplugin
