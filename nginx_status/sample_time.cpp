/*
 * Rounds a page's arrival time to microseconds and reads it back from performance data, where
 * earlier_time prefers it to the monitoring system's last-check time.
 */
#include "nginx_status/sample_time.hpp"

#include <cmath>

#include "nginx_status/last_sample.hpp"
#include "nginx_status/perfdata_items.hpp"

double sample_time_value(double epoch) { return std::round(epoch * 1e6) / 1e6; }

std::optional<double> sample_time_in(std::string_view perfdata) {
    const auto value = perfdata_value_of(perfdata, sample_time_label);
    if (!value) return std::nullopt;
    const auto seconds = parse_epoch(*value);
    // Written as !(x > 0) so that NaN is refused along with zero and negative times.
    if (!seconds || !(*seconds > 0)) return std::nullopt;
    return seconds;
}

std::optional<double> earlier_time(std::optional<std::string_view> perfdata,
                                   std::optional<double> last_check) {
    if (perfdata) {
        if (const auto own = sample_time_in(*perfdata)) return own;
    }
    return last_check;
}
