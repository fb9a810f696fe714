#include "kespplugin/perfdata.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "kespplugin/report.hpp"
#include "kespplugin/state.hpp"

namespace {

using kespplugin::format_perfdata;
using kespplugin::Number;

TEST(Perfdata, FormatsItems) {
    EXPECT_EQ(format_perfdata("load", 1.5, "s", "None", "3", Number{0}, Number{10}), "load=1.5s;;3;0;10");
    EXPECT_EQ(format_perfdata("x", 5), "x=5;;;;");
    EXPECT_EQ(format_perfdata("x", 0), "x=0;;;;");
    EXPECT_EQ(format_perfdata("x", 5, "", std::nullopt, std::nullopt, Number{0.0}), "x=5;;;0;");
    EXPECT_EQ(format_perfdata("x", 5, "", std::nullopt, std::nullopt, std::nullopt, Number{0.0}), "x=5;;;;0");
    EXPECT_EQ(format_perfdata("x", 5, "", "", "None"), "x=5;;;;");
    EXPECT_EQ(format_perfdata("x", 5, "", "1:2", "@3"), "x=5;1:2;@3;;");
    EXPECT_EQ(format_perfdata("t", 3.0, "ms", std::nullopt, std::nullopt, Number{-1.5}, Number{2.25}),
              "t=3.0ms;;;-1.5;2.25");
    EXPECT_EQ(format_perfdata("big", INT64_MIN), "big=-9223372036854775808;;;;");
    EXPECT_EQ(format_perfdata("time", 0.0005, "s"), "time=0.0005s;;;;");
    EXPECT_EQ(format_perfdata("rate", 100000.0, "", std::nullopt, std::nullopt, Number{1e-7}, Number{1e20}),
              "rate=100000.0;;;0.0000001;100000000000000000000.0");
}

// Unsigned values of 2^63 and more keep their value instead of wrapping.
TEST(Perfdata, LargeUnsignedIntegers) {
    EXPECT_EQ(format_perfdata("h", 18446744073709551615ull), "h=18446744073709551615;;;;");
    EXPECT_EQ(format_perfdata("h", std::uint64_t{9223372036854775808ull}, "c", std::nullopt, std::nullopt,
                              std::uint64_t{0}, std::uint64_t{18446744073709551615ull}),
              "h=9223372036854775808c;;;0;18446744073709551615");
    EXPECT_EQ(format_perfdata("h", std::uint64_t{9223372036854775807ull}), "h=9223372036854775807;;;;");
    EXPECT_EQ(format_perfdata("s", std::uint16_t{65535}), "s=65535;;;;");
}

// Parsers read a value from [-0-9.] and know "U" for one that could not be
// determined; a limit that is no number is left out.
TEST(Perfdata, NanAndInfinity) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    EXPECT_EQ(format_perfdata("r", nan, "s"), "r=Us;;;;");
    EXPECT_EQ(format_perfdata("r", inf), "r=U;;;;");
    EXPECT_EQ(format_perfdata("r", -inf, "", "1", "2", Number{nan}, Number{inf}), "r=U;1;2;;");
    EXPECT_EQ(format_perfdata("r", 1.5, "", std::nullopt, std::nullopt, Number{-inf}, Number{2.5}),
              "r=1.5;;;;2.5");
}

