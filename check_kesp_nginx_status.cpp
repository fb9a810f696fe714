// check_kesp_nginx_status: reads the counters of an NGINX stub status page
// and judges each against its own range (--warnx, --critx) or -w and -c.
// With --rates it fetches the page twice, SECONDS apart, and adds what the
// server did per second in between; with --last-perfdata and --last-check
// it adds the same from the monitoring system's last result to the one
// page it reads, and with --rates-fallback measures them as --rates does
// when that result gives none. --sample-time writes when the page
// arrived into the performance data, for the next run's --last-perfdata.
// With --explain the status line also says what is not OK,
// or why the page did not parse. With --perfdata-thresholds the performance
// data holds the ranges each value was judged by, for graphs.
#include <string>
#include <vector>

#include "nginx_status/check_settings.hpp"
#include "nginx_status/explanation.hpp"
#include "nginx_status/judge.hpp"
#include "nginx_status/nginx_status_plugin.hpp"
#include "nginx_status/no_rates.hpp"
#include "nginx_status/range_options.hpp"
#include "nginx_status/run_budget.hpp"
#include "nginx_status/sample_time.hpp"
#include "nginx_status/samples.hpp"

int main(int argc, char** argv) {
    // Declares the options; parsing refuses what makes no sense together.
    NginxStatusPlugin plugin;
    plugin.parse_args(argc, argv);
    const CheckSettings& settings = plugin.settings();

    // No run outlives what its requests and the wait may take: a
    // CA, certificate or key file that blocks on read, which no request's
    // time limit covers, ends it too. --timeout 0 (or below) means no
    // limit at all.
    if (const auto budget = run_budget(settings.timeout, settings.wait(), settings.last_result())) {
        plugin.set_timeout(*budget,
                           "Run exceeded its time budget of " + std::to_string(*budget) +
                               " seconds (--timeout for each request, the --rates wait and a margin): "
                               "something outside the requests held it, such as a CA, certificate "
                               "or key file that blocks on read");
    }

    // --strict-ranges: a range that could never alert as meant ends the
    // run before any request; rate keys name something only in runs that
    // measure rates.
    if (settings.strict_ranges) {
        if (const auto refusal = strict_refusal(settings.warning, settings.critical, settings.warnx,
                                                settings.critx, settings.measures_rates()))
            plugin.exit_on_error(*refusal);
    }

    // The status code is not examined: an error status with the normal
    // page still parses.
    const Samples samples = take_samples(plugin);

    std::vector<Finding> findings = judge_counters(plugin, settings, samples.counters);
    if (samples.measured_instead) {
        plugin.add_longoutput_with_state(measured_instead_line(*samples.measured_instead, *settings.wait()),
                                         kespplugin::STATE_OK);
    }
    if (samples.rates) judge_rates(plugin, settings, *samples.rates, findings);
    // Never judged: when the page arrived, for the next run.
    if (settings.sample_time) plugin.add_perfdata(sample_time_label, sample_time_value(samples.arrival));
    plugin.set_output_text(summary_text(settings.explain, findings));
    plugin.exit();
}
