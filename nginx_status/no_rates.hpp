// Why a run that measures rates has none, and what its report says then.
//
// A restart of NGINX is a fault of the measurement while --rates waits
// between two fetches (UNKNOWN), but normal between two runs of the
// monitoring system, as a first run is (OK).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "nginx_status/explanation.hpp"

enum class NoRates {
    // Against the monitoring system's last result, each of them OK:
    no_earlier_data,  // the earlier performance data is empty or absent
    counter_missing,  // it lacks accepts, handled or requests
    not_whole,        // one of those is not a whole number
    impossible,       // no NGINX reports them: handled above accepts
    time_missing,     // neither a sample time in it nor --last-check
    time_not_positive,
    time_in_future,
    too_recent,  // the last check was less than one second before the page arrived
    restarted,   // a counter is lower now: NGINX restarted in between
    // Between the two fetches of --rates, UNKNOWN:
    went_back_in_wait,
};

// Why, in a few words ("no earlier performance data (first run?)").
std::string_view no_rates_text(NoRates reason);

// What the report says of a run without rates: the state it records, its
// detail line and, for a state other than OK, what --explain names.
struct NoRatesReport {
    int state;
    std::string line;
    std::optional<Finding> finding;

    bool operator==(const NoRatesReport&) const = default;
};

NoRatesReport no_rates_report(NoRates reason);

// The OK detail line of a run whose last result gave no rates for
// `reason`, so that --rates-fallback measured them over `seconds` within
// the run.
std::string measured_instead_line(NoRates reason, std::int64_t seconds);
