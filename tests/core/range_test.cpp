/*
 * Tests how threshold range texts are read and applied to numbers. check_value on a default
 * GenericPlugin takes a value with optional warning and critical texts and returns a state.
 * range_alerts tests a Range, from parse_range or built by hand, against a Number. valid_range
 * accepts only the strict forms. The integer cases use values that no double holds, so converting
 * the value before comparing would flip the expected state.
 */
#include "kespplugin/range.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "kespplugin/generic.hpp"

namespace {

using kespplugin::GenericPlugin;
using kespplugin::Number;

// One check_value case: the value, the warning and critical range texts (nullopt when absent), and
// the expected state.
struct Case {
    Number value;
    std::optional<std::string> warn;
    std::optional<std::string> crit;
    int expected;
};

// A bare N means 0:N, and "N:" sets only a lower bound. "~" is an unbounded start, and "@" alerts
// inside the range instead of outside it. Texts that valid_range refuses, such as "+10", " 10",
// "@15" or "2x", expect OK, as if that threshold were absent. A refused critical text leaves the
// warning range in force, as 25 against "10" and "2x" shows.
TEST(CheckValue, FollowsTheRangeForms) {
    const std::optional<std::string> none;
    const Case cases[] = {
        {5, "10", none, GenericPlugin::STATE_OK},
        {11, "10", none, GenericPlugin::STATE_WARNING},
        {-1, "10", none, GenericPlugin::STATE_WARNING},
        {-1, "~:10", none, GenericPlugin::STATE_OK},
        {15, "10", "20", GenericPlugin::STATE_WARNING},
        {25, "10", "20", GenericPlugin::STATE_CRITICAL},
        {5, "10:", none, GenericPlugin::STATE_WARNING},
        {10, "10:", none, GenericPlugin::STATE_OK},
        {11, "~:10", none, GenericPlugin::STATE_WARNING},
        {10, "~:10", none, GenericPlugin::STATE_OK},
        {9, "10:20", none, GenericPlugin::STATE_WARNING},
        {20, "10:20", none, GenericPlugin::STATE_OK},
        {15, "20:10", none, GenericPlugin::STATE_WARNING},
        {10, "@10:20", none, GenericPlugin::STATE_WARNING},
        {20, "@10:20", none, GenericPlugin::STATE_WARNING},
        {21, "@10:20", none, GenericPlugin::STATE_OK},
        {15, "@20:10", none, GenericPlugin::STATE_OK},
        {11, "10.5", none, GenericPlugin::STATE_WARNING},
        {10.5, "10.5", none, GenericPlugin::STATE_OK},
        // An integer against a fraction with the same integer part: the
        // fraction alone decides, on both sides of zero.
        {10, "10.5", none, GenericPlugin::STATE_OK},
        {10, "10.5:", none, GenericPlugin::STATE_WARNING},
        {10, "~:10.5", none, GenericPlugin::STATE_OK},
        {10, "@10:10.5", none, GenericPlugin::STATE_WARNING},
        {10, "10.5:20", none, GenericPlugin::STATE_WARNING},
        {-10, "-10.5:", none, GenericPlugin::STATE_OK},
        {-10, "~:-10.5", none, GenericPlugin::STATE_WARNING},
        {-5, "-10:-1", none, GenericPlugin::STATE_OK},
        {0, "-10:-1", none, GenericPlugin::STATE_WARNING},
        {500, "1e2", none, GenericPlugin::STATE_OK},
        {5, ".5", none, GenericPlugin::STATE_OK},
        {5, "5.", none, GenericPlugin::STATE_OK},
        {15, "@15", none, GenericPlugin::STATE_OK},
        {15, "@15:", none, GenericPlugin::STATE_OK},
        {5, "@~:10", none, GenericPlugin::STATE_OK},
        {11, "+10", none, GenericPlugin::STATE_OK},
        {11, " 10", none, GenericPlugin::STATE_OK},
        {11, "10 ", none, GenericPlugin::STATE_OK},
        {11, "10:20:30", none, GenericPlugin::STATE_OK},
        {11, "~:", none, GenericPlugin::STATE_OK},
        {11, ":", none, GenericPlugin::STATE_OK},
        {11, "", none, GenericPlugin::STATE_OK},
        {25, none, "20", GenericPlugin::STATE_CRITICAL},
        {25, "30", "2x", GenericPlugin::STATE_OK},
        {25, "10", "2x", GenericPlugin::STATE_WARNING},
        {25, "10", "30", GenericPlugin::STATE_WARNING},
    };
    const GenericPlugin plugin;
    for (const auto& c : cases) {
        // An absent range prints as "-", so a failure keeps it apart from the empty text case.
        EXPECT_EQ(plugin.check_value(c.value, c.warn, c.crit), c.expected)
            << "value " << c.value.to_string() << " warn " << c.warn.value_or("-") << " crit "
            << c.crit.value_or("-");
    }
}

TEST(CheckValue, ComparesIntegersExactly) {
    // 2^53 + 1 is not representable as a double: converting it first would
    // make it equal to the bound 2^53.
    const GenericPlugin plugin;
    const Number big = std::int64_t{9007199254740993};
    EXPECT_EQ(plugin.check_value(big, "9007199254740992", std::nullopt), GenericPlugin::STATE_WARNING);
    EXPECT_EQ(plugin.check_value(big, "9007199254740994", std::nullopt), GenericPlugin::STATE_OK);
    EXPECT_EQ(plugin.check_value(big, "9007199254740994:", std::nullopt), GenericPlugin::STATE_WARNING);
    // INT64_MAX is 2^63 - 1, and its decimal text parses to the double 2^63. So INT64_MAX lies
    // inside 0:2^63 and below a lower bound of 2^63.
    const Number max = INT64_MAX;
    // The bound reads as 2^63, one above the value.
    EXPECT_EQ(plugin.check_value(max, "9223372036854775807", std::nullopt), GenericPlugin::STATE_OK);
    EXPECT_EQ(plugin.check_value(max, "9223372036854775807:", std::nullopt), GenericPlugin::STATE_WARNING);
    // -2^63 is an exact double, so INT64_MIN sits on the lower bound, which counts as inside.
    EXPECT_EQ(plugin.check_value(INT64_MIN, "-9223372036854775808:0", std::nullopt), GenericPlugin::STATE_OK);
}

TEST(CheckValue, ComparesLargeUnsignedIntegersExactly) {
    // 2^64 - 1 and 2^63 + 1: no double holds either, and as signed
    // integers they would wrap to negative numbers.
    const GenericPlugin plugin;
    const Number top = std::uint64_t{18446744073709551615ull};
    const Number above = std::uint64_t{9223372036854775809ull};
    EXPECT_EQ(plugin.check_value(top, "10", std::nullopt), GenericPlugin::STATE_WARNING);
    EXPECT_EQ(plugin.check_value(top, "0:", std::nullopt), GenericPlugin::STATE_OK);
    // The text is 2^64, one above top, so 0:2^64 holds it.
    EXPECT_EQ(plugin.check_value(top, "18446744073709551616", std::nullopt), GenericPlugin::STATE_OK);
    // The start is 2^64 - 2048, which a double holds, and the end text reads as 2^64. Top lies
    // between them, so the inside form alerts.
    EXPECT_EQ(plugin.check_value(top, "@18446744073709549568:18446744073709551615", std::nullopt),
              GenericPlugin::STATE_WARNING);
    // The bound reads as 2^63, one below the value.
    EXPECT_EQ(plugin.check_value(above, "9223372036854775808", std::nullopt), GenericPlugin::STATE_WARNING);
    EXPECT_EQ(plugin.check_value(above, "9223372036854775808:", std::nullopt), GenericPlugin::STATE_OK);
    // A value wrapped to a negative number would fall inside ~:-1 and give OK. The expected
    // warning shows the value stays positive.
    EXPECT_EQ(plugin.check_value(above, "~:-1", std::nullopt), GenericPlugin::STATE_WARNING);
}

TEST(RangeAlerts, IntegersAgainstFractionalAndNaNBounds) {
    // An integer equal to the bound's whole part (truncated towards zero)
    // is compared by the fraction: -1 lies above -1.5 and below -0.5.
    using Form = kespplugin::Range::Form;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each Range is built as form, low, high. The cases show that lower alerts below low, at_most
    // alerts above high, inside alerts within both bounds, and outside alerts beyond them. The
    // outside bounds -2^63 and -2^63 + 1024 are exact doubles, so INT64_MIN sits on the start and
    // does not alert.
    const struct {
        kespplugin::Range range;
        std::int64_t value;
        bool alerts;
    } cases[] = {
        {{Form::lower, -0.5, 0}, -1, true},
        {{Form::lower, -0.5, 0}, 0, false},
        {{Form::lower, -1.5, 0}, -1, false},
        {{Form::at_most, 0, -1.5}, -1, true},
        {{Form::at_most, 0, -1.5}, -2, false},
        {{Form::at_most, 0, 2.5}, 2, false},
        {{Form::at_most, 0, 2.5}, 3, true},
        {{Form::inside, -1.5, -0.5}, -1, true},
        {{Form::inside, -0.5, 0.5}, 0, true},
        {{Form::outside, -9223372036854775808.0, -9223372036854774784.0}, INT64_MIN, false},
        // A NaN bound (only a Range built by hand has one): every integer
        // counts as above it.
        {{Form::lower, nan, 0}, 5, false},
        {{Form::at_most, 0, nan}, INT64_MIN, true},
        {{Form::inside, nan, nan}, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kespplugin::range_alerts(c.range, Number{c.value}), c.alerts)
            << "value " << c.value << " bounds " << c.range.low << ":" << c.range.high;
    }
}

TEST(ParseRange, ReadsExtremeNumbers) {
    // The text is 10^400, beyond any double, yet a range is still returned. INT64_MAX lies within
    // it.
    const auto huge = kespplugin::parse_range("1" + std::string(400, '0'));
    ASSERT_TRUE(huge);
    EXPECT_FALSE(kespplugin::range_alerts(*huge, Number{INT64_MAX}));
    // 10^-401 is below every positive double, so the lower bound reads as zero. 0.0 sits on it and
    // does not alert, while -1 falls below it.
    const auto tiny = kespplugin::parse_range("0." + std::string(400, '0') + "1:");
    ASSERT_TRUE(tiny);
    EXPECT_FALSE(kespplugin::range_alerts(*tiny, Number{0.0}));
    EXPECT_TRUE(kespplugin::range_alerts(*tiny, Number{-1}));
}

// valid_range refuses more than check_value ignores. Exponents, "+", blanks, a trailing dot before
// ":", and "@" with a bare number or "~" are all refused. So is any start above its end, such as
// "10:5".
TEST(ValidRange, TheFiveFormsWithStartNotAboveEnd) {
    const std::pair<const char*, bool> cases[] = {
        {"10", true},    {"-5.5", false},      {"10:", true},     {"~:10", true},   {"-10:10", true},
        {"10:10", true}, {"@0:0", true},       {"@-1.5:2", true}, {"0", true},      {"1e3", false},
        {"@10", false},  {"10:5", false},      {"@10:5", false},  {"foo", false},   {"/root:10", false},
        {"", false},     {"~:", false},        {"~", false},      {":10", false},   {"10::20", false},
        {"1.:2", false}, {" 10", false},       {"10 ", false},    {"@~:10", false}, {"~:10:20", false},
        {"+5", false},   {"-0.5:-0.6", false}, {"None", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(kespplugin::valid_range(text), valid) << text;
}

// "-0" and "-0.0" pass because negative zero compares equal to zero, so the start of 0:-0 is not
// above its end.
TEST(ValidRange, ABareNumberRunsFromZero) {
    // N is 0:N, so a negative N has its start above its end and alerts on
    // every value, as 10:5 does.
    const std::pair<const char*, bool> cases[] = {
        {"-5", false}, {"-0.001", false}, {"-0", true},   {"-0.0", true},
        {"0.0", true}, {"-5:", true},     {"~:-5", true}, {"-5:-5", true},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(kespplugin::valid_range(text), valid) << text;
}

}  // namespace
