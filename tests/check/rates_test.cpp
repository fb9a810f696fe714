#include "rates.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

void PrintTo(const NginxRates& r, std::ostream* os) {
    *os << "{" << r.requests_per_second << ", " << r.accepts_per_second << ", " << r.dropped_per_second
        << "}";
}

namespace {

// A page that only sets the three counters the rates read.
NginxStatus page(std::int64_t accepts, std::int64_t handled, std::int64_t requests) {
    return NginxStatus{.accepts = accepts, .handled = handled, .requests = requests};
}

struct Case {
    const char* name;
    NginxStatus first;
    NginxStatus second;
    double seconds;
    OwnTraffic own;
    std::optional<NginxRates> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();

class Rates : public testing::TestWithParam<Case> {};

TEST_P(Rates, FromTwoPages) {
    const auto& c = GetParam();
    EXPECT_EQ(nginx_rates(c.first, c.second, c.seconds, c.own), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, Rates,
    testing::Values(
        // The second fetch's own request and new connection are the only
        // traffic: every rate is 0.0.
        Case{"idle", page(10, 10, 25), page(11, 11, 26), 1.0, {1, 1}, NginxRates{0, 0, 0}},
        // A reused connection adds to neither accepts nor handled.
        Case{"idle_reused_connection", page(10, 10, 25), page(10, 10, 26), 1.0, {1, 0}, NginxRates{0, 0, 0}},
        // Redirects or an authentication challenge: all of them are own.
        Case{"idle_three_own_requests", page(10, 10, 25), page(11, 11, 28), 2.0, {3, 1}, NginxRates{0, 0, 0}},
        Case{"busy", page(100, 100, 1000), page(141, 141, 1401), 2.0, {1, 1}, NginxRates{200, 20, 0}},
        Case{"drops", page(100, 90, 1000), page(131, 111, 1001), 5.0, {1, 1}, NginxRates{0, 6, 2}},
        // 2 / 3 = 0.666..., 1 / 3 = 0.333..., 1 / 8 = 0.125 halves up.
        Case{"rounded", page(0, 0, 0), page(3, 2, 3), 3.0, {1, 1}, NginxRates{0.67, 0.67, 0.33}},
        Case{"half_up", page(0, 0, 0), page(1, 0, 2), 8.0, {1, 0}, NginxRates{0.13, 0.13, 0.13}},
        // The wait plus the second request: a little over the seconds asked.
        Case{"measured_interval", page(0, 0, 0), page(1, 1, 101), 1.004, {1, 1}, NginxRates{99.6, 0, 0}},
        Case{"below_rounding", page(0, 0, 0), page(1, 1, 2), 1000.0, {1, 1}, NginxRates{0, 0, 0}},
        // Less growth than the check's own traffic (a counter that lags,
        // a connection NGINX counted before the first page was written):
        // never below zero.
        Case{"less_than_own", page(10, 10, 25), page(10, 10, 25), 1.0, {1, 1}, NginxRates{0, 0, 0}},
        Case{"handled_above_accepts", page(10, 5, 25), page(11, 11, 26), 1.0, {1, 1}, NginxRates{0, 0, 0}},
        Case{"negative_own_counts_as_none", page(0, 0, 0), page(2, 2, 2), 1.0, {-1, -1}, NginxRates{2, 2, 0}},
        // Any counter lower in the second page: NGINX restarted, no rates.
        Case{"accepts_went_back", page(10, 10, 25), page(9, 10, 26), 1.0, {1, 1}, std::nullopt},
        Case{"handled_went_back", page(10, 10, 25), page(11, 9, 26), 1.0, {1, 1}, std::nullopt},
        Case{"requests_went_back", page(10, 10, 25), page(11, 11, 3), 1.0, {1, 1}, std::nullopt},
        Case{"restarted", page(1000, 1000, 5000), page(1, 1, 1), 1.0, {1, 1}, std::nullopt},
        // The widest growth the counters allow, without overflow.
        Case{"extreme_growth",
             page(min64, min64, min64),
             page(max64, max64, max64),
             1.0,
             {1, 1},
             NginxRates{18446744073709551614.0, 18446744073709551614.0, 0}},
        Case{"no_interval", page(0, 0, 0), page(1, 1, 1), 0.0, {1, 1}, std::nullopt},
        Case{"negative_interval", page(0, 0, 0), page(1, 1, 1), -1.0, {1, 1}, std::nullopt},
        Case{"nan_interval",
             page(0, 0, 0),
             page(1, 1, 1),
             std::numeric_limits<double>::quiet_NaN(),
             {1, 1},
             std::nullopt}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Rates, RoundsToHundredths) {
    EXPECT_EQ(round_to_hundredths(199.544), 199.54);
    EXPECT_EQ(round_to_hundredths(199.546), 199.55);
    EXPECT_EQ(round_to_hundredths(12.5), 12.5);
    EXPECT_EQ(round_to_hundredths(0.004), 0.0);
    EXPECT_EQ(round_to_hundredths(0.005), 0.01);
}

}  // namespace
