// Judging what a run measured: each counter and rate gets its state, its
// performance data item and its detail line, and what is not OK becomes a
// finding for --explain.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kespplugin/generic.hpp"
#include "nginx_status/check_settings.hpp"
#include "nginx_status/explanation.hpp"
#include "nginx_status/rates.hpp"
#include "nginx_status/status_page.hpp"

// A warning and a critical range; absent or empty: none.
struct Ranges {
    std::optional<std::string> warn;
    std::optional<std::string> crit;
};

// Judges `value` by `judged_by` and records the state, the performance
// data item KEY=VALUE with the `written` ranges, and the detail line TEXT
// followed by the value. Returns the finding when it is not OK.
std::optional<Finding> judge(kespplugin::GenericPlugin& plugin, std::string_view key, std::string_view text,
                             const kespplugin::Number& value, const Ranges& written, const Ranges& judged_by);

// Judges the seven counters in table order, each by its own --warnx and
// --critx range, else by -w and -c. Returns the findings.
std::vector<Finding> judge_counters(kespplugin::GenericPlugin& plugin, const CheckSettings& settings,
                                    const NginxStatus& counters);

// Judges the three rates by their own ranges alone (a count range as -w
// or -c makes no sense for a rate), or records why there are none, and
// adds the findings to `findings`.
void judge_rates(kespplugin::GenericPlugin& plugin, const CheckSettings& settings, const RatesOrWhy& rates,
                 std::vector<Finding>& findings);

// The status line's summary: the check's sentence and, with --explain,
// the findings after it.
std::string summary_text(bool explain, const std::vector<Finding>& findings);