// Plain decimal with the shortest digits that read back, never an exponent.
TEST(Number, WritesPlainDecimal) {
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1"},
        {1.5, "1.5"},
        {3.0, "3.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.0005, "0.0005"},
        {-0.0005, "-0.0005"},
        {100000.0, "100000.0"},
        {1e16, "10000000000000000.0"},
        {123456.789, "123456.789"},
        {1.25e-5, "0.0000125"},
        {2.0 / 3.0, "0.6666666666666666"},
        {9007199254740993.0, "9007199254740992.0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(Number{value}.to_string(), text) << value;
    EXPECT_EQ(Number{1.7976931348623157e308}.to_string(), "17976931348623157" + std::string(292, '0') + ".0");
}

// Every text reads back to the same double, and no exponent appears.
TEST(Number, PlainDecimalReadsBack) {
    const double values[] = {5e-324,
                             2.2250738585072014e-308,
                             1e-300,
                             4.35e-7,
                             0.3,
                             1.0 / 3.0,
                             123.456e10,
                             1e22,
                             1e23,
                             9.999999999999999e22,
                             1.7976931348623157e308,
                             -2.5e-10};
    for (const double v : values) {
        const std::string text = Number{v}.to_string();
        EXPECT_EQ(text.find_first_not_of("-0123456789."), std::string::npos) << text;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
    EXPECT_EQ(Number{5e-324}.to_string(), "0." + std::string(323, '0') + "5");
}

TEST(Perfdata, QuotesLabelsThatWouldSplit) {
    const std::pair<const char*, const char*> cases[] = {
        {"accepted conn", "'accepted conn'=1;;;;"},
        {"it's", "'it''s'=1;;;;"},
        {"a=b", "'a=b'=1;;;;"},
        {"''", "''''''=1;;;;"},
        {"plain_label", "plain_label=1;;;;"},
        {"/var", "/var=1;;;;"},
        {"t\u00e4gl\u00edch", "t\u00e4gl\u00edch=1;;;;"},
    };
    for (const auto& [label, item] : cases) EXPECT_EQ(format_perfdata(label, 1), item) << label;
}

TEST(Perfdata, RefusesLabelsAndUnitsThatDoNotParseOrForgeTheReport) {
    // A label must not end the item, the line or start performance data
    // of its own; it may hold blanks, quotes and letters beyond ASCII.
    for (const char* label : {"", "a|b", "a\tb", "a\nb", "a\rb", "a\x7f", "a\u0085b", "a\u2028b", "\x1b[1m"})
        EXPECT_THROW(format_perfdata(label, 1), std::invalid_argument) << label;
    EXPECT_THROW(format_perfdata(std::string("a\0b", 3), 1), std::invalid_argument);
    // Found anywhere in a longer label, too.
    for (const std::string bad : {"|", "\n", "\x7f", "\u0085"})
        for (std::size_t at = 0; at <= 20; ++at)
            EXPECT_THROW(format_perfdata(std::string(at, 'a') + bad + std::string(20 - at, 'b'), 1),
                         std::invalid_argument)
                << at;
    EXPECT_NO_THROW(format_perfdata(std::string(40, 'a') + "\u00e4 ~_/" + std::string(9, 'z'), 1));
    // A unit is letters, "%" and "/" only.
    for (const char* uom :
         {"1s", "s;", "it's", "a=b", "k B", "s\t", "s\n", "\u00a0s", "s|", "]", "\\", "\u00b0C", "-"})
        EXPECT_THROW(format_perfdata("x", 1, uom), std::invalid_argument) << uom;
    for (const char* uom : {"s", "ms", "%", "B", "KB", "c", "req/s"})
        EXPECT_NO_THROW(format_perfdata("x", 1, uom)) << uom;
}

// A range is the check's text, written as given, unless it would end the
// line or start performance data of its own.
TEST(Perfdata, RangesThatWouldForgeTheReportAreShownOnOneLine) {
    const struct {
        const char* range;
        const char* field;
    } cases[] = {
        {"5\nCRITICAL", "5\\x0ACRITICAL"},
        {"1|2", "1\u00a62"},
        {"5\r", "5\\x0D"},
        // Text that would split the item or shift its fields is no range.
        {"5\nCRITICAL - fake", ""},
        {"1|x=2", ""},
        {"5 forged=1", ""},
        {"5\t6", ""},
        {"5;1", ""},
        {"'5'", ""},
        {"\"5\"", ""},
        {"10:20", "10:20"},
        {"@~:5", "@~:5"},
        {"\u00e4", "\u00e4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_perfdata("x", 1, "", c.range, std::nullopt), std::string("x=1;") + c.field + ";;;")
            << c.range;
        EXPECT_EQ(format_perfdata("x", 1, "", std::nullopt, c.range), std::string("x=1;;") + c.field + ";;")
            << c.range;
    }
}

TEST(Perfdata, RefusalsNameNoCharacterThatALabelMayHold) {
    // The refusal becomes the summary of an UNKNOWN report, which writes
    // each "|" as a broken bar: the rule must not name a character that a
    // label may hold.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"a|b", "", "label 'a|b': no control characters, line breaks or vertical bars"},
        {"a\tb", "", "label 'a\\x09b': no control characters, line breaks or vertical bars"},
        {"x", "s]", "unit 's]' of x: only ASCII letters, '%' and '/'"},
    };
    for (const auto& [label, uom, message] : cases) {
        try {
            format_perfdata(label, 1, uom);
            ADD_FAILURE() << label << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), "performance data " + message);
            const auto report = kespplugin::render_report(kespplugin::STATE_UNKNOWN, e.what(), {}, {});
            EXPECT_EQ(report.find("'\u00a6'"), std::string::npos) << report;
        }
    }
}

}  // namespace
