// The monitoring-plugin report: status line with performance data, then the
// long output sorted worst state first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kespplugin {

// Worst (largest) recorded state; OK when nothing was recorded.
int evaluate_exitcode(const std::vector<int>& exitcodes);

// Stable sort by the state named by each line's first word, highest first;
// lines whose first word is no state name sort before all of them.
void sort_longoutput(std::vector<std::string>& lines);

// The whole report text, ending with a line feed. `longoutput` must
// already be sorted.
std::string render_report(int state, const std::optional<std::string>& output,
                          const std::vector<std::string>& longoutput,
                          const std::vector<std::string>& perfdata);

}  // namespace kespplugin
