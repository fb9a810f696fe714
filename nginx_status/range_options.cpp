#include "nginx_status/range_options.hpp"

#include "kespplugin/given.hpp"
#include "kespplugin/range.hpp"

namespace {

struct KeyRange {
    std::string key;
    std::string range;
};

std::optional<KeyRange> split(const std::string& value) {
    const auto at = value.find('=');
    if (at == std::string::npos) return std::nullopt;
    return KeyRange{value.substr(0, at), value.substr(at + 1)};
}

std::optional<InvalidRange> first_invalid(const std::optional<std::vector<std::string>>& values,
                                          std::string_view option) {
    if (!values) return std::nullopt;
    for (const auto& value : *values) {
        const auto pair = split(value);
        if (pair && !pair->range.empty() && !kespplugin::valid_range(pair->range))
            return InvalidRange{pair->range, std::string(option) + " " + pair->key};
    }
    return std::nullopt;
}

}  // namespace

RangeMap range_map(const std::optional<std::vector<std::string>>& values) {
    RangeMap map;
    if (!values) return map;
    for (const auto& value : *values) {
        if (auto pair = split(value)) map.insert_or_assign(std::move(pair->key), std::move(pair->range));
    }
    return map;
}

std::optional<std::string> lookup(const RangeMap& map, std::string_view key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::optional<InvalidRange> first_invalid_range(const std::optional<std::string>& warning,
                                                const std::optional<std::string>& critical,
                                                const std::optional<std::vector<std::string>>& warnx,
                                                const std::optional<std::vector<std::string>>& critx) {
    if (kespplugin::is_given(warning) && !kespplugin::valid_range(*warning))
        return InvalidRange{*warning, "-w"};
    if (kespplugin::is_given(critical) && !kespplugin::valid_range(*critical))
        return InvalidRange{*critical, "-c"};
    if (auto bad = first_invalid(warnx, "--warnx")) return bad;
    return first_invalid(critx, "--critx");
}
