/*
 * Works out the limit of the run-time alarm from --timeout, the rates wait and whether a last
 * result is used.
 */
#include "nginx_status/run_budget.hpp"

#include <limits>

std::optional<unsigned> run_budget(std::int64_t timeout, std::optional<std::int64_t> rates_wait,
                                   bool last_result) {
    if (timeout <= 0) return std::nullopt;
    // For example, timeout 10 with rates_wait 5 and no last result gives 10*4+5+2 = 47 seconds.
    const std::int64_t requests = (rates_wait ? 4 : 1) + (last_result ? 1 : 0);
    const std::int64_t wait = rates_wait && *rates_wait > 0 ? *rates_wait : 0;
    constexpr std::int64_t cap = std::numeric_limits<unsigned>::max();
    // Compared before multiplying: --timeout may be any 64-bit number.
    if (timeout > (cap - wait - run_budget_margin) / requests) return static_cast<unsigned>(cap);
    return static_cast<unsigned>(timeout * requests + wait + run_budget_margin);
}
