#include "nginx_status/perfdata_ranges.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kespplugin/perfdata.hpp"
#include "nginx_status/range_options.hpp"

namespace {

using List = std::optional<std::vector<std::string>>;

// The options of one run, as the check gets them.
struct Options {
    std::optional<std::string> w, c;
    List warnx, critx;
    bool judged_ranges = false;
};

// The performance data item of `key` (a rate when `rate`) with `value`,
// built from the options as the check builds it.
std::string item(const Options& o, const std::string& key, long value, bool rate = false) {
    const auto warn = lookup(range_map(o.warnx), key);
    const auto crit = lookup(range_map(o.critx), key);
    return kespplugin::format_perfdata(key, value, "", perfdata_range(warn, o.w, rate, o.judged_ranges),
                                       perfdata_range(crit, o.c, rate, o.judged_ranges));
}

TEST(PerfdataRanges, ItemsHoldTheRangesTheyWereJudgedBy) {
    const std::optional<std::string> none;
    const struct {
        const char* what;
        Options options;
        const char* key;
        bool rate;
        const char* expected;
    } cases[] = {
        {"-w and -c", {"10", "20", {}, {}, true}, "accepts", false, "accepts=585;10;20;;"},
        {"a counter's own range before -w",
         {"10", "20", List{{"accepts=~:3"}}, {}, true},
         "accepts",
         false,
         "accepts=585;3;20;;"},
        {"-w for the counters without one",
         {"10", "20", List{{"accepts=~:3"}}, {}, true},
         "handled",
         false,
         "handled=585;10;20;;"},
        {"an empty own range falls back to -w",
         {"10", none, List{{"accepts="}}, {}, true},
         "accepts",
         false,
         "accepts=585;10;;;"},
        {"a rate is judged by its own range only",
         {"10", "20", {}, List{{"requests_per_second=0:5"}}, true},
         "requests_per_second",
         true,
         "requests_per_second=585;;5;;"},
        {"a rate without a range of its own",
         {"10", "20", {}, {}, true},
         "accepts_per_second",
         true,
         "accepts_per_second=585;;;;"},
        {"no range expression, never applied",
         {"10", "1e3", List{{"accepts=1e3"}}, {}, true},
         "accepts",
         false,
         "accepts=585;;;;"},
        {"a blank and ';' forge nothing",
         {"5 x", none, {}, List{{"accepts=5 forged=1;2;3"}}, true},
         "accepts",
         false,
         "accepts=585;;;;"},
        {"';' shifts no field",
         {none, none, {}, List{{"accepts=5;1"}}, true},
         "accepts",
         false,
         "accepts=585;;;;"},
        {"quotes and '='", {"'5'", "=5", {}, {}, true}, "accepts", false, "accepts=585;;;;"},
        // Without the option: the counters' own ranges as given, never -w
        // or -c, and nothing of a range that is never applied.
        {"without the option, -w and -c", {"10", "20", {}, {}, false}, "accepts", false, "accepts=585;;;;"},
        {"without the option, own ranges as given",
         {"10", "20", List{{"accepts=~:3"}}, List{{"accepts=0:5"}}, false},
         "accepts",
         false,
         "accepts=585;~:3;0:5;;"},
        {"without the option, a rate's own range",
         {none, none, {}, List{{"requests_per_second=0:5"}}, false},
         "requests_per_second",
         true,
         "requests_per_second=585;;0:5;;"},
        {"without the option, a forging range",
         {none, none, List{{"accepts=1e3"}}, List{{"accepts=5 forged=1;2;3"}}, false},
         "accepts",
         false,
         "accepts=585;;;;"},
        {"without the option, a reversed range is applied",
         {none, none, List{{"accepts=10:5"}}, {}, false},
         "accepts",
         false,
         "accepts=585;10:5;;;"},
    };
    for (const auto& c : cases) EXPECT_EQ(item(c.options, c.key, 585, c.rate), c.expected) << c.what;
}

TEST(PerfdataRanges, RangesEquivalentToAPlainNumberAreWrittenAsOne) {
    const struct {
        const char* range;
        const char* field;
    } cases[] = {
        // Alert above N alone, for a value that is never negative.
        {"~:3", "3"},
        {"0:5", "5"},
        {"-5:10", "10"},
        {"0:2.50", "2.50"},
        {"~:0", "0"},
        {"0:99999999999999999999", "99999999999999999999"},
        {"7", "7"},
        {"1.5", "1.5"},
        // Anything else as given.
        {"10:20", "10:20"},
        {"5:", "5:"},
        {"10:", "10:"},
        {"@5:10", "@5:10"},
        {"@0:0", "@0:0"},
        {"10:5", "10:5"},
        {"~:-3", "~:-3"},
        {"-5", "-5"},
        // No range expression.
        {"1e3", ""},
        {"@10", ""},
        {"~:", ""},
        {"5 ", ""},
        {"\"5\"", ""},
        {"", ""},
        {"None", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(graphed_range(c.range), c.field) << c.range;
}

// A field of digits, signs, '.' and exponent letters only is read as a
// number by Icinga 2's writers; one that is out of a double's range makes
// them drop the whole item, its value too ("Ignoring invalid perfdata").
TEST(PerfdataRanges, ANumberAParserTakesOrNothing) {
    const std::string huge = "1" + std::string(400, '0');
    const std::string both_ends = std::string("-").append(huge).append(":").append(huge);
    for (const std::string& range : {huge, "0:" + huge, "~:" + huge, both_ends}) {
        const std::string field = graphed_range(range);
        if (field.empty() || field.find_first_not_of("+-0123456789.eE") != std::string::npos) continue;
        double value = 0;
        const auto res = std::from_chars(field.data(), field.data() + field.size(), value);
        EXPECT_TRUE(res.ec == std::errc{} && std::isfinite(value)) << range.substr(0, 12) << "...";
    }
}

}  // namespace
