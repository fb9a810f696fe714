// Taking the run's samples of the status page: one fetch, two SECONDS
// apart with --rates, or one against the monitoring system's last result,
// each re-read at once where a half-counted connection could skew the
// rates (see rates.hpp).
#pragma once

#include <optional>

#include "nginx_status/nginx_status_plugin.hpp"
#include "nginx_status/rates.hpp"

// What a run measured: the counters the report shows and, in a run that
// measures rates, the rates or why there are none.
struct Samples {
    NginxStatus counters;
    std::optional<RatesOrWhy> rates;
};

// Fetches the page as the plugin's settings ask. A fetch that fails, or a
// page that does not parse, ends the run.
Samples take_samples(NginxStatusPlugin& plugin);
