// The check's settings, read from the parsed command line once, and the
// combinations of them that the check refuses as a usage error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kespplugin/args.hpp"
#include "nginx_status/range_options.hpp"

struct CheckSettings {
    // The request's time limit (--timeout); 0 or below: none.
    std::int64_t timeout = 30;
    // The wait between the two fetches of --rates, in seconds.
    std::optional<std::int64_t> rates;
    // The monitoring system's last result: --last-perfdata as given,
    // --last-check as given and as a number (absent when it is none).
    std::optional<std::string> last_perfdata;
    std::optional<std::string> last_check;
    std::optional<double> last_check_epoch;
    // --sample-time: write when the page arrived.
    bool sample_time = false;
    // --rates-fallback: the wait of --rates for a run whose last result
    // gives no rates.
    std::optional<std::int64_t> rates_fallback;
    bool strict_ranges = false;
    bool explain = false;
    // --perfdata-thresholds: the performance data holds the ranges each
    // value was judged by.
    bool perfdata_thresholds = false;
    // -w, -c and --warnx/--critx as given, and the maps of the latter.
    std::optional<std::string> warning;
    std::optional<std::string> critical;
    std::optional<std::vector<std::string>> warnx;
    std::optional<std::vector<std::string>> critx;
    RangeMap warn_ranges;
    RangeMap crit_ranges;
    // What --explain says of a page that does not parse.
    std::string path;
    bool follow_redirects = false;

    // Whether the run is given the monitoring system's last result.
    [[nodiscard]] bool last_result() const { return last_perfdata.has_value() || last_check.has_value(); }

    // Whether the run measures rates: with --rates, since the last result
    // or with --rates-fallback.
    [[nodiscard]] bool measures_rates() const {
        return rates.has_value() || last_result() || rates_fallback.has_value();
    }

    // The wait between two fetches the run may make: --rates, else
    // --rates-fallback.
    [[nodiscard]] std::optional<std::int64_t> wait() const { return rates ? rates : rates_fallback; }

    bool operator==(const CheckSettings&) const = default;
};

// The settings of the check's parsed options `args`.
CheckSettings read_settings(const kespplugin::Args& args);

// The first combination of settings that parse one by one but make no
// sense together, as the message of the usage error, in this order:
//   --last-perfdata without --last-check, unless it holds a sample_time
//   item or --sample-time is given;
//   --last-perfdata, then --last-check, then --rates-fallback, with
//   --rates;
//   --last-check that is no number of seconds since the epoch.
// Nothing when there is none.
std::optional<std::string> usage_conflict(const CheckSettings& settings);
