#include "kespplugin/report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kespplugin::render_report;
using kespplugin::sort_longoutput;

TEST(SortLongoutput, PutsWorstFirstAndKeepsOrderOfEquals) {
    std::vector<std::string> lines{"OK - disk", "CRITICAL - load", "note", "WARNING - swap", "OK - mail"};
    sort_longoutput(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"note", "CRITICAL - load", "WARNING - swap", "OK - disk",
                                               "OK - mail"}));
}

TEST(SortLongoutput, KeepsOrderOfManyEquals) {
    // Well over the 16 elements below which std::sort falls back to an
    // insertion sort, which would hide an unstable sort.
    std::vector<std::string> lines, expected_ok, expected_warning;
    for (int i = 0; i < 100; ++i) {
        std::string line = (i % 3 ? "OK - " : "WARNING - ") + std::to_string(i);
        (i % 3 ? expected_ok : expected_warning).push_back(line);
        lines.push_back(std::move(line));
    }
    sort_longoutput(lines);
    auto expected = expected_warning;
    expected.insert(expected.end(), expected_ok.begin(), expected_ok.end());
    EXPECT_EQ(lines, expected);
}

TEST(SortLongoutput, ReadsOnlyAnExactFirstWord) {
    std::vector<std::string> lines{"OK - a",
                                   "ok - lower",
                                   "OKAY - longer",
                                   "OK: - colon",
                                   "  CRITICAL - indented",
                                   "UNKNOWN\t- tab",
                                   "\xc2\xa0WARNING - nbsp",
                                   "\xff OK - invalid byte"};
    sort_longoutput(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"ok - lower", "OKAY - longer", "OK: - colon",
                                               "\xff OK - invalid byte", "UNKNOWN\t- tab",
                                               "  CRITICAL - indented", "\xc2\xa0WARNING - nbsp", "OK - a"}));
}

TEST(RenderReport, WritesStatusLinePerfdataAndLongOutput) {
    std::vector<std::string> longoutput{"OK - sda", "CRITICAL - sdb"};
    sort_longoutput(longoutput);
    EXPECT_EQ(render_report(2, "disk usage", longoutput, {"a=1;;;;", "b=2;5;10;;"}),
              "CRITICAL - disk usage | a=1;;;; b=2;5;10;;\nCRITICAL - sdb\nOK - sda\n");
    EXPECT_EQ(render_report(0, std::nullopt, {}, {}), "OK - \n");
    EXPECT_EQ(render_report(0, "", {}, {"x=1;;;;"}), "OK -  | x=1;;;;\n");
    EXPECT_EQ(render_report(5, "odd", {}, {}), "UNKNOWN - odd\n");
}

TEST(EvaluateExitcode, IsTheWorstRecordedState) {
    EXPECT_EQ(kespplugin::evaluate_exitcode({}), 0);
    EXPECT_EQ(kespplugin::evaluate_exitcode({0, 2, 1}), 2);
    EXPECT_EQ(kespplugin::evaluate_exitcode({3, 5, 0}), 5);
}

}  // namespace
