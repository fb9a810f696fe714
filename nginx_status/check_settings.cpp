/*
 * Reads the parsed options into one CheckSettings and finds the first combination of them that the
 * check refuses. read_settings copies each option, fills in the defaults (30 seconds, an empty
 * path), parses --last-check into a number and builds the range maps of --warnx and --critx.
 * usage_conflict judges only the finished settings, so it runs after read_settings.
 */
#include "nginx_status/check_settings.hpp"

#include <string>
#include <utility>

#include "nginx_status/last_sample.hpp"
#include "nginx_status/sample_time.hpp"

CheckSettings read_settings(const kespplugin::Args& args) {
    CheckSettings s;
    s.timeout = args.integer("timeout").value_or(30);
    s.rates = args.integer("rates");
    s.last_perfdata = args.text("last_perfdata");
    s.last_check = args.text("last_check");
    // The epoch stays absent both when --last-check is absent and when it is no number;
    // usage_conflict tells these apart by also testing last_check.
    if (s.last_check) s.last_check_epoch = parse_epoch(*s.last_check);
    s.sample_time = args.flag("sample_time");
    s.rates_fallback = args.integer("rates_fallback");
    s.strict_ranges = args.flag("strict_ranges");
    s.explain = args.flag("explain");
    s.perfdata_thresholds = args.flag("perfdata_thresholds");
    s.warning = args.text("warning");
    s.critical = args.text("critical");
    s.warnx = args.list("warnx");
    s.critx = args.list("critx");
    s.warn_ranges = range_map(s.warnx);
    s.crit_ranges = range_map(s.critx);
    s.path = args.text("path").value_or("");
    s.follow_redirects = args.flag("follow_redirects");
    return s;
}

std::optional<std::string> usage_conflict(const CheckSettings& settings) {
    // The time of the earlier sample is --last-check's unless the
    // performance data holds its own, or will from now on.
    if (settings.last_perfdata && !settings.last_check && !settings.sample_time &&
        !sample_time_in(*settings.last_perfdata))
        return "argument --last-perfdata: needs --last-check";
    if (settings.rates) {
        for (const auto& [given, name] :
             {std::pair{settings.last_perfdata.has_value(), "--last-perfdata"},
              std::pair{settings.last_check.has_value(), "--last-check"},
              std::pair{settings.rates_fallback.has_value(), "--rates-fallback"}}) {
            if (given) return std::string("argument ") + name + ": not allowed with argument --rates";
        }
    }
    // Checked after the --rates conflicts, so --rates 5 --last-check soon reports "--last-check:
    // not allowed with argument --rates" rather than this.
    if (settings.last_check && !settings.last_check_epoch)
        return "argument --last-check: must be a number of seconds since the epoch";
    return std::nullopt;
}
