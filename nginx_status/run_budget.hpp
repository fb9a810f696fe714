// How long a whole run of the check may take: the limit of the run-time
// alarm, which also ends a run held where no request's time limit reaches
// (a CA, certificate or key file that blocks on read, a slow resolver
// outside libcurl's limit).
#pragma once

#include <cstdint>
#include <optional>

// The longest a run may legitimately take, in whole seconds: `timeout`
// (--timeout) for each request the run may make, the `rates_wait`
// (--rates, or --rates-fallback) between two pages, and a small margin
// for everything else. A run makes one request; with --rates two, each
// possibly read once more at once; with the last result (`last_result`,
// --last-check or --last-perfdata) one, possibly read once more, and with
// --rates-fallback as well the two pages of --rates after it. Nothing
// when `timeout` is 0 or below (no limit). Capped at the largest limit
// the alarm takes.
std::optional<unsigned> run_budget(std::int64_t timeout, std::optional<std::int64_t> rates_wait,
                                   bool last_result);

// The seconds run_budget adds to what the requests and the wait may take.
inline constexpr unsigned run_budget_margin = 2;
