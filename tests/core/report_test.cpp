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

TEST(RenderReport, NoTextBecomesPerformanceDataOrALineOfItsOwn) {
    // "|" becomes U+00A6, each line break a blank, in the summary and in
    // every long-output line; other text, UTF-8 included, stays as it is.
    const struct {
        std::string given, shown;
    } cases[] = {
        {"db|x=1 down", "db\u00a6x=1 down"},
        {"a\nOK - fake", "a OK - fake"},
        {"a\r\nb\rc", "a  b c"},
        {"v\vf\fs\x1cg\x1dr\x1e.", "v f s g r ."},
        {"nel\u0085ls\u2028ps\u2029", "nel ls ps "},
        {"||", "\u00a6\u00a6"},
        {"\u00e4\u2026\u00a6\u2027\u202a\xc2",
         "\u00e4\u2026\u00a6\u2027\u202a\xc2"},  // near misses, a cut-off byte
        {"\xe2\x80", "\xe2\x80"},
        {"tab\tgoes", "tab\\x09goes"},
        // Every other control character as a refused text shows it: the
        // rest of C0, DEL, and C1 (CSI, the terminal escape, included).
        {"bs\b bel\a del\x7f esc\x1b[31m us\x1f", "bs\\x08 bel\\x07 del\\x7F esc\\x1B[31m us\\x1F"},
        {std::string("nul\0.", 5), "nul\\x00."},
        {"csi\xc2\x9b"
         "2J c1\xc2\x80\xc2\x9f",
         "csi\\xC2\\x9B"
         "2J c1\\xC2\\x80\\xC2\\x9F"},
        {"nbsp\xc2\xa0 cut\xc2", "nbsp\xc2\xa0 cut\xc2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_report(0, c.given, {}, {}), "OK - " + c.shown + "\n") << c.given;
        EXPECT_EQ(render_report(2, "s", {c.given}, {"a=1;;;;"}), "CRITICAL - s | a=1;;;;\n" + c.shown + "\n")
            << c.given;
    }
}

TEST(RenderReport, LineBreaksInPerformanceDataAreBlanks) {
    // A range passed through as given (add_perfdata, --warnx of the NGINX
    // check) cannot start a report line of its own; a "|" after the first
    // one starts nothing and stays as given.
    EXPECT_EQ(
        render_report(0, "s", {"OK - x"}, {"a=1;5\nCRITICAL - forged;;;", "b=2;\r\u2028;;;", "c=3;5|x;;;"}),
        "OK - s | a=1;5 CRITICAL - forged;;; b=2;  ;;; c=3;5|x;;;\nOK - x\n");
    // Nor carry a control character through.
    EXPECT_EQ(render_report(0, "s", {}, {"a=1;\x1b[2J\xc2\x9b;;;"}), "OK - s | a=1;\\x1B[2J\\xC2\\x9B;;;\n");
}

TEST(RenderReport, FindsWhatItReplacesAnywhereInALongLine) {
    // Plain runs are skipped eight bytes at a time: each replaced
    // character at every position of a longer line, and after other text
    // that needs a closer look (a letter beyond ASCII, a tab, DEL).
    const std::pair<std::string, std::string> replaced[] = {
        {"|", "\u00a6"}, {"\n", " "},       {"\r", " "},       {"\x1e", " "},           {"\u0085", " "},
        {"\u2029", " "}, {"\x1b", "\\x1B"}, {"\x7f", "\\x7F"}, {"\u009b", "\\xC2\\x9B"}};
    const std::pair<std::string, std::string> leads[] = {
        {"", ""}, {"\u00e4", "\u00e4"}, {"\t", "\\x09"}, {"\x7f", "\\x7F"}};
    for (const auto& [lead, lead_shown] : leads) {
        for (const auto& [character, shown] : replaced) {
            for (std::size_t at = 0; at <= 24; ++at) {
                // lead, `at` a's, the character, b's up to 30 bytes after the lead
                const auto around = [&](const std::string& start, const std::string& middle) {
                    return std::string(start).append(at, 'a').append(middle).append(30 - at, 'b');
                };
                const std::string line = around(lead, character);
                const std::string expected = around(lead_shown, shown);
                std::string report = "OK - ";
                report.append(expected).append("\n").append(expected).append("\n");
                EXPECT_EQ(render_report(0, line, {line}, {}), report) << testing::PrintToString(line);
            }
        }
    }
}

TEST(MetricSummary, NamesTheMetricsInTheWorstStateWithTheRangeTheyBroke) {
    using kespplugin::MetricOutcome;
    const struct {
        std::vector<MetricOutcome> metrics;
        std::string summary;
    } cases[] = {
        {{}, ""},
        {{{"requests", "25", 2, "0:20"}}, "requests is 25 (outside range 0:20)"},
        {{{"busy", "3", 0, ""}, {"idle", "12", 0, ""}}, "busy is 3, idle is 12"},
        {{{"a", "1", 1, "~:0"}, {"b", "9s", 2, "5"}, {"c", "2", 0, ""}, {"d", "7.5%", 2, "10:"}},
         "b is 9s (outside range 5), d is 7.5% (outside range 10:)"},
        {{{"a", "1", 0, ""}, {"b", "15", 1, "@10:20"}}, "b is 15 (inside range 10:20)"},
        // A value that cannot be judged says so itself, and is the worst.
        {{{"a", "1", 2, "0"}, {"share", "NaN (not a number: it cannot be judged)", 3, ""}},
         "share is NaN (not a number: it cannot be judged)"},
    };
    for (const auto& c : cases) EXPECT_EQ(kespplugin::metric_summary(c.metrics), c.summary) << c.summary;
}

}  // namespace
