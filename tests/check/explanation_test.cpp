/*
 * Table-driven tests of the three texts that explain a result: range_finding, findings_text and
 * parse_failure_text. Each test builds a local array of inputs with the exact string or optional
 * it expects, and checks every case in a loop. Together the cases pin down which range a finding
 * names, how findings are grouped and ordered, and how an HTTP failure is worded.
 */
#include "nginx_status/explanation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kespplugin/state.hpp"

namespace {

using kespplugin::STATE_CRITICAL;
using kespplugin::STATE_OK;
using kespplugin::STATE_UNKNOWN;
using kespplugin::STATE_WARNING;

// range_finding takes a label, a value, the state already decided and both ranges. A finding names
// the range that matches the state: the critical range for CRITICAL and the warning range for
// WARNING. OK and UNKNOWN never give a finding.
TEST(RangeFinding, NamesTheRangeTheStateCameFrom) {
    // An empty optional stands for a range that was not given.
    const std::optional<std::string> none;
    const struct {
        int state;
        std::optional<std::string> warn, crit;
        std::optional<Finding> expected;
    } cases[] = {
        {STATE_CRITICAL, "1", "20", Finding{STATE_CRITICAL, "requests 25 (critical 20)"}},
        {STATE_WARNING, "1", "30", Finding{STATE_WARNING, "requests 25 (warning 1)"}},
        {STATE_WARNING, "@20:30", none, Finding{STATE_WARNING, "requests 25 (warning @20:30)"}},
        {STATE_OK, "30", "40", std::nullopt},
        {STATE_UNKNOWN, "1", "2", std::nullopt},
        // A state without the range it would come from is no finding.
        {STATE_CRITICAL, "1", none, std::nullopt},
    };
    for (const auto& c : cases) {
        // The message prints the state and both ranges, with "-" for a missing one, so a failing
        // case can be told apart.
        EXPECT_EQ(range_finding("requests", "25", c.state, c.warn, c.crit), c.expected)
            << c.state << " " << c.warn.value_or("-") << " " << c.crit.value_or("-");
    }
}

// The last case shows the order of the groups: UNKNOWN first, then CRITICAL, then WARNING. Within
// a state the texts keep the given order and are joined by ", ". Groups are joined by "; ", each
// text starts with a space, and no findings give an empty string.
TEST(FindingsText, WorstStateFirstThenInTheOrderGiven) {
    const struct {
        std::vector<Finding> findings;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{{STATE_WARNING, "active_connections 2 (warning 1)"}, {STATE_CRITICAL, "requests 25 (critical 20)"}},
         " CRITICAL: requests 25 (critical 20); WARNING: active_connections 2 (warning 1)"},
        {{{STATE_WARNING, "accepts 10 (warning 5)"},
          {STATE_WARNING, "handled 10 (warning 5)"},
          {STATE_WARNING, "requests 25 (warning 5)"}},
         " WARNING: accepts 10 (warning 5), handled 10 (warning 5), requests 25 (warning 5)"},
        {{{STATE_CRITICAL, "a 1 (critical 0)"},
          {STATE_UNKNOWN, "no rates"},
          {STATE_WARNING, "b 2 (warning 1)"},
          {STATE_CRITICAL, "c 3 (critical 0)"}},
         " UNKNOWN: no rates; CRITICAL: a 1 (critical 0), c 3 (critical 0); WARNING: b 2 (warning 1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(findings_text(c.findings), c.expected);
}

// A 2xx code adds "but not a stub status page". A 3xx code without following adds the advice to
// follow redirects. When following, a nonzero count is added after the path, as "redirect" for 1
// and "redirects" otherwise. A code with no known phrase, or 600 and above, shows the number
// alone.
TEST(ParseFailureText, StatusReasonAndPath) {
    const struct {
        long status;
        std::string path;
        long redirects;
        bool following;
        std::string expected;
    } cases[] = {
        {401, "/nginx_status", 0, false, " (HTTP 401 Unauthorized from /nginx_status)"},
        {403, "/nginx_status", 0, false, " (HTTP 403 Forbidden from /nginx_status)"},
        {404, "/status", 0, false, " (HTTP 404 Not Found from /status)"},
        {502, "/", 0, false, " (HTTP 502 Bad Gateway from /)"},
        {200, "/", 0, false, " (HTTP 200 OK but not a stub status page from /)"},
        {204, "/x", 0, false, " (HTTP 204 No Content but not a stub status page from /x)"},
        {302, "/old", 0, false,
         " (HTTP 302 Found from /old; redirects are followed with --follow-redirects)"},
        // Following redirects: how many, and no advice to follow them.
        {200, "/old", 1, true, " (HTTP 200 OK but not a stub status page from /old, after 1 redirect)"},
        {404, "/old", 2, true, " (HTTP 404 Not Found from /old, after 2 redirects)"},
        {302, "/old", 0, true, " (HTTP 302 Found from /old)"},
        {303, "/old", 1, true, " (HTTP 303 See Other from /old, after 1 redirect)"},
        // No standard phrase: the code alone.
        {444, "/", 0, false, " (HTTP 444 from /)"},
        {299, "/", 0, false, " (HTTP 299 but not a stub status page from /)"},
        // Beyond the classes of HTTP (a server may send up to 999): no
        // success, so nothing says the page itself is the fault.
        {600, "/", 0, false, " (HTTP 600 from /)"},
        {999, "/", 0, false, " (HTTP 999 from /)"},
        // The path as given, on one line.
        {404, "/a\nCRITICAL - b", 0, false, " (HTTP 404 Not Found from /a\\x0ACRITICAL - b)"},
    };
    // The expected line feed in the path comes out as \x0A, so the text stays on one line.
    for (const auto& c : cases) {
        EXPECT_EQ(parse_failure_text(c.status, c.path, c.redirects, c.following), c.expected);
    }
}

}  // namespace
