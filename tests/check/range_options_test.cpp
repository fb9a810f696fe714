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

}  // namespace
