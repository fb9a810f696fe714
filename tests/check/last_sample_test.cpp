#include "nginx_status/last_sample.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

// Defined with the tests of the rates.
void PrintTo(const NginxRates& r, std::ostream* os);

void PrintTo(NoRates reason, std::ostream* os) { *os << no_rates_text(reason); }

namespace {

// The performance data the check writes for these three counters, amid
// the other four.
std::string perfdata(const std::string& accepts, const std::string& handled, const std::string& requests) {
    return "active_connections=4;;;; connections_reading=0;;;; connections_writing=1;;;; "
           "connections_waiting=3;;;; accepts=" +
           accepts + ";;;; handled=" + handled + ";;;; requests=" + requests + ";;;;";
}

constexpr double then = 1'700'000'000;

// A read by this run's fetch: one request on a new connection.
PageRead read_at(std::int64_t accepts, std::int64_t handled, std::int64_t requests, double taken) {
    return PageRead{.status = {.accepts = accepts, .handled = handled, .requests = requests},
                    .taken = taken,
                    .own = {.requests = 1, .connections = 1}};
}

using Outcome = std::variant<NginxRates, NoRates>;

// The whole decision: the earlier sample from the options, then the rates
// to the page read at `arrival`.
Outcome decide(std::optional<std::string> text, double last_check, const RateSample& now) {
    const auto earlier =
        earlier_sample(text ? std::optional<std::string_view>(*text) : std::nullopt, last_check);
    if (const auto* reason = std::get_if<NoRates>(&earlier)) return *reason;
    return rates_since(std::get<RateSample>(earlier), now);
}

struct Case {
    const char* name;
    std::optional<std::string> text;
    double last_check;
    RateSample now;
    Outcome expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SinceLastResult : public testing::TestWithParam<Case> {};

TEST_P(SinceLastResult, Decides) {
    const auto& c = GetParam();
    EXPECT_EQ(decide(c.text, c.last_check, c.now), c.expected);
}

RateSample single(PageRead read) { return RateSample{read, std::nullopt}; }

// The earlier run's performance data of most cases.
std::string earlier() { return perfdata("100", "100", "1000"); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SinceLastResult,
    testing::Values(
        // 60 s: 600 requests and 60 connections beyond this run's own.
        Case{"rates", earlier(), then, single(read_at(161, 161, 1601, then + 60)), NginxRates{10, 1, 0}},
        // This run's own request and connection are all that grew.
        Case{"idle_own_traffic_left_out", earlier(), then, single(read_at(101, 101, 1001, then + 60)),
             NginxRates{0, 0, 0}},
        Case{"drops", earlier(), then, single(read_at(131, 121, 1001, then + 10)), NginxRates{0, 3, 1}},
        // A fraction of a second in EPOCH counts.
        Case{"decimal_epoch", earlier(), then + 0.5, single(read_at(101, 101, 1011, then + 10.5)),
             NginxRates{1, 0, 0}},
        // A re-read kept for a half-counted connection: its own traffic is
        // left out as well, and the interval runs to its arrival.
        Case{"kept_reread", earlier(), then,
             RateSample{read_at(103, 101, 1001, then + 9.75), read_at(104, 104, 1002, then + 10)},
             NginxRates{0, 0.2, 0}},
        // Labels in quotes, other blanks and items, fields left out.
        Case{"quoted_labels",
             "'active connections'=4 'accepts'=100;;;0; \t'handled'=100 x 'requests'=1000;1;2", then,
             single(read_at(101, 101, 1011, then + 10)), NginxRates{1, 0, 0}},
        // The first item of a label counts; a quoted label with a quote.
        Case{"first_item_counts", "accepts=100 handled=100 requests=1000 requests=5 'it''s'=1", then,
             single(read_at(101, 101, 1011, then + 10)), NginxRates{1, 0, 0}},
        Case{"first_run_argument_left_out", std::nullopt, then, single(read_at(1, 1, 1, then + 60)),
             NoRates::no_earlier_data},
        Case{"first_run_empty_text", "", 0, single(read_at(1, 1, 1, then + 60)), NoRates::no_earlier_data},
        Case{"blank_text", "  \t ", then, single(read_at(1, 1, 1, then + 60)), NoRates::no_earlier_data},
        Case{"missing_counter", "accepts=100;;;; requests=1000;;;;", then,
             single(read_at(101, 101, 1001, then + 60)), NoRates::counter_missing},
        Case{"other_data", "time=0.5s;;;0", then, single(read_at(101, 101, 1001, then + 60)),
             NoRates::counter_missing},
        Case{"label_is_a_prefix", "accepts_per_second=1 handled=1 requests=1", then,
             single(read_at(101, 101, 1001, then + 60)), NoRates::counter_missing},
        Case{"garbage", "|||=== ;;; '", then, single(read_at(101, 101, 1001, then + 60)),
             NoRates::counter_missing},
        Case{"decimal_value", perfdata("100", "100.5", "1000"), then,
             single(read_at(101, 101, 1001, then + 60)), NoRates::not_whole},
        Case{"negative_value", perfdata("-1", "100", "1000"), then,
             single(read_at(101, 101, 1001, then + 60)), NoRates::not_whole},
        Case{"value_with_unit", perfdata("100", "100", "1000c"), then,
             single(read_at(101, 101, 1001, then + 60)), NoRates::not_whole},
        Case{"empty_value", perfdata("100", "", "1000"), then, single(read_at(101, 101, 1001, then + 60)),
             NoRates::not_whole},
        // No NGINX counts more connections handled than accepted: such a
        // sample gives no rates, never drops.
        Case{"impossible_handled_above_accepts", "accepts=0 handled=10 requests=5", then,
             single(read_at(101, 101, 1001, then + 60)), NoRates::impossible},
        Case{"possible_requests_below_handled", perfdata("100", "100", "10"), then,
             single(read_at(101, 101, 11, then + 10)), NginxRates{0, 0, 0}},
        Case{"beyond_64_bits", perfdata("100", "100", "9223372036854775808"), then,
             single(read_at(101, 101, 1001, then + 60)), NoRates::not_whole},
        // Nagios gives 0, Icinga 2 -1 on a first run.
        Case{"nagios_first_run_time", earlier(), 0, single(read_at(101, 101, 1001, then)),
             NoRates::time_not_positive},
        Case{"icinga_first_run_time", earlier(), -1, single(read_at(101, 101, 1001, then)),
             NoRates::time_not_positive},
        Case{"future", earlier(), then + 61, single(read_at(101, 101, 1001, then + 60)),
             NoRates::time_in_future},
        Case{"too_short", earlier(), then, single(read_at(101, 101, 1001, then + 0.999)),
             NoRates::too_recent},
        Case{"same_second", earlier(), then, single(read_at(101, 101, 1001, then)), NoRates::too_recent},
        Case{"one_second_is_enough", earlier(), then, single(read_at(101, 101, 1003, then + 1)),
             NginxRates{2, 0, 0}},
        // Any counter lower now: NGINX restarted in between.
        Case{"restart", earlier(), then, single(read_at(3, 3, 7, then + 60)), NoRates::restarted},
        Case{"requests_went_back", earlier(), then, single(read_at(200, 200, 999, then + 60)),
             NoRates::restarted},
        Case{"handled_went_back", earlier(), then, single(read_at(200, 99, 2000, then + 60)),
             NoRates::restarted}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(LastSample, TheEarlierSampleHoldsTheTextsCountersAtTheLastCheck) {
    const auto sample = earlier_sample(perfdata("7", "6", "5"), then + 0.25);
    ASSERT_TRUE(std::holds_alternative<RateSample>(sample));
    const PageRead& read = std::get<RateSample>(sample).read;
    EXPECT_EQ((std::array{read.status.accepts, read.status.handled, read.status.requests}),
              (std::array<std::int64_t, 3>{7, 6, 5}));
    EXPECT_EQ(read.taken, then + 0.25);
    EXPECT_FALSE(std::get<RateSample>(sample).reread);
}

TEST(LastSample, EpochTakesDigitsWithAnOptionalFractionAndSign) {
    EXPECT_EQ(parse_epoch("1700000000"), 1700000000.0);
    EXPECT_EQ(parse_epoch("1700000000.25"), 1700000000.25);
    EXPECT_EQ(parse_epoch("0"), 0.0);
    EXPECT_EQ(parse_epoch("-1"), -1.0);
    for (const char* bad :
         {"", "-", "x", "1e9", " 1", "1 ", "+1", "1.", ".5", "1.2.3", "inf", "nan", "0x10", "1,5"}) {
        EXPECT_EQ(parse_epoch(bad), std::nullopt) << bad;
    }
}

}  // namespace
