// What --explain adds to the status line, which notifications and overviews
// show on their own: what is not OK and which range it broke, or why the
// page did not parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One thing that is not OK.
struct Finding {
    int state;         // kespplugin::STATE_WARNING, _CRITICAL or _UNKNOWN
    std::string text;  // e.g. "requests 25 (critical 20)"

    bool operator==(const Finding&) const = default;
};

// A value judged `state` against `warn` and `crit` (the ranges it was
// judged by, -w and -c included): "KEY VALUE (critical RANGE)" for
// CRITICAL, "KEY VALUE (warning RANGE)" for WARNING, nothing for OK.
std::optional<Finding> range_finding(std::string_view key, std::string_view value, int state,
                                     const std::optional<std::string>& warn,
                                     const std::optional<std::string>& crit);

// The findings for the end of the status line, worst state first and in
// the order given within one state, each state's group introduced by its
// name: " CRITICAL: requests 25 (critical 20), handled 10 (critical 9);
// WARNING: active_connections 2 (warning 1)". Empty when there are none.
std::string findings_text(const std::vector<Finding>& findings);

// Why the page fetched from `path` (as given, shown with controls escaped)
// did not parse, for the end of the status line:
//   " (HTTP 200 OK but not a stub status page from /)" for 2xx,
//   " (HTTP 302 Found from /old; redirects are followed with
//     --follow-redirects)" for 3xx when not `following` redirects,
//   " (HTTP 401 Unauthorized from /nginx_status)" for any other (4xx, 5xx
//     and the codes beyond them a server may send),
// the code alone where it has no standard reason phrase, and
// ", after N redirect(s)" before the ")" when `redirects` were followed.
std::string parse_failure_text(long status, std::string_view path, long redirects, bool following);
