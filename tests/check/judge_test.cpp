/*
 * Tests the judging of a fixed status page and of rates by an NginxStatusPlugin built from
 * command-line options. Each run checks what the judge calls append to the plugin (exit codes,
 * performance data and long output) and the findings they return. The tests also cover
 * summary_text and rates_over_wait, which turns two reads of the page into rates or a NoRates
 * reason.
 */
#include "nginx_status/judge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kespplugin/generic.hpp"
#include "nginx_status/check_settings.hpp"
#include "nginx_status/nginx_status_plugin.hpp"

namespace {

using kespplugin::STATE_CRITICAL;
using kespplugin::STATE_OK;
using kespplugin::STATE_UNKNOWN;
using kespplugin::STATE_WARNING;

// The page of the user guide's examples.
constexpr NginxStatus page{.active_connections = 2,
                           .connections_reading = 0,
                           .connections_writing = 1,
                           .connections_waiting = 1,
                           .accepts = 10,
                           .handled = 10,
                           .requests = 25};

// A plugin with the check's options, parsed from `arguments`, and its settings.
struct Judged {
    // read_settings reads *plugin.args, which parse_args fills, so the two calls have to stay in
    // this order.
    explicit Judged(const std::vector<std::string>& arguments) {
        plugin.parse_args(arguments, "check_kesp_nginx_status");
        settings = read_settings(*plugin.args);
    }
    // Each judge call appends to this plugin's exitcodes, perfdata and longoutput, so a test needs
    // a fresh Judged for each run.
    NginxStatusPlugin plugin;
    CheckSettings settings;
};

// The own range of accepts (20) replaces -w 5, so 10 stays OK. handled=None leaves handled OK,
// even though -w 5 makes it warn when run alone. The own critical range makes requests CRITICAL at
// 25, and only that gives a finding.
TEST(JudgeCounters, OwnRangeElseMinusWAndMinusC) {
    Judged run({"-w", "5", "--warnx", "accepts=20", "--critx", "requests=20", "--warnx", "handled=None"});
    // One exit code, one perfdata item and one long-output line for each of the seven counters, in
    // the order of the page's fields.
    const auto findings = judge_counters(run.plugin, run.settings, page);
    EXPECT_EQ(run.plugin.exitcodes,
              (std::vector<int>{STATE_OK, STATE_OK, STATE_OK, STATE_OK, STATE_OK, STATE_OK, STATE_CRITICAL}));
    // -w judges requests, but only the counters' own ranges are in the
    // performance data.
    EXPECT_EQ(run.plugin.perfdata,
              (std::vector<std::string>{"active_connections=2;;;;", "connections_reading=0;;;;",
                                        "connections_writing=1;;;;", "connections_waiting=1;;;;",
                                        "accepts=10;20;;;", "handled=10;;;;", "requests=25;;20;;"}));
    // Each long-output line starts with the state name and " - ".
    EXPECT_EQ(run.plugin.longoutput.front(), "OK - Active client connections: 2");
    EXPECT_EQ(run.plugin.longoutput.back(), "CRITICAL - Total http requests (since last restart): 25");
    EXPECT_EQ(findings, (std::vector<Finding>{{STATE_CRITICAL, "requests 25 (critical 20)"}}));
}

// With no own ranges, -w 5 warns on accepts, handled and requests, in counter order. Its range
// does not show in the performance data.
TEST(JudgeCounters, MinusWAloneWarnsAndNamesItsRange) {
    Judged run({"-w", "5"});
    const auto findings = judge_counters(run.plugin, run.settings, page);
    EXPECT_EQ(findings, (std::vector<Finding>{{STATE_WARNING, "accepts 10 (warning 5)"},
                                              {STATE_WARNING, "handled 10 (warning 5)"},
                                              {STATE_WARNING, "requests 25 (warning 5)"}}));
    EXPECT_EQ(run.plugin.perfdata.back(), "requests=25;;;;");
}

// -w 1 and -c 1 do not judge rates: accepts_per_second 2 has no own range and stays OK. 7.5 is
// above 5 (critical) and 0.25 is above 0.1 (warning).
TEST(JudgeRates, OwnRangesAloneWithTheirValuesAsShown) {
    Judged run(
        {"-w", "1", "-c", "1", "--critx", "requests_per_second=5", "--warnx", "dropped_per_second=0.1"});
    // A finding that is already there shows that judge_rates appends to the vector and does not
    // replace it.
    std::vector<Finding> findings{{STATE_WARNING, "earlier"}};
    judge_rates(run.plugin, run.settings,
                NginxRates{.requests_per_second = 7.5, .accepts_per_second = 2, .dropped_per_second = 0.25},
                findings);
    EXPECT_EQ(run.plugin.exitcodes, (std::vector<int>{STATE_CRITICAL, STATE_OK, STATE_WARNING}));
    EXPECT_EQ(run.plugin.perfdata,
              (std::vector<std::string>{"requests_per_second=7.5;;5;;", "accepts_per_second=2.0;;;;",
                                        "dropped_per_second=0.25;0.1;;;"}));
    EXPECT_EQ(run.plugin.longoutput,
              (std::vector<std::string>{"CRITICAL - Requests per second: 7.5",
                                        "OK - Accepted connections per second: 2.0",
                                        "WARNING - Dropped connections per second: 0.25"}));
    EXPECT_EQ(findings, (std::vector<Finding>{{STATE_WARNING, "earlier"},
                                              {STATE_CRITICAL, "requests_per_second 7.5 (critical 5)"},
                                              {STATE_WARNING, "dropped_per_second 0.25 (warning 0.1)"}}));
}

// went_back_in_wait gives UNKNOWN, a finding and no performance data. restarted judges as OK and
// gives no finding.
TEST(JudgeRates, NoRatesIsUnknownDuringTheWaitAndOkSinceTheLastResult) {
    Judged wait({});
    std::vector<Finding> findings;
    judge_rates(wait.plugin, wait.settings, NoRates::went_back_in_wait, findings);
    EXPECT_EQ(wait.plugin.exitcodes, std::vector<int>{STATE_UNKNOWN});
    EXPECT_EQ(wait.plugin.longoutput,
              std::vector<std::string>{"UNKNOWN - NGINX counters went back between the two "
                                       "samples (restarted?): no rates"});
    EXPECT_EQ(findings,
              (std::vector<Finding>{{STATE_UNKNOWN, "no rates, NGINX counters went back (restarted?)"}}));
    EXPECT_TRUE(wait.plugin.perfdata.empty());

    // A new plugin, so the UNKNOWN from the first run does not reach evaluate_exitcode.
    Judged last({});
    findings.clear();
    judge_rates(last.plugin, last.settings, NoRates::restarted, findings);
    EXPECT_EQ(last.plugin.evaluate_exitcode(), STATE_OK);
    EXPECT_EQ(last.plugin.longoutput,
              std::vector<std::string>{"OK - No rates this run: the counters went back since "
                                       "the last check (NGINX restarted)"});
    EXPECT_TRUE(findings.empty());
}

// The fixed sentence always comes first. findings_text is appended only when explain is true and
// there are findings.
TEST(SummaryText, FindingsOnlyWithExplain) {
    const std::vector<Finding> findings{{STATE_WARNING, "accepts 10 (warning 5)"}};
    const std::string sentence = "NGINX statistics. Have a look into longoutput for further details.";
    EXPECT_EQ(summary_text(false, findings), sentence);
    EXPECT_EQ(summary_text(true, {}), sentence);
    EXPECT_EQ(summary_text(true, findings), sentence + " WARNING: accepts 10 (warning 5)");
}

TEST(RatesOverWait, CountersThatWentBackGiveNoRates) {
    // Each sample is the page with its requests replaced, read at `taken`, with no own traffic and
    // no re-read.
    const auto sample = [](std::int64_t requests, double taken) {
        NginxStatus status = page;
        status.requests = requests;
        return RateSample{.read = {.status = status, .taken = taken, .own = {}}, .reread = std::nullopt};
    };
    // requests falling from 25 to 3 between the two reads gives went_back_in_wait, not rates.
    EXPECT_EQ(rates_over_wait(sample(25, 0), sample(3, 1)), RatesOrWhy(NoRates::went_back_in_wait));
    const auto rates = rates_over_wait(sample(25, 0), sample(46, 2));
    ASSERT_TRUE(std::holds_alternative<NginxRates>(rates));
    EXPECT_EQ(std::get<NginxRates>(rates).requests_per_second, 10.0);
}

}  // namespace
