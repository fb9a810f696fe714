// The time a run's page arrived, written into its own performance data so
// that the next run, handed that data back, knows when the earlier sample
// was taken to the microsecond: the monitoring system's time of the last
// check is whole seconds on some systems and marks a moment before the
// page arrived on all of them.
#pragma once

#include <optional>
#include <string_view>

// The label of the item.
inline constexpr std::string_view sample_time_label = "sample_time";

// The item's value for a page that arrived at `epoch` seconds since the
// epoch: rounded to microseconds, so that it is written with at most six
// decimals.
double sample_time_value(double epoch);

// The value of the first sample_time item of `perfdata`: seconds since
// the epoch, as parse_epoch reads them, above zero. Nothing when there is
// no such item or its value is anything else.
std::optional<double> sample_time_in(std::string_view perfdata);

// When the earlier sample was taken: the sample time in `perfdata` when
// it holds one, else `last_check` (--last-check), else nothing.
std::optional<double> earlier_time(std::optional<std::string_view> perfdata,
                                   std::optional<double> last_check);
