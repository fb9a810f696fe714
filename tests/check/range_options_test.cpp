#include "nginx_status/range_options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using List = std::optional<std::vector<std::string>>;

TEST(FirstInvalidRange, NamesTheFirstBadRangeAndItsOption) {
    struct Case {
        std::optional<std::string> w, c;
        List warnx, critx;
        std::optional<InvalidRange> expected;
    };
    const std::optional<std::string> none;
    const Case cases[] = {
        {none, none, std::nullopt, std::nullopt, std::nullopt},
        {"10", "20:", List{{"accepts=~:5", "handled=@1:2"}}, List{{"requests=10:20"}}, std::nullopt},
        {"1e3", "foo", std::nullopt, std::nullopt, InvalidRange{"1e3", "-w"}},
        {"10", "@10", std::nullopt, std::nullopt, InvalidRange{"@10", "-c"}},
        {"10", "20", List{{"accepts=5", "handled=10:5"}}, List{{"requests=x"}},
         InvalidRange{"10:5", "--warnx handled"}},
        {none, none, std::nullopt, List{{"requests=/root:10"}}, InvalidRange{"/root:10", "--critx requests"}},
        // A value replaced later still counts; split at the first "=".
        {none, none, List{{"accepts=x", "accepts=5"}}, std::nullopt, InvalidRange{"x", "--warnx accepts"}},
        {none, none, List{{"accepts==5"}}, std::nullopt, InvalidRange{"=5", "--warnx accepts"}},
        // Not given: an empty -w or range, a value without "=".
        {"", "", List{{"accepts=", "handled"}}, List{{"requests="}}, std::nullopt},
        // Ranges are not trimmed.
        {none, none, List{{"accepts= 5"}}, std::nullopt, InvalidRange{" 5", "--warnx accepts"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_invalid_range(c.w, c.c, c.warnx, c.critx), c.expected) << c.w.value_or("-");
    }
}

TEST(StrictRefusal, RangesThenEachValuesFormAndKey) {
    struct Case {
        std::optional<std::string> w, c;
        List warnx, critx;
        bool rates;
        std::optional<std::string> expected;
    };
    const std::optional<std::string> none;
    const Case cases[] = {
        {none, none, std::nullopt, std::nullopt, false, std::nullopt},
        {"10", "20", List{{"accepts=5", "handled=", "requests=@1:2"}}, List{{"active_connections=9"}}, false,
         std::nullopt},
        // A bare negative N is 0:N with its start above its end.
        {"-5", none, std::nullopt, std::nullopt, false, "Invalid range '-5' in -w"},
        {none, none, std::nullopt, List{{"requests=-1"}}, false, "Invalid range '-1' in --critx requests"},
        // A value without "=".
        {none, none, List{{"requests:5"}}, std::nullopt, false,
         "Invalid --warnx 'requests:5': KEY=RANGE expected"},
        {none, none, std::nullopt, List{{"accepts=1", ""}}, false, "Invalid --critx '': KEY=RANGE expected"},
        // Keys that are no counter, with a suggestion where one is close.
        {none, none, List{{"activ_connections=5"}}, std::nullopt, false,
         "Unknown counter 'activ_connections' in --warnx (did you mean 'active_connections'?)"},
        {none, none, std::nullopt, List{{"Active_connections=5"}}, false,
         "Unknown counter 'Active_connections' in --critx (did you mean 'active_connections'?)"},
        {none, none, std::nullopt, List{{"requets=5"}}, false,
         "Unknown counter 'requets' in --critx (did you mean 'requests'?)"},
        {none, none, std::nullopt, List{{"connections=5"}}, false,
         "Unknown counter 'connections' in --critx"},
        {none, none, List{{"=5"}}, std::nullopt, false, "Unknown counter '' in --warnx"},
        // Not trimmed: a blank makes another key.
        {none, none, List{{"accepts =5"}}, std::nullopt, false,
         "Unknown counter 'accepts ' in --warnx (did you mean 'accepts'?)"},
        // An unknown key with an empty range is still a slip.
        {none, none, List{{"requets="}}, std::nullopt, false,
         "Unknown counter 'requets' in --warnx (did you mean 'requests'?)"},
        // Rate keys name a value only in a run that measures rates.
        {none, none, List{{"requests_per_second=5"}}, std::nullopt, false,
         "Unknown counter 'requests_per_second' in --warnx (a rate: needs --rates or --last-check)"},
        {none, none, List{{"requests_per_second=5"}}, List{{"dropped_per_second=0"}}, true, std::nullopt},
        {none, none, std::nullopt, List{{"dropped_per_secnd=0"}}, true,
         "Unknown counter 'dropped_per_secnd' in --critx (did you mean 'dropped_per_second'?)"},
        {none, none, std::nullopt, List{{"dropped_per_secnd=0"}}, false,
         "Unknown counter 'dropped_per_secnd' in --critx"},
        // Order: the ranges first (as before), then --warnx values in the
        // order given, each by form and key, then --critx.
        {none, none, List{{"foo=1", "accepts=10:5"}}, std::nullopt, false,
         "Invalid range '10:5' in --warnx accepts"},
        {none, "x", List{{"foo=1"}}, std::nullopt, false, "Invalid range 'x' in -c"},
        {none, none, List{{"accepts=1", "foo=1", "bar"}}, List{{"baz"}}, false,
         "Unknown counter 'foo' in --warnx"},
        {none, none, List{{"accepts=1", "bar", "foo=1"}}, std::nullopt, false,
         "Invalid --warnx 'bar': KEY=RANGE expected"},
        {none, none, List{{"accepts=1"}}, List{{"baz", "foo=1"}}, false,
         "Invalid --critx 'baz': KEY=RANGE expected"},
        // Every refused text on one line.
        {"5\nCRITICAL - fake", none, std::nullopt, std::nullopt, false,
         "Invalid range '5\\x0ACRITICAL - fake' in -w"},
        {none, none, List{{"accepts\r\n=x"}}, std::nullopt, false,
         "Invalid range 'x' in --warnx accepts\\x0D\\x0A"},
        {none, none, List{{"accepts\n"}}, std::nullopt, false,
         "Invalid --warnx 'accepts\\x0A': KEY=RANGE expected"},
        {none, none, List{{"x\u2028y=1"}}, std::nullopt, false,
         "Unknown counter 'x\\xE2\\x80\\xA8y' in --warnx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strict_refusal(c.w, c.c, c.warnx, c.critx, c.rates), c.expected)
            << c.expected.value_or("(none)");
    }
}

}  // namespace
