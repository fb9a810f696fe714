#include "kespplugin/perfdata.hpp"

#include "kespplugin/given.hpp"

namespace kespplugin {

namespace {

std::string range_field(const std::optional<std::string>& range) {
    if (!is_given(range) || *range == "None") return {};
    return *range;
}

std::string limit_field(const std::optional<Number>& limit) {
    if (!limit) return {};
    if (limit->is_zero()) return "0";
    return limit->to_string();
}

}  // namespace

std::string format_perfdata(std::string_view label, const Number& value, std::string_view uom,
                            const std::optional<std::string>& warn, const std::optional<std::string>& crit,
                            const std::optional<Number>& min, const std::optional<Number>& max) {
    std::string item;
    item.append(label).append("=").append(value.to_string()).append(uom);
    item.append(";").append(range_field(warn));
    item.append(";").append(range_field(crit));
    item.append(";").append(limit_field(min));
    item.append(";").append(limit_field(max));
    return item;
}

}  // namespace kespplugin
