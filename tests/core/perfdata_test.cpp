#include "kespplugin/perfdata.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(format_perfdata("x", 5, "", " 5", "1:2"), "x=5; 5;1:2;;");
    EXPECT_EQ(format_perfdata("t", 3.0, "ms", std::nullopt, std::nullopt, Number{-1.5}, Number{2.25}),
              "t=3.0ms;;;-1.5;2.25");
    EXPECT_EQ(format_perfdata("big", INT64_MIN), "big=-9223372036854775808;;;;");
}

TEST(Number, WritesShortestRoundTripForm) {
    EXPECT_EQ(Number{0.1}.to_string(), "0.1");
    EXPECT_EQ(Number{1e16}.to_string(), "1e+16");
    EXPECT_EQ(Number{-0.0}.to_string(), "-0.0");
    EXPECT_EQ(Number{2.0 / 3.0}.to_string(), "0.6666666666666666");
}

}  // namespace
