/*
 * Builds the texts that --explain appends to the status line. range_finding turns one judged value
 * into a Finding, findings_text groups findings by state, and parse_failure_text describes a page
 * that did not parse. Ranges and the path pass through shown_text before they are appended.
 */
#include "nginx_status/explanation.hpp"

#include <string>

#include "kespplugin/state.hpp"
#include "kespplugin/text.hpp"
#include "nginx_status/reason_phrase.hpp"

using kespplugin::shown_text;

std::optional<Finding> range_finding(std::string_view key, std::string_view value, int state,
                                     const std::optional<std::string>& warn,
                                     const std::optional<std::string>& crit) {
    const bool critical = state == kespplugin::STATE_CRITICAL;
    const auto& range = critical ? crit : warn;
    // A state other than WARNING or CRITICAL, or a broken state whose range is absent, gives
    // nothing; CRITICAL with crit "20" for requests 25 gives "requests 25 (critical 20)".
    if ((!critical && state != kespplugin::STATE_WARNING) || !range) return std::nullopt;
    std::string text(key);
    text.append(" ").append(value).append(critical ? " (critical " : " (warning ");
    text.append(shown_text(*range)).append(")");
    return Finding{state, std::move(text)};
}

std::string findings_text(const std::vector<Finding>& findings) {
    std::string text;
    // The outer loop fixes the order UNKNOWN, CRITICAL, WARNING whatever the order of `findings`;
    // a finding in any other state is never written.
    for (const int state :
         {kespplugin::STATE_UNKNOWN, kespplugin::STATE_CRITICAL, kespplugin::STATE_WARNING}) {
        bool first = true;
        for (const auto& finding : findings) {
            if (finding.state != state) continue;
            if (first) {
                text.append(text.empty() ? " " : "; ").append(kespplugin::state_name(state)).append(": ");
                first = false;
            } else {
                text.append(", ");
            }
            text.append(finding.text);
        }
    }
    return text;
}

std::string parse_failure_text(long status, std::string_view path, long redirects, bool following) {
    std::string text = " (HTTP " + std::to_string(status);
    if (const auto phrase = reason_phrase(status); !phrase.empty()) text.append(" ").append(phrase);
    // Codes 200 to 299 add the note of a wrong page; codes 300 to 399 add the hint only when
    // redirects are not followed; a 404 after 2 followed redirects gets ", after 2 redirects"
    // before the closing parenthesis.
    const bool success = status >= 200 && status <= 299;
    const bool redirect = status >= 300 && status <= 399;
    if (success) text.append(" but not a stub status page");
    text.append(" from ").append(shown_text(path));
    if (redirect && !following) text.append("; redirects are followed with --follow-redirects");
    if (redirects > 0) {
        text.append(", after ")
            .append(std::to_string(redirects))
            .append(redirects == 1 ? " redirect" : " redirects");
    }
    return text + ")";
}
