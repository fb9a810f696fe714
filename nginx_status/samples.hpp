// Taking the run's samples of the status page: one fetch, two SECONDS
// apart with --rates, or one against the monitoring system's last result
// (with --rates-fallback followed by one more SECONDS later when that
// result gives no rates), each re-read at once where a half-counted
// connection could skew the rates (see rates.hpp).
#pragma once

#include <optional>

#include "nginx_status/nginx_status_plugin.hpp"
#include "nginx_status/rates.hpp"

// What a run measured: the counters the report shows and, in a run that
// measures rates, the rates or why there are none.
struct Samples {
    NginxStatus counters;
    std::optional<RatesOrWhy> rates;
    // When the page of `counters` arrived, in seconds since the epoch.
    double arrival = 0;
    // Why the last result gave no rates, when --rates-fallback measured
    // them within the run instead.
    std::optional<NoRates> measured_instead;
};

// Fetches the page as the plugin's settings ask. A fetch that fails, or a
// page that does not parse, ends the run.
Samples take_samples(NginxStatusPlugin& plugin);
