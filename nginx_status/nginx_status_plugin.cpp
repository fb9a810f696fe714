/*
 * Declares the nginx status check's options on top of HttpPlugin, reads them into settings_ and
 * parses the fetched page. check_parsed_args runs the base checks, then read_settings and
 * usage_conflict, so settings_ is filled and consistent before it is used. counters_or_exit gives
 * the parsed counters or ends the run as UNKNOWN.
 */
#include "nginx_status/nginx_status_plugin.hpp"

#include <string>
#include <utility>

#include "nginx_status/explanation.hpp"

NginxStatusPlugin::NginxStatusPlugin() : HttpPlugin("check_kesp_nginx_status", "0.1") {
    using kespplugin::ArgKind;
    add_argument({"-m", "--mode"}, {.help = "Available modes are: 'workers, scoreboard, requests, bytes'",
                                    .default_value = "scoreboard"});
    add_argument({"--warnx"}, {.help = "Warning levels for perfdata example: warnx thread_usage=80",
                               .kind = ArgKind::repeatable});
    add_argument({"--critx"}, {.help = "Critical levels for perfdata example: critx thread_usage=90",
                               .kind = ArgKind::repeatable});
    // --rates-fallback below has the same bounds, so whichever of the two CheckSettings::wait()
    // returns is declared within 1 to 60 seconds.
    add_argument({"--rates"},
                 {.help = "Also report requests, accepted and dropped connections per second, measured "
                          "between two fetches of the page SECONDS (1 to 60) apart",
                  .kind = ArgKind::integer,
                  .bounds = {{1, 60}},
                  .metavar = "SECONDS"});
    add_argument({"--strict-ranges"},
                 {.help = "Refuse, with UNKNOWN and before any request, a -w, -c, --warnx or --critx "
                          "range that is none of the forms N, N:, ~:N, N:M, @N:M (start not above end)",
                  .kind = ArgKind::flag,
                  .yields_abbreviations = true});
    // Taken as text; read_settings parses --last-check into a number afterwards, so that
    // usage_conflict can name a value that is not one.
    add_argument({"--last-perfdata"},
                 {.help = "The previous run's performance data as the monitoring system passes it; "
                          "with --last-check, also report the rates of --rates since that run, "
                          "from this run's one fetch",
                  .yields_abbreviations = true,
                  .metavar = "TEXT"});
    add_argument({"--last-check"},
                 {.help = "When the previous run happened, in seconds since the epoch (a decimal "
                          "fraction accepted); alone, or 0 or negative: no earlier sample, no rates",
                  .yields_abbreviations = true,
                  .metavar = "EPOCH"});
    add_argument({"--explain"},
                 {.help = "After the summary, name each counter or rate that is not OK, worst first, "
                          "with its value and the range it broke; for a page that is no status page, "
                          "the HTTP status",
                  .kind = ArgKind::flag});
    add_password_source_arguments();
    add_ip_version_arguments();
    add_argument({"--perfdata-thresholds"},
                 {.help = "Write into each item of the performance data the ranges it was judged by "
                          "(its own, else -w and -c; a rate's own only), a range that means the same "
                          "as a number (0:N, ~:N) as N, so that graphs show the thresholds",
                  .kind = kespplugin::ArgKind::flag,
                  .yields_abbreviations = true});
    // With this flag, usage_conflict lets --last-perfdata go without --last-check, as it does when
    // the text already holds a sample_time item.
    add_argument(
        {"--sample-time"},
        {.help = "Add the time this run's page arrived, in seconds since the epoch to the microsecond, "
                 "as the performance data item sample_time after the others (never judged); "
                 "--last-perfdata prefers it to --last-check, which may then be left out",
         .kind = kespplugin::ArgKind::flag,
         .yields_abbreviations = true});
    // usage_conflict refuses this together with --rates, so wait() returns this value only when
    // --rates is absent.
    add_argument(
        {"--rates-fallback"},
        {.help = "When the last result gives no rates (first run, NGINX restarted, an earlier sample "
                 "lacking, malformed, too recent or impossible), measure them as --rates does, "
                 "between this run's page and one more fetched SECONDS (1 to 60) later",
         .kind = kespplugin::ArgKind::integer,
         .bounds = {{1, 60}},
         .yields_abbreviations = true,
         .metavar = "SECONDS"});
}

void NginxStatusPlugin::check_parsed_args() {
    // The base class's checks run first; a conflict found afterwards ends the run with a usage
    // error.
    HttpPlugin::check_parsed_args();
    settings_ = read_settings(*args);
    if (const auto conflict = usage_conflict(settings_)) exit_on_usage_error(*conflict);
}

// The response's status, body and redirect count are what counters_or_exit reads.
kespplugin::http::HttpResponse NginxStatusPlugin::fetch() { return http_call_response(); }

NginxStatus NginxStatusPlugin::counters_or_exit(const kespplugin::http::HttpResponse& response) {
    const auto status = parse_nginx_status_page(response.body);
    if (!status) {
        std::string summary = "Unable to parse data, please plugin parameters.";
        // With --explain, for example, a 200 page from / that is no status page ends the summary
        // in " (HTTP 200 OK but not a stub status page from /)".
        if (settings_.explain) {
            summary += parse_failure_text(response.status, settings_.path, response.redirect_count,
                                          settings_.follow_redirects);
        }
        set_output_text(std::move(summary));
        append_threshold_numeric_state(kespplugin::STATE_UNKNOWN);
        // exit() ends the run here, so *status below is read only for a page that parsed.
        exit();
    }
    return *status;
}
