// check_kesp_nginx_status: reads the counters of an NGINX stub status page
// and judges each against its own range (--warnx, --critx) or -w and -c.
// With --rates it fetches the page twice, SECONDS apart, and adds what the
// server did per second in between; with --last-perfdata and --last-check
// it adds the same from the monitoring system's last result to the one
// page it reads, and with --rates-fallback measures them as --rates does
// when that result gives none. --sample-time writes when the page
// arrived into the performance data, for the next run's --last-perfdata.
// With --explain the status line also says what is not OK,
// or why the page did not parse.
#include <time.h>  // NOLINT(modernize-deprecated-headers): POSIX clock_nanosleep, which <ctime> need not declare

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kespplugin/given.hpp"
#include "kespplugin/http.hpp"
#include "nginx_status/explanation.hpp"
#include "nginx_status/last_sample.hpp"
#include "nginx_status/range_options.hpp"
#include "nginx_status/rates.hpp"
#include "nginx_status/run_budget.hpp"
#include "nginx_status/sample_time.hpp"
#include "nginx_status/status_page.hpp"

namespace {

// The check's plugin: the HTTP plugin that can also refuse settings that
// make no sense together, as the parser refuses a command line.
class NginxStatusPlugin : public kespplugin::http::HttpPlugin {
public:
    using HttpPlugin::exit_on_usage_error;
    using HttpPlugin::HttpPlugin;
};

// Now on the monotonic clock, which wall-clock changes do not move.
timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Now in seconds since the epoch, as the monitoring system gives the time
// of the last check.
double epoch_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double seconds_between(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}

// Sleeps, without using the processor, until `seconds` (not below zero)
// after `from` on the monotonic clock; a signal that interrupts the sleep
// does not shorten it.
void sleep_until(const timespec& from, double seconds) {
    const auto whole = static_cast<time_t>(seconds);
    timespec deadline = from;
    deadline.tv_sec += whole;
    deadline.tv_nsec += static_cast<long>((seconds - static_cast<double>(whole)) * 1e9);
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// The counters of a fetched page; a page that does not parse ends the run,
// with --explain saying why.
NginxStatus parse_or_exit(kespplugin::http::HttpPlugin& plugin,
                          const kespplugin::http::HttpResponse& response) {
    const auto status = parse_nginx_status_page(response.body);
    if (!status) {
        std::string summary = "Unable to parse data, please plugin parameters.";
        if (plugin.args->flag("explain")) {
            summary += parse_failure_text(response.status, plugin.args->text("path").value_or(""),
                                          response.redirect_count, plugin.args->flag("follow_redirects"));
        }
        plugin.set_output_text(std::move(summary));
        plugin.append_threshold_numeric_state(kespplugin::STATE_UNKNOWN);
        plugin.exit();
    }
    return *status;
}

// What a fetch added to the server's counters itself.
OwnTraffic own_traffic(const kespplugin::http::HttpResponse& response) {
    return {.requests = response.responses, .connections = response.new_connections};
}

// The sample of `read`: when its gap could hold a half-counted connection
// (`unsettled`), with the page fetched once more at once; `now()` gives
// the time of the re-read's arrival on the clock of `read.taken`.
template <typename Clock>
RateSample sample_of(kespplugin::http::HttpPlugin& plugin, const kespplugin::http::CallOverrides& overrides,
                     const PageRead& read, bool unsettled, Clock now) {
    RateSample sample{.read = read, .reread = std::nullopt};
    if (unsettled) {
        const auto again = plugin.http_call_response(overrides);
        const double taken = now();
        sample.reread =
            PageRead{.status = parse_or_exit(plugin, again), .taken = taken, .own = own_traffic(again)};
    }
    return sample;
}

}  // namespace

int main(int argc, char** argv) {
    using kespplugin::ArgKind;

    NginxStatusPlugin plugin("check_kesp_nginx_status", "0.1");
    plugin.add_argument({"-m", "--mode"},
                        {.help = "Available modes are: 'workers, scoreboard, requests, bytes'",
                         .default_value = "scoreboard"});
    plugin.add_argument({"--warnx"}, {.help = "Warning levels for perfdata example: warnx thread_usage=80",
                                      .kind = ArgKind::repeatable});
    plugin.add_argument({"--critx"}, {.help = "Critical levels for perfdata example: critx thread_usage=90",
                                      .kind = ArgKind::repeatable});
    plugin.add_argument(
        {"--rates"}, {.help = "Also report requests, accepted and dropped connections per second, measured "
                              "between two fetches of the page SECONDS (1 to 60) apart",
                      .kind = ArgKind::integer,
                      .bounds = {{1, 60}},
                      .metavar = "SECONDS"});
    plugin.add_argument(
        {"--strict-ranges"},
        {.help = "Refuse, with UNKNOWN and before any request, a -w, -c, --warnx or --critx "
                 "range that is none of the forms N, N:, ~:N, N:M, @N:M (start not above end)",
         .kind = ArgKind::flag,
         .yields_abbreviations = true});
    plugin.add_argument({"--last-perfdata"},
                        {.help = "The previous run's performance data as the monitoring system passes it; "
                                 "with --last-check, also report the rates of --rates since that run, "
                                 "from this run's one fetch",
                         .yields_abbreviations = true,
                         .metavar = "TEXT"});
    plugin.add_argument(
        {"--last-check"},
        {.help = "When the previous run happened, in seconds since the epoch (a decimal fraction "
                 "accepted); alone, or 0 or negative: no earlier sample, no rates",
         .yields_abbreviations = true,
         .metavar = "EPOCH"});
    plugin.add_argument({"--explain"},
                        {.help = "After the summary, name each counter or rate that is not OK, worst first, "
                                 "with its value and the range it broke; for a page that is no status page, "
                                 "the HTTP status",
                         .kind = ArgKind::flag});
    plugin.add_password_source_arguments();
    plugin.add_argument({"-4", "--use-ipv4"},
                        {.help = "Connect over IPv4 only: resolve the host name (or the proxy's) to IPv4 "
                                 "addresses alone",
                         .kind = ArgKind::flag,
                         .yields_abbreviations = true});
    plugin.add_argument({"-6", "--use-ipv6"},
                        {.help = "Connect over IPv6 only: resolve the host name (or the proxy's) to IPv6 "
                                 "addresses alone",
                         .kind = ArgKind::flag,
                         .yields_abbreviations = true});
    plugin.add_argument(
        {"--sample-time"},
        {.help = "Add the time this run's page arrived, in seconds since the epoch to the microsecond, "
                 "as the performance data item sample_time after the others (never judged); "
                 "--last-perfdata prefers it to --last-check, which may then be left out",
         .kind = ArgKind::flag,
         .yields_abbreviations = true});
    plugin.add_argument(
        {"--rates-fallback"},
        {.help = "When the last result gives no rates (first run, NGINX restarted, an earlier sample "
                 "lacking, malformed, too recent or impossible), measure them as --rates does, "
                 "between this run's page and one more fetched SECONDS (1 to 60) later",
         .kind = ArgKind::integer,
         .bounds = {{1, 60}},
         .yields_abbreviations = true,
         .metavar = "SECONDS"});
    plugin.parse_args(argc, argv);
    const auto fallback_wait = plugin.args->integer("rates_fallback");
    const bool last_result = plugin.args->text("last_check") || plugin.args->text("last_perfdata");

    // No run outlives what its requests and the --rates wait may take: a
    // CA, certificate or key file that blocks on read, which no request's
    // time limit covers, ends it too. --timeout 0 (or below) means no
    // limit at all.
    if (const auto budget = run_budget(
            plugin.args->integer("timeout").value_or(30),
            plugin.args->integer("rates") ? plugin.args->integer("rates") : fallback_wait, last_result)) {
        plugin.set_timeout(*budget,
                           "Run exceeded its time budget of " + std::to_string(*budget) +
                               " seconds (--timeout for each request, the --rates wait and a margin): "
                               "something outside the requests held it, such as a CA, certificate "
                               "or key file that blocks on read");
    }

    kespplugin::http::CallOverrides overrides;
    if (plugin.args->flag("use_ipv4") && plugin.args->flag("use_ipv6"))
        plugin.exit_on_usage_error("argument -6/--use-ipv6: not allowed with argument -4/--use-ipv4");
    if (plugin.args->flag("use_ipv4")) overrides.ip_version = kespplugin::http::IpVersion::v4;
    if (plugin.args->flag("use_ipv6")) overrides.ip_version = kespplugin::http::IpVersion::v6;

    // The rates since the monitoring system's last result: the earlier
    // sample, or why there is none. Unset without --last-check,
    // --last-perfdata and --rates-fallback.
    std::optional<std::variant<RateSample, NoRates>> earlier;
    {
        const auto last_perfdata = plugin.args->text("last_perfdata");
        const auto last_check = plugin.args->text("last_check");
        // The time of the earlier sample is --last-check's unless the
        // performance data holds its own, or will from now on.
        if (last_perfdata && !last_check && !plugin.args->flag("sample_time") &&
            !sample_time_in(*last_perfdata))
            plugin.exit_on_usage_error("argument --last-perfdata: needs --last-check");
        for (const auto& [given, name] : {std::pair{last_perfdata.has_value(), "--last-perfdata"},
                                          std::pair{last_check.has_value(), "--last-check"},
                                          std::pair{fallback_wait.has_value(), "--rates-fallback"}}) {
            if (given && plugin.args->integer("rates")) {
                plugin.exit_on_usage_error(std::string("argument ") + name +
                                           ": not allowed with argument --rates");
            }
        }
        std::optional<double> epoch;
        if (last_check) {
            epoch = parse_epoch(*last_check);
            if (!epoch) {
                plugin.exit_on_usage_error(
                    "argument --last-check: must be a number of seconds since the epoch");
            }
        }
        if (last_result) {
            earlier = earlier_sample(last_perfdata, earlier_time(last_perfdata, epoch));
        } else if (fallback_wait) {
            earlier.emplace(NoRates::no_earlier_data);
        }
    }

    if (plugin.args->flag("strict_ranges")) {
        // Rate keys name something in runs that can report rates.
        const bool with_rates = plugin.args->integer("rates") || last_result || fallback_wait;
        const auto refusal =
            strict_refusal(plugin.args->text("warning"), plugin.args->text("critical"),
                           plugin.args->list("warnx"), plugin.args->list("critx"), with_rates);
        if (refusal) plugin.exit_on_error(*refusal);
    }

    // Without a host there is nothing to ask; a socket, or a server name
    // that the connection then goes to, serves in its place.
    if (!kespplugin::is_given(plugin.args->text("hostname")) &&
        !kespplugin::is_given(plugin.args->text("socket")) &&
        !kespplugin::is_given(plugin.args->text("servername")))
        plugin.exit_on_error("no host name given (-H)");

    const RangeMap warn_dict = range_map(plugin.args->list("warnx"));
    const RangeMap crit_dict = range_map(plugin.args->list("critx"));

    // The status code is not examined: an error status with the normal
    // page still parses.
    //
    // With --rates, the samples are taken when each response has arrived
    // in full: the interval runs from the end of the first fetch to the end
    // of the second, that is the wait plus the whole second request, and
    // it is what the counters' growth is divided by. A sample whose page is
    // read once more at once is taken when the read it keeps arrived, and
    // the wait runs from there.
    const auto wait = plugin.args->integer("rates");
    std::optional<RateSample> first;
    timespec origin{};
    if (wait) {
        const auto first_response = plugin.http_call_response(overrides);
        origin = monotonic_now();
        const PageRead first_read{
            .status = parse_or_exit(plugin, first_response), .taken = 0, .own = own_traffic(first_response)};
        first = sample_of(plugin, overrides, first_read, first_needs_reread(first_read.status),
                          [&origin] { return seconds_between(origin, monotonic_now()); });
        sleep_until(origin, first->kept().taken + static_cast<double>(*wait));
    }
    auto response = plugin.http_call_response(overrides);
    timespec second_taken = monotonic_now();
    double arrival = epoch_now();
    NginxStatus fetched = parse_or_exit(plugin, response);
    std::optional<RateSample> second;
    // The later sample of --rates, from the page just read.
    const auto take_second = [&] {
        const PageRead second_read{
            .status = fetched, .taken = seconds_between(origin, second_taken), .own = own_traffic(response)};
        second = sample_of(plugin, overrides, second_read, second_needs_reread(*first, fetched),
                           [&origin] { return seconds_between(origin, monotonic_now()); });
    };
    if (first) take_second();
    // Against the last result, the sample is taken on the wall clock, as
    // the monitoring system's time of the last check is. Its page is read
    // once more only when rates are to come of it.
    const RateSample* last = earlier ? std::get_if<RateSample>(&*earlier) : nullptr;
    if (last) {
        const PageRead read{.status = fetched, .taken = arrival, .own = own_traffic(response)};
        const bool unsettled =
            !interval_refused(last->kept().taken, arrival) && second_needs_reread(*last, fetched);
        second = sample_of(plugin, overrides, read, unsettled, epoch_now);
    }

    // Rates since the last result, or why there are none.
    std::optional<NginxRates> rates;
    std::optional<NoRates> none;
    if (earlier) {
        const auto since = last ? rates_since(*last, *second)
                                : std::variant<NginxRates, NoRates>(std::get<NoRates>(*earlier));
        if (const auto* reason = std::get_if<NoRates>(&since)) {
            none = *reason;
        } else {
            rates = std::get<NginxRates>(since);
        }
    }
    // None: with --rates-fallback, the page just read is the first sample
    // of --rates, and one more page the second.
    if (none && fallback_wait) {
        origin = second_taken;
        const PageRead first_read{.status = fetched, .taken = 0, .own = own_traffic(response)};
        first = sample_of(plugin, overrides, first_read, first_needs_reread(fetched),
                          [&origin] { return seconds_between(origin, monotonic_now()); });
        sleep_until(origin, first->kept().taken + static_cast<double>(*fallback_wait));
        response = plugin.http_call_response(overrides);
        second_taken = monotonic_now();
        arrival = epoch_now();
        fetched = parse_or_exit(plugin, response);
        take_second();
    }
    // The counters the rates end with, and when their page arrived on the
    // wall clock: a re-read kept arrived that much after the read.
    const NginxStatus& page = second ? second->kept().status : fetched;
    const double page_arrival = arrival + (second ? second->kept().taken - second->read.taken : 0.0);

    static constexpr std::string_view summary =
        "NGINX statistics. Have a look into longoutput for further details.";
    plugin.set_output_text(std::string(summary));
    // What is not OK, for --explain.
    std::vector<Finding> findings;
    for (const auto& counter : nginx_counters) {
        const std::int64_t value = page.*counter.value;
        const auto warn = lookup(warn_dict, counter.key);
        const auto crit = lookup(crit_dict, counter.key);
        const int state = plugin.append_threshold(value, warn, crit);
        plugin.add_perfdata(counter.key, value, "", warn, crit);
        plugin.add_longoutput_with_state(std::string(counter.text) + std::to_string(value), state);
        // The ranges it was judged by: its own, else -w and -c.
        if (auto finding = range_finding(counter.key, std::to_string(value), state,
                                         kespplugin::given_or(warn, plugin.args->text("warning")),
                                         kespplugin::given_or(crit, plugin.args->text("critical")))) {
            findings.push_back(std::move(*finding));
        }
    }

    // Why the last result gave no rates: an OK line, with what took its
    // place under --rates-fallback.
    if (none) {
        const std::string why(no_rates_text(*none));
        plugin.add_longoutput_with_state(fallback_wait ? "Rates measured within this run over " +
                                                             std::to_string(*fallback_wait) + " s: " + why
                                                       : "No rates this run: " + why,
                                         kespplugin::STATE_OK);
    }
    if (first) {
        // What the check's own fetches added to the counters is not traffic.
        rates = nginx_rates(*first, *second);
        if (!rates) {
            plugin.add_longoutput_with_state(
                "NGINX counters went back between the two samples (restarted?): no rates",
                kespplugin::STATE_UNKNOWN);
            plugin.append_threshold_numeric_state(kespplugin::STATE_UNKNOWN);
            findings.push_back(
                {kespplugin::STATE_UNKNOWN, "no rates, NGINX counters went back (restarted?)"});
        }
    }
    if (rates) {
        // -w and -c are no fallback here: a count range makes no sense
        // for a rate.
        for (const auto& rate : nginx_rate_table) {
            const double value = (*rates).*rate.value;
            const auto warn = lookup(warn_dict, rate.key);
            const auto crit = lookup(crit_dict, rate.key);
            const int state = plugin.append_threshold_numeric_state(plugin.check_value(value, warn, crit));
            plugin.add_perfdata(rate.key, value, "", warn, crit);
            const std::string shown = kespplugin::Number(value).to_string();
            plugin.add_longoutput_with_state(std::string(rate.text) + shown, state);
            if (auto finding = range_finding(rate.key, shown, state, warn, crit))
                findings.push_back(std::move(*finding));
        }
    }
    if (plugin.args->flag("sample_time"))
        plugin.add_perfdata(sample_time_label, sample_time_value(page_arrival));
    if (plugin.args->flag("explain") && !findings.empty())
        plugin.set_output_text(std::string(summary) + findings_text(findings));
    plugin.exit();
}
