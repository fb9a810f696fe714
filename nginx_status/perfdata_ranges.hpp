// The warn and crit fields of the check's performance data: which range
// each holds, and how it is written so that graphing tools keep it.
#pragma once

#include <optional>
#include <string>

// What a graphing tool can keep of `range` for a value that is never
// negative, as the counters and rates are:
//   - nothing (empty) when the check never applies it, being no range
//     expression at all (1e3, 5;1, "5 forged=1"), or when a number in it
//     is beyond what a double holds (a reader would drop the whole item);
//   - the plain number N when it alerts on the same values as N does
//     there: 0:N, ~:N and L:N with L not above 0, N not below 0;
//   - else the range as given (10:20, 5:, @0:0, and N itself).
// A range expression holds only digits and "-.:~@", so no written field
// can hold a blank, ";", "=" or a quote.
std::string graphed_range(const std::string& range);

// The text of one warn or crit field of a counter's or a rate's item.
// `own` is its --warnx or --critx range, `fallback` -w or -c.
//   - Without `judged_ranges`: its own range, as the check has always
//     written it, but empty where graphed_range would be.
//   - With it: graphed_range of the range it is judged by: its own when
//     given, else, for a counter (not `rate`), the fallback.
std::string perfdata_range(const std::optional<std::string>& own, const std::optional<std::string>& fallback,
                           bool rate, bool judged_ranges);
