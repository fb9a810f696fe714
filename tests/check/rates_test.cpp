#include "nginx_status/rates.hpp"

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

// Samples settled against a half-counted connection.

// A read by a fetch of one request on a new connection.
PageRead one_read(NginxStatus status, double taken) {
    return PageRead{.status = status, .taken = taken, .own = {.requests = 1, .connections = 1}};
}

RateSample single(NginxStatus status, double taken) {
    return RateSample{one_read(status, taken), std::nullopt};
}

// A read and its re-read, a quarter of a second later (a time without
// rounding in binary).
RateSample twice(NginxStatus status, NginxStatus again, double taken) {
    return RateSample{one_read(status, taken), one_read(again, taken + 0.25)};
}

struct NeedCase {
    const char* name;
    NginxStatus status;
    bool expected;
};

void PrintTo(const NeedCase& c, std::ostream* os) { *os << c.name; }

class FirstNeedsReread : public testing::TestWithParam<NeedCase> {};

TEST_P(FirstNeedsReread, WhenAcceptsAboveHandled) {
    EXPECT_EQ(first_needs_reread(GetParam().status), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Pages, FirstNeedsReread,
                         testing::Values(NeedCase{"settled", page(10, 10, 25), false},
                                         // One in between, or earlier drops: either may hide a drop.
                                         NeedCase{"one_apart", page(11, 10, 25), true},
                                         NeedCase{"earlier_drops", page(1000, 900, 25), true},
                                         // Not from NGINX, but no gap to settle.
                                         NeedCase{"handled_above_accepts", page(10, 11, 25), false},
                                         NeedCase{"widest_gap", page(max64, min64, 0), true},
                                         NeedCase{"widest_negative_gap", page(min64, max64, 0), false}),
                         [](const testing::TestParamInfo<NeedCase>& info) { return info.param.name; });

struct SecondCase {
    const char* name;
    RateSample first;
    NginxStatus second;
    bool expected;
};

void PrintTo(const SecondCase& c, std::ostream* os) { *os << c.name; }

class SecondNeedsReread : public testing::TestWithParam<SecondCase> {};

TEST_P(SecondNeedsReread, WhenDropsWouldBeReported) {
    EXPECT_EQ(second_needs_reread(GetParam().first, GetParam().second), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SecondNeedsReread,
    testing::Values(
        // The check's own connection counts in both: no drop.
        SecondCase{"same_gap", single(page(10, 10, 25), 0), page(11, 11, 26), false},
        SecondCase{"same_earlier_gap", single(page(20, 10, 25), 0), page(31, 21, 26), false},
        SecondCase{"gap_grew", single(page(10, 10, 25), 0), page(12, 11, 26), true},
        SecondCase{"gap_grew_on_earlier_drops", single(page(20, 10, 25), 0), page(32, 21, 26), true},
        SecondCase{"gap_shrank", single(page(11, 10, 25), 0), page(12, 12, 26), false},
        // Measured against the read the first sample keeps: its settled
        // re-read, not the read with a connection in between.
        SecondCase{"against_the_kept_reread", twice(page(11, 10, 25), page(12, 12, 26), 0), page(14, 13, 27),
                   true},
        SecondCase{"against_the_kept_read", twice(page(11, 10, 25), page(13, 11, 26), 0), page(15, 13, 27),
                   true},
        // Any counter lower: NGINX restarted, there are no rates to mend.
        SecondCase{"accepts_went_back", single(page(10, 10, 25), 0), page(9, 5, 26), false},
        SecondCase{"handled_went_back", single(page(10, 10, 25), 0), page(12, 9, 26), false},
        SecondCase{"requests_went_back", single(page(10, 10, 25), 0), page(12, 11, 24), false},
        SecondCase{"widest_growth", single(page(min64, min64, min64), 0), page(max64, min64, max64), true}),
    [](const testing::TestParamInfo<SecondCase>& info) { return info.param.name; });

struct KeptCase {
    const char* name;
    RateSample sample;
    bool keeps_reread;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class Kept : public testing::TestWithParam<KeptCase> {};

TEST_P(Kept, TheReadWithTheSmallerGap) {
    const auto& c = GetParam();
    const PageRead& expected = c.keeps_reread ? *c.sample.reread : c.sample.read;
    EXPECT_EQ(&c.sample.kept(), &expected);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, Kept,
    testing::Values(KeptCase{"no_reread", single(page(11, 10, 25), 0), false},
                    // The connection in between was handled; the re-read's
                    // own one counts in both.
                    KeptCase{"settled", twice(page(11, 10, 25), page(12, 12, 26), 0), true},
                    KeptCase{"two_settled", twice(page(13, 10, 25), page(14, 14, 26), 0), true},
                    KeptCase{"same_gap", twice(page(11, 10, 25), page(12, 11, 26), 0), false},
                    // A drop or another connection in between at the re-read.
                    KeptCase{"larger_gap", twice(page(11, 10, 25), page(13, 11, 26), 0), false},
                    // A smaller gap beside a lower counter: NGINX restarted.
                    KeptCase{"requests_went_back", twice(page(11, 10, 25), page(12, 12, 3), 0), false},
                    KeptCase{"accepts_went_back", twice(page(11, 10, 25), page(2, 2, 26), 0), false},
                    KeptCase{"widest_settling", twice(page(max64, min64, 0), page(max64, max64, 0), 0),
                             true}),
    [](const testing::TestParamInfo<KeptCase>& info) { return info.param.name; });

struct RatesCase {
    const char* name;
    RateSample first;
    RateSample second;
    std::optional<NginxRates> expected;
};

void PrintTo(const RatesCase& c, std::ostream* os) { *os << c.name; }

class SampleRates : public testing::TestWithParam<RatesCase> {};

TEST_P(SampleRates, BetweenTheKeptReads) {
    const auto& c = GetParam();
    const auto rates = nginx_rates(c.first, c.second);
    ASSERT_EQ(rates.has_value(), c.expected.has_value());
    if (rates) {
        EXPECT_EQ(rates->requests_per_second, c.expected->requests_per_second);
        EXPECT_EQ(rates->accepts_per_second, c.expected->accepts_per_second);
        EXPECT_EQ(rates->dropped_per_second, c.expected->dropped_per_second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, SampleRates,
    testing::Values(
        // One read each: the rates of the two pages, the second fetch's own
        // traffic left out.
        RatesCase{"single_reads", single(page(10, 10, 25), 0), single(page(51, 51, 426), 2),
                  NginxRates{200, 20, 0}},
        // A connection in between in the first read hid one drop of the
        // interval; against the settled re-read it counts. Every re-read is
        // one request and one connection of its own.
        RatesCase{"first_settled_shows_the_drop", twice(page(11, 10, 25), page(12, 12, 26), 0),
                  single(page(14, 13, 27), 1.25), NginxRates{0, 1, 1}},
        // The same first sample with the re-read of the same gap: the read
        // stands, and the re-read's traffic lies in the interval.
        RatesCase{"first_reread_is_own_traffic", twice(page(11, 10, 25), page(12, 11, 26), 0),
                  single(page(13, 12, 27), 1), NginxRates{0, 0, 0}},
        // A connection in between in the second read is no drop: it was
        // handled a moment later. Accepted it was, so it counts there.
        RatesCase{"second_settled_is_no_drop", single(page(10, 10, 25), 0),
                  twice(page(12, 11, 26), page(13, 13, 27), 0.75), NginxRates{0, 1, 0}},
        // A real drop never goes away: the re-read shows the same gap.
        RatesCase{"second_real_drop_counts", single(page(10, 10, 25), 0),
                  twice(page(12, 11, 26), page(13, 12, 27), 2), NginxRates{0, 0.5, 0.5}},
        // A drop, and another connection in between at the re-read: the
        // smaller gap is the read's.
        RatesCase{"second_reread_larger_gap", single(page(10, 10, 25), 0),
                  twice(page(12, 11, 26), page(14, 12, 27), 1), NginxRates{0, 1, 1}},
        // Both samples settled: the interval runs between the re-reads.
        RatesCase{"both_settled", twice(page(11, 10, 25), page(12, 12, 26), 0.5),
                  twice(page(14, 13, 27), page(15, 15, 28), 1.5), NginxRates{0, 1, 0}},
        // Restarts in between, found against the kept reads.
        RatesCase{"went_back", single(page(10, 10, 25), 0), twice(page(3, 2, 4), page(4, 4, 5), 1),
                  std::nullopt},
        RatesCase{"went_back_from_the_settled_first", twice(page(11, 10, 25), page(12, 12, 26), 0),
                  single(page(12, 11, 27), 1), std::nullopt}),
    [](const testing::TestParamInfo<RatesCase>& info) { return info.param.name; });

}  // namespace
