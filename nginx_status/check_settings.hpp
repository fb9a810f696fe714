// The check's settings, read from the parsed command line once, and the
// combinations of them that the check refuses as a usage error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kespplugin/args.hpp"
#include "kespplugin/http/call_overrides.hpp"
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
    bool strict_ranges = false;
    bool explain = false;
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
    // -H, --socket or --servername given: something to connect to.
    bool names_a_host = false;
    // -4 and -6.
    bool use_ipv4 = false;
    bool use_ipv6 = false;

    // Whether the run measures rates: with --rates or since the last
    // result (--last-check).
    [[nodiscard]] bool measures_rates() const { return rates.has_value() || last_check.has_value(); }

    bool operator==(const CheckSettings&) const = default;
};

// The settings of the check's parsed options `args`.
CheckSettings read_settings(const kespplugin::Args& args);

// The first combination of settings that parse one by one but make no
// sense together, as the message of the usage error, in this order:
//   -4 with -6;
//   --last-perfdata without --last-check;
//   --last-perfdata, then --last-check, with --rates;
//   --last-check that is no number of seconds since the epoch.
// Nothing when there is none.
std::optional<std::string> usage_conflict(const CheckSettings& settings);

// What the check's requests take from its settings besides the HTTP
// options: the IP version of -4 or -6.
kespplugin::http::CallOverrides request_overrides(const CheckSettings& settings);
