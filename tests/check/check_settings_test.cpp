/*
 * Tests how a parsed command line becomes CheckSettings and which option combinations
 * usage_conflict refuses. Each case parses its arguments with the check's own option table and
 * runs read_settings. The result is compared with defaults() as the case's lambda changes it, so a
 * case lists only the fields its options move. Conflict cases expect one refusal message or
 * nothing, and where several rules apply the expected message shows which one is reported first.
 */
#include "nginx_status/check_settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nginx_status/nginx_status_plugin.hpp"

namespace {

// The check's own option table parses `arguments`; the test fails on a
// command line it refuses.
kespplugin::Args parsed(const std::vector<std::string>& arguments) {
    NginxStatusPlugin plugin;
    // Any outcome kind other than args means the command line was not accepted, and outcome.text
    // is printed with the failure.
    auto outcome = plugin.parser().parse(arguments, "check_kesp_nginx_status");
    EXPECT_EQ(outcome.kind, kespplugin::ParseOutcome::Kind::args) << outcome.text;
    // Returned even after a failed expectation, since EXPECT_EQ does not stop the test, which goes
    // on to report its own mismatch.
    return outcome.args;
}

// The settings of a command line without options.
CheckSettings defaults() {
    CheckSettings s;
    // Without --path, read_settings gives "/", as the nothing_given case checks.
    s.path = "/";
    return s;
}

// One row: its name becomes the test name, and differs edits the expected settings.
struct SettingsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(CheckSettings&)> differs;  // from defaults()
};

class ReadSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(ReadSettings, EachOptionReachesItsField) {
    CheckSettings expected = defaults();
    GetParam().differs(expected);
    EXPECT_EQ(read_settings(parsed(GetParam().arguments)), expected);
}

