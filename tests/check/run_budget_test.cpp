// The time budget of a whole run: what its requests and the --rates wait
// may take, plus the margin.
#include "nginx_status/run_budget.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

TEST(RunBudget, CountsEveryRequestTheRunMayMake) {
    constexpr unsigned m = run_budget_margin;
    const struct {
        std::int64_t timeout;
        std::optional<std::int64_t> rates;
        bool last_result;
        std::optional<unsigned> budget;
    } cases[] = {
        {30, std::nullopt, false, 30 + m},
        {1, std::nullopt, false, 1 + m},
        // Two pages, each possibly read once more, and the wait between.
        {30, 10, false, 4 * 30 + 10 + m},
        {5, 60, false, 4 * 5 + 60 + m},
        // One page, possibly read once more.
        {30, std::nullopt, true, 2 * 30 + m},
        // The page against the last result, possibly read once more, then
        // the two of --rates-fallback.
        {30, 2, true, 5 * 30 + 2 + m},
        // No limit at all.
        {0, std::nullopt, false, std::nullopt},
        {0, 10, true, std::nullopt},
        {-1, std::nullopt, false, std::nullopt},
        {std::numeric_limits<std::int64_t>::min(), 10, false, std::nullopt},
        // Far beyond what the alarm takes.
        {std::numeric_limits<std::int64_t>::max(), 60, false, std::numeric_limits<unsigned>::max()},
        {std::numeric_limits<unsigned>::max() / 4 + 1, 1, false, std::numeric_limits<unsigned>::max()},
        {std::numeric_limits<unsigned>::max() - m, std::nullopt, false, std::numeric_limits<unsigned>::max()},
        {std::numeric_limits<unsigned>::max() - m + 1, std::nullopt, false,
         std::numeric_limits<unsigned>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_budget(c.timeout, c.rates, c.last_result), c.budget)
            << "timeout " << c.timeout << " rates " << c.rates.value_or(0) << " last " << c.last_result;
    }
}

}  // namespace
