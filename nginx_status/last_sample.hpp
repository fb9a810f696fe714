// Rates against the monitoring system's last result instead of a wait.
//
// The monitoring system hands a run the previous run's performance data
// and the time of that run. The counters accepts, handled and requests in
// it form the earlier sample; the page this run reads forms the later one,
// and the rates between them are those of --rates. Nothing is stored by
// the check.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "nginx_status/no_rates.hpp"
#include "nginx_status/rates.hpp"

// The number of seconds since the epoch that --last-check accepts: an
// optional minus sign, digits and optionally a point and more digits
// ("1718000000", "1718000000.25", "-1"). Nothing for anything else.
std::optional<double> parse_epoch(std::string_view text);

// The counters accepts, handled and requests of `perfdata` (items
// "label=value;warn;crit;min;max" separated by blanks, a label possibly in
// single quotes with '' for a quote inside; the first item of a label
// counts), as a status with the other counters 0. Why there are none
// when one is missing, not a whole number, or handled is above accepts.
std::variant<NginxStatus, NoRates> earlier_counters(std::string_view perfdata);

// The earlier sample: the counters of `perfdata`, taken at `taken`
// seconds since the epoch. Absent `perfdata` is no earlier data. Why there
// is none when the text gives no counters, counters no NGINX reports, or
// the time is absent, 0 or negative.
std::variant<RateSample, NoRates> earlier_sample(std::optional<std::string_view> perfdata,
                                                 std::optional<double> taken);

// Why the interval from `since` to `arrival` (seconds since the epoch)
// gives no rates: `since` after `arrival`, or less than one second before.
std::optional<NoRates> interval_refused(double since, double arrival);

// The rates from `earlier` to `now` (whose reads are taken in seconds
// since the epoch), the traffic of this run's own fetches left out as for
// --rates; why there are none when the interval is refused or a counter
// went back.
RatesOrWhy rates_since(const RateSample& earlier, const RateSample& now);
