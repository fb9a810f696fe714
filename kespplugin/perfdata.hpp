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
// is written "U" (not determined), a NaN or infinite min or max is empty.
std::string format_perfdata(std::string_view label, const Number& value, std::string_view uom = "",
                            const std::optional<std::string>& warn = std::nullopt,
                            const std::optional<std::string>& crit = std::nullopt,
                            const std::optional<Number>& min = std::nullopt,
                            const std::optional<Number>& max = std::nullopt);

}  // namespace kespplugin
