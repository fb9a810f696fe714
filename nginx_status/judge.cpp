/*
 * Judges what a run measured through judge, which records the state, the performance data item and
 * the detail line on the plugin and returns a finding when the value is not OK. Counters fall back
 * from their own --warnx/--critx range to -w/-c, while rates use their own ranges only. The ranges
 * written into the performance data are worked out apart from the ones a value is judged by.
 */
#include "nginx_status/judge.hpp"

#include <utility>
#include <variant>

#include "kespplugin/given.hpp"
#include "nginx_status/no_rates.hpp"
#include "nginx_status/perfdata_ranges.hpp"

namespace {

// The ranges an item of the performance data holds (perfdata_range):
// `own` ranges, else for a counter -w and -c.
Ranges written_ranges(const CheckSettings& settings, const Ranges& own, bool rate) {
    // Both the rate flag and --perfdata-thresholds go to perfdata_range, which decides for each
    // range what the item holds.
    const bool on = settings.perfdata_thresholds;
    return {perfdata_range(own.warn, settings.warning, rate, on),
            perfdata_range(own.crit, settings.critical, rate, on)};
}

}  // namespace

std::optional<Finding> judge(kespplugin::GenericPlugin& plugin, std::string_view key, std::string_view text,
                             const kespplugin::Number& value, const Ranges& written,
                             const Ranges& judged_by) {
    // This one state feeds the plugin's overall state, the detail line and the finding, so all
    // three agree.
    const int state =
        plugin.append_threshold_numeric_state(plugin.check_value(value, judged_by.warn, judged_by.crit));
    plugin.add_perfdata(key, value, "", written.warn, written.crit);
    // Computed once so that the detail line and the finding show the same text of the value.
    const std::string shown = value.to_string();
    plugin.add_longoutput_with_state(std::string(text) + shown, state);
    return range_finding(key, shown, state, judged_by.warn, judged_by.crit);
}

std::vector<Finding> judge_counters(kespplugin::GenericPlugin& plugin, const CheckSettings& settings,
                                    const NginxStatus& counters) {
    std::vector<Finding> findings;
    for (const auto& counter : nginx_counters) {
        const Ranges own{lookup(settings.warn_ranges, counter.key),
                         lookup(settings.crit_ranges, counter.key)};
        // With --critx requests=20 and -c 50, for example, requests is judged by 20 and handled by
        // 50.
        const Ranges judged_by{kespplugin::given_or(own.warn, settings.warning),
                               kespplugin::given_or(own.crit, settings.critical)};
        if (auto finding = judge(plugin, counter.key, counter.text, counters.*counter.value,
                                 written_ranges(settings, own, false), judged_by))
            findings.push_back(std::move(*finding));
    }
    return findings;
}

void judge_rates(kespplugin::GenericPlugin& plugin, const CheckSettings& settings, const RatesOrWhy& rates,
                 std::vector<Finding>& findings) {
    // Without rates, one line and one state stand for all three rates, and judge is not called, so
    // no rate enters the performance data.
    if (const auto* reason = std::get_if<NoRates>(&rates)) {
        NoRatesReport report = no_rates_report(*reason);
        plugin.add_longoutput_with_state(report.line, report.state);
        plugin.append_threshold_numeric_state(report.state);
        if (report.finding) findings.push_back(std::move(*report.finding));
        return;
    }
    for (const auto& rate : nginx_rate_table) {
        const Ranges own{lookup(settings.warn_ranges, rate.key), lookup(settings.crit_ranges, rate.key)};
        // std::get cannot throw here, because the NoRates case returned above.
        if (auto finding = judge(plugin, rate.key, rate.text, std::get<NginxRates>(rates).*rate.value,
                                 written_ranges(settings, own, true), own))
            findings.push_back(std::move(*finding));
    }
}

std::string summary_text(bool explain, const std::vector<Finding>& findings) {
    std::string summary = "NGINX statistics. Have a look into longoutput for further details.";
    if (explain) summary += findings_text(findings);
    return summary;
}
