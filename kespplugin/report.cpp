#include "kespplugin/report.hpp"

#include <algorithm>

#include "kespplugin/detail/unicode.hpp"
#include "kespplugin/given.hpp"
#include "kespplugin/state.hpp"

namespace kespplugin {

namespace {

// Sort key of a long-output line: the state its first word names, or 99.
int sort_key(std::string_view line) {
    using detail::decode_utf8;
    using detail::is_white_space;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto d = decode_utf8(line, pos);
        if (!is_white_space(d.code_point)) break;
        pos += d.length;
    }
    std::size_t end = pos;
    while (end < line.size()) {
        const auto d = decode_utf8(line, end);
        if (is_white_space(d.code_point)) break;
        end += d.length;
    }
    int code = 0;
    return state_from_name(line.substr(pos, end - pos), code) ? code : 99;
}

}  // namespace

int evaluate_exitcode(const std::vector<int>& exitcodes) {
    if (exitcodes.empty()) return STATE_OK;
    return *std::max_element(exitcodes.begin(), exitcodes.end());
}

void sort_longoutput(std::vector<std::string>& lines) {
    std::vector<std::pair<int, std::string>> keyed;
    keyed.reserve(lines.size());
    for (auto& line : lines) keyed.emplace_back(sort_key(line), std::move(line));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = std::move(keyed[i].second);
}

std::string render_report(int state, const std::optional<std::string>& output,
                          const std::vector<std::string>& longoutput,
                          const std::vector<std::string>& perfdata) {
    std::string report;
    report.append(state_name(state)).append(" - ");
    if (is_given(output)) report.append(*output);
    if (!perfdata.empty()) {
        report.append(" | ");
        for (std::size_t i = 0; i < perfdata.size(); ++i) {
            if (i) report.push_back(' ');
            report.append(perfdata[i]);
        }
    }
    report.push_back('\n');
    for (const auto& line : longoutput) report.append(line).push_back('\n');
    return report;
}

}  // namespace kespplugin
