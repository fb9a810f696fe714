// The check's range options: -w and -c for every counter, --warnx and
// --critx KEY=RANGE for one, and what --strict-ranges refuses of them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using RangeMap = std::map<std::string, std::string, std::less<>>;

// "key=range" values split at the first "=", untrimmed; a later key
// replaces an earlier one, a value without "=" is skipped.
RangeMap range_map(const std::optional<std::vector<std::string>>& values);

// The range of `key`, if it has one.
std::optional<std::string> lookup(const RangeMap& map, std::string_view key);

struct InvalidRange {
    std::string text;    // the range as given
    std::string option;  // "-w", "-c", "--warnx KEY" or "--critx KEY"

    bool operator==(const InvalidRange&) const = default;
};

// The first given range that is no valid range (kespplugin::valid_range),
// in the order -w, -c, the --warnx values, the --critx values, each list
// in the order given (a value replaced later counts too). Empty ranges are
// not given (an empty --warnx range falls back to -w) and values without
// "=" are no ranges: neither is judged.
std::optional<InvalidRange> first_invalid_range(const std::optional<std::string>& warning,
                                                const std::optional<std::string>& critical,
                                                const std::optional<std::vector<std::string>>& warnx,
                                                const std::optional<std::vector<std::string>>& critx);

// What --strict-ranges refuses, as the summary of the UNKNOWN report, or
// nothing when every range option is sound. Checked in this order, the
// first fault wins:
//   1. the ranges, as first_invalid_range finds them:
//      "Invalid range 'TEXT' in -w" (or "in --warnx KEY", ...);
//   2. each --warnx value in the order given, then each --critx value:
//      a value without "=": "Invalid --warnx 'VALUE': KEY=RANGE expected";
//      a key that is no counter, nor a rate in a run that measures rates
//      (`with_rates`): "Unknown counter 'KEY' in --warnx", followed by
//      " (did you mean 'KEY'?)" where one known key is close, or, for a
//      rate in a run without rates, " (a rate: needs --rates or
//      --last-check)".
// Every quoted text is shown with its control characters and line breaks
// escaped (\x0A), so that it cannot start a report line of its own.
std::optional<std::string> strict_refusal(const std::optional<std::string>& warning,
                                          const std::optional<std::string>& critical,
                                          const std::optional<std::vector<std::string>>& warnx,
                                          const std::optional<std::vector<std::string>>& critx,
                                          bool with_rates);
