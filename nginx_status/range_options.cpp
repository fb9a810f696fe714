/*
 * Parses and checks the --warnx and --critx KEY=RANGE lists alongside -w and -c. range_map folds a
 * list into a map in which the last value for a key wins, and lookup reads a key back from it.
 * strict_refusal first checks range syntax through first_invalid_range, then checks the keys
 * against the counters (and the rate keys when rates are measured), and returns the first fault's
 * message.
 */
#include "nginx_status/range_options.hpp"

#include <algorithm>
#include <vector>

#include "kespplugin/given.hpp"
#include "kespplugin/range.hpp"
#include "kespplugin/text.hpp"
#include "nginx_status/key_suggestion.hpp"
#include "nginx_status/rates.hpp"
#include "nginx_status/status_page.hpp"

namespace {

struct KeyRange {
    std::string key;
    std::string range;
};

// Splits only at the first '=', so "requests=1=2" gives key "requests" and range "1=2"; a value
// with no '=' gives nothing.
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
        // An empty range is skipped because it falls back to -w or -c, and a value without '=' is
        // skipped because it holds no range.
        if (pair && !pair->range.empty() && !kespplugin::valid_range(pair->range))
            return InvalidRange{pair->range, std::string(option) + " " + pair->key};
    }
    return std::nullopt;
}

using kespplugin::shown_text;

// The keys --warnx and --critx may name in a run: the counters, and the
// rates when the run measures them.
std::vector<std::string_view> known_keys(bool with_rates) {
    std::vector<std::string_view> keys;
    // Reserving room for counters and rates covers both cases of with_rates.
    keys.reserve(nginx_counters.size() + nginx_rate_table.size());
    for (const auto& counter : nginx_counters) keys.push_back(counter.key);
    if (with_rates) {
        for (const auto& rate : nginx_rate_table) keys.push_back(rate.key);
    }
    return keys;
}

// Tells a rate key named in a run without rates apart from a key that is simply unknown, so the
// message can give the right hint.
bool is_rate_key(std::string_view key) {
    return std::any_of(nginx_rate_table.begin(), nginx_rate_table.end(),
                       [key](const NginxRate& rate) { return rate.key == key; });
}

// The first value of one of --warnx and --critx (`option`) that is no
// KEY=RANGE or names no key of `known`.
std::optional<std::string> first_bad_key(const std::optional<std::vector<std::string>>& values,
                                         std::string_view option,
                                         const std::vector<std::string_view>& known) {
    if (!values) return std::nullopt;
    for (const auto& value : *values) {
        const auto pair = split(value);
        // A value without '=' is refused before its key is looked at.
        if (!pair) {
            return "Invalid " + std::string(option) + " '" + shown_text(value) + "': KEY=RANGE expected";
        }
        // known holds the rate keys only when with_rates is true, so a rate key passes here only
        // in a run that measures rates.
        if (std::find(known.begin(), known.end(), pair->key) != known.end()) continue;
        std::string message = "Unknown counter '" + shown_text(pair->key) + "' in " + std::string(option);
        // This is reached only when with_rates is false, since otherwise the rate key would
        // already have been found in known.
        if (is_rate_key(pair->key)) {
            message += " (a rate: needs --rates or --last-check)";
        } else if (const auto close = close_key(pair->key, known)) {
            message.append(" (did you mean '").append(*close).append("'?)");
        }
        return message;
    }
    return std::nullopt;
}

}  // namespace

RangeMap range_map(const std::optional<std::vector<std::string>>& values) {
    RangeMap map;
    if (!values) return map;
    for (const auto& value : *values) {
        // A later value for the same key replaces the earlier one: requests=5 followed by
        // requests=9 leaves 9.
        if (auto pair = split(value)) map.insert_or_assign(std::move(pair->key), std::move(pair->range));
    }
    return map;
}

std::optional<std::string> lookup(const RangeMap& map, std::string_view key) {
    // The std::less<> comparator lets find take the string_view directly, without building a
    // std::string.
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::optional<InvalidRange> first_invalid_range(const std::optional<std::string>& warning,
                                                const std::optional<std::string>& critical,
                                                const std::optional<std::vector<std::string>>& warnx,
                                                const std::optional<std::vector<std::string>>& critx) {
    // -w and -c are judged before any list value, so a bad -w is reported even when a --warnx
    // value is bad as well.
    if (kespplugin::is_given(warning) && !kespplugin::valid_range(*warning))
        return InvalidRange{*warning, "-w"};
    if (kespplugin::is_given(critical) && !kespplugin::valid_range(*critical))
        return InvalidRange{*critical, "-c"};
    if (auto bad = first_invalid(warnx, "--warnx")) return bad;
    return first_invalid(critx, "--critx");
}

std::optional<std::string> strict_refusal(const std::optional<std::string>& warning,
                                          const std::optional<std::string>& critical,
                                          const std::optional<std::vector<std::string>>& warnx,
                                          const std::optional<std::vector<std::string>>& critx,
                                          bool with_rates) {
    // Range syntax is checked before keys, so an unknown key that also carries a bad range reports
    // the range.
    if (const auto bad = first_invalid_range(warning, critical, warnx, critx))
        return kespplugin::invalid_range_text(bad->text, shown_text(bad->option));
    // The list of known keys is built once and shared by both the --warnx and the --critx checks.
    const auto known = known_keys(with_rates);
    if (auto bad = first_bad_key(warnx, "--warnx", known)) return bad;
    return first_bad_key(critx, "--critx", known);
}