// The last argument turns each case's name into the test's name, so names must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSettings,
    testing::Values(SettingsCase{"nothing_given", {}, [](CheckSettings&) {}},
                    SettingsCase{"request_and_report",
                                 {"-H", "h", "--timeout", "5", "--path", "/s", "--follow-redirects",
                                  "--explain", "--strict-ranges", "-4"},
                                 [](CheckSettings& s) {
                                     // No field is set for -H or -4, so the case passes only if
                                     // read_settings leaves every compared field at its default
                                     // for them.
                                     s.timeout = 5;
                                     s.path = "/s";
                                     s.follow_redirects = true;
                                     s.explain = true;
                                     s.strict_ranges = true;
                                 }},
                    SettingsCase{"timeout_zero_is_kept",
                                 {"--timeout", "0", "-6"},
                                 [](CheckSettings& s) { s.timeout = 0; }},
                    SettingsCase{"rates", {"--rates", "3"}, [](CheckSettings& s) { s.rates = 3; }},
                    SettingsCase{"last_result",
                                 {"--last-perfdata", "accepts=1", "--last-check", "1718000000.25"},
                                 [](CheckSettings& s) {
                                     s.last_perfdata = "accepts=1";
                                     s.last_check = "1718000000.25";
                                     // --last-check keeps its text and also the number read from
                                     // it; with "yesterday" (last_check_no_number) only the text
                                     // is set.
                                     s.last_check_epoch = 1718000000.25;
                                 }},
                    SettingsCase{"sample_time_and_fallback",
                                 {"--sample-time", "--rates-fallback", "2"},
                                 [](CheckSettings& s) {
                                     s.sample_time = true;
                                     s.rates_fallback = 2;
                                 }},
                    SettingsCase{"last_check_no_number",
                                 {"--last-check", "yesterday"},
                                 [](CheckSettings& s) { s.last_check = "yesterday"; }},
                    SettingsCase{"ranges",
                                 {"-w", "5", "-c", "10", "--warnx", "accepts=5", "--warnx", "accepts=6",
                                  "--warnx", "x", "--critx", "requests=20"},
                                 [](CheckSettings& s) {
                                     s.warning = "5";
                                     s.critical = "10";
                                     // Every --warnx is kept as given, but in warn_ranges the
                                     // later accepts=6 replaces accepts=5, and "x", having no '=',
                                     // makes no range.
                                     s.warnx = {{"accepts=5", "accepts=6", "x"}};
                                     s.critx = {{"requests=20"}};
                                     s.warn_ranges = {{"accepts", "6"}};
                                     s.crit_ranges = {{"requests", "20"}};
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSettings, RatesAreMeasuredWithRatesTheLastResultOrTheFallback) {
    // --sample-time alone measures no rates, while --last-perfdata with it does, and so does
    // --last-check 0 alone.
    EXPECT_FALSE(read_settings(parsed({"--sample-time"})).measures_rates());
    EXPECT_TRUE(read_settings(parsed({"--rates", "1"})).measures_rates());
    EXPECT_TRUE(read_settings(parsed({"--last-check", "0"})).measures_rates());
    EXPECT_TRUE(read_settings(parsed({"--last-perfdata", "x", "--sample-time"})).measures_rates());
    EXPECT_TRUE(read_settings(parsed({"--rates-fallback", "1"})).measures_rates());
}

TEST(ReadSettings, TheWaitIsThatOfRatesElseOfTheFallback) {
    EXPECT_EQ(read_settings(parsed({})).wait(), std::nullopt);
    EXPECT_EQ(read_settings(parsed({"--rates", "3"})).wait(), 3);
    EXPECT_EQ(read_settings(parsed({"--last-check", "0", "--rates-fallback", "2"})).wait(), 2);
}

struct ConflictCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> refusal;
};

class UsageConflict : public testing::TestWithParam<ConflictCase> {};

TEST_P(UsageConflict, FirstConflictIsRefused) {
    EXPECT_EQ(usage_conflict(read_settings(parsed(GetParam().arguments))), GetParam().refusal);
}

// With --last-perfdata and --rates but no --last-check, perfdata_alone is the message reported
// (perfdata_alone_before_rates), not perfdata_with_rates.
constexpr const char* perfdata_alone = "argument --last-perfdata: needs --last-check";
constexpr const char* perfdata_with_rates = "argument --last-perfdata: not allowed with argument --rates";
// Reported before check_no_number: --last-check x with --rates gives this message
// (rates_before_no_number).
constexpr const char* check_with_rates = "argument --last-check: not allowed with argument --rates";
// "1e9" and "" are refused here, while "-1" (case none) and "1718000000.25" are accepted.
constexpr const char* check_no_number = "argument --last-check: must be a number of seconds since the epoch";

// A sample_time item that does not parse, as in sample_time=soon, gives no time, so --last-check
// is still needed. An empty --last-perfdata with --sample-time is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageConflict,
    testing::Values(
        ConflictCase{"none", {"-4", "--last-perfdata", "", "--last-check", "-1"}, std::nullopt},
        ConflictCase{"rates_alone", {"--rates", "2"}, std::nullopt},
        ConflictCase{"perfdata_alone", {"--last-perfdata", "x"}, perfdata_alone},
        ConflictCase{"perfdata_alone_with_fallback",
                     {"--last-perfdata", "x", "--rates-fallback", "1"},
                     perfdata_alone},
        // The earlier sample's own time serves instead of --last-check.
        ConflictCase{
            "perfdata_with_its_time", {"--last-perfdata", "x=1 sample_time=1718000000.5"}, std::nullopt},
        ConflictCase{"perfdata_with_sample_time", {"--last-perfdata", "", "--sample-time"}, std::nullopt},
        ConflictCase{
            "perfdata_with_a_malformed_time", {"--last-perfdata", "sample_time=soon"}, perfdata_alone},
        ConflictCase{"fallback_alone", {"--rates-fallback", "1"}, std::nullopt},
        ConflictCase{"fallback_with_rates",
                     {"--rates", "2", "--rates-fallback", "1"},
                     "argument --rates-fallback: not allowed with argument --rates"},
        ConflictCase{"perfdata_alone_before_rates", {"--last-perfdata", "x", "--rates", "2"}, perfdata_alone},
        ConflictCase{"perfdata_before_check_with_rates",
                     {"--rates", "2", "--last-check", "1", "--last-perfdata", "x"},
                     perfdata_with_rates},
        ConflictCase{"check_with_rates", {"--last-check", "1", "--rates", "2"}, check_with_rates},
        ConflictCase{"rates_before_no_number", {"--last-check", "x", "--rates", "2"}, check_with_rates},
        ConflictCase{"no_number", {"--last-check", "1e9"}, check_no_number},
        ConflictCase{"empty_no_number", {"--last-check", ""}, check_no_number}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
