// The monitoring-plugin report: status line with performance data, then the
// long output sorted worst state first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kespplugin {

// Worst (largest) state of `exitcodes`; OK when empty. Kept for programs
// written against earlier headers: a check asks its plugin,
// GenericPlugin::evaluate_exitcode(), which is the same rule on the states
// it recorded.
[[deprecated("use GenericPlugin::evaluate_exitcode()")]] int evaluate_exitcode(
    const std::vector<int>& exitcodes);

// Stable sort by the state named by each line's first word, highest first;
// lines whose first word is no state name sort before all of them.
void sort_longoutput(std::vector<std::string>& lines);

// One value judged by GenericPlugin::add_metric, as the summary that the
// report makes of it names it.
struct MetricOutcome {
    std::string label;
    std::string value;  // as the performance data writes it, the unit after it: "25", "0.004s"
    int state = 0;      // OK, WARNING, CRITICAL, or UNKNOWN for a NaN (`value` then says so)
    // The range that gave `state` (warning for WARNING, critical for
    // CRITICAL), as given; empty for OK.
    std::string range;
};

// The summary made of the metrics when the check set none: each metric in
// the worst state among them, in the order recorded, joined by ", ", as
//   LABEL is VALUE (outside range RANGE)    for N, N:, ~:N and N:M
//   LABEL is VALUE (inside range N:M)       for @N:M
// and when all are OK, each one as "LABEL is VALUE":
//   "requests is 25 (outside range 0:20)", "busy is 3, idle is 12".
// Empty for no metrics.
std::string metric_summary(const std::vector<MetricOutcome>& metrics);

// The whole report text, ending with a line feed. `longoutput` must
// already be sorted.
//
// No text of the summary or of a long-output line can be read as
// performance data or as a line of its own: each "|" in them is written
// as U+00A6 BROKEN BAR ("¦"), and each line break in them (LF, CR, VT,
// FF, the separators U+001C to U+001E, U+0085, U+2028 and U+2029) as a
// blank. Every other control character (the rest of C0, the tab
// included, DEL, and C1, U+009B CSI included) is written as a refused text shows it,
// \xHH for each of its bytes ("\x1B", "\xC2\x9B"): a terminal or page
// that shows the report acts on none of them. Performance data items are
// written as they are but for their line breaks, which become blanks too,
// and their other control characters, which are escaped too:
// format_perfdata refuses labels and units that could break them and
// writes a range that holds a line break or "|" on one line; an item a
// check put into `perfdata` itself cannot start a line of its own either.
std::string render_report(int state, const std::optional<std::string>& output,
                          const std::vector<std::string>& longoutput,
                          const std::vector<std::string>& perfdata);

}  // namespace kespplugin
