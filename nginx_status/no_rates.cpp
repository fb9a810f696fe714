/*
 * Turns a NoRates reason into the words a report shows and into the report of a run without rates.
 * no_rates_report and measured_instead_line both build their lines from no_rates_text, so each
 * reason's wording lives in one place.
 */
#include "nginx_status/no_rates.hpp"

#include <string>

#include "kespplugin/state.hpp"

std::string_view no_rates_text(NoRates reason) {
    switch (reason) {
        case NoRates::no_earlier_data:
            return "no earlier performance data (first run?)";
        case NoRates::counter_missing:
            return "the earlier performance data lacks accepts, handled or requests";
        case NoRates::not_whole:
            return "an earlier value of accepts, handled or requests is not a whole number";
        case NoRates::impossible:
            return "the earlier sample has handled above accepts, which no NGINX reports";
        case NoRates::time_missing:
            return "the earlier performance data has no sample_time and --last-check is not given";
        case NoRates::time_not_positive:
            return "the last check time is 0 or negative (first run?)";
        case NoRates::time_in_future:
            return "the last check time lies in the future";
        case NoRates::too_recent:
            return "the last check was less than one second ago";
        case NoRates::restarted:
            return "the counters went back since the last check (NGINX restarted)";
        case NoRates::went_back_in_wait:
            return "NGINX counters went back between the two samples (restarted?)";
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to NoRates;
    // it yields an empty reason text.
    return "";
}

NoRatesReport no_rates_report(NoRates reason) {
    // went_back_in_wait is the one reason that arises between the two fetches of a single run, so
    // it alone gives UNKNOWN and a finding for --explain.
    if (reason == NoRates::went_back_in_wait) {
        return {
            .state = kespplugin::STATE_UNKNOWN,
            .line = std::string(no_rates_text(reason)) + ": no rates",
            .finding = Finding{kespplugin::STATE_UNKNOWN, "no rates, NGINX counters went back (restarted?)"}};
    }
    // Every other reason is OK with no finding; no_earlier_data, for example, gives "No rates this
    // run: no earlier performance data (first run?)".
    return {.state = kespplugin::STATE_OK,
            .line = "No rates this run: " + std::string(no_rates_text(reason)),
            .finding = std::nullopt};
}

// For example, too_recent with seconds 5 gives "Rates measured within this run over 5 s: the last
// check was less than one second ago".
std::string measured_instead_line(NoRates reason, std::int64_t seconds) {
    return "Rates measured within this run over " + std::to_string(seconds) +
           " s: " + std::string(no_rates_text(reason));
}
