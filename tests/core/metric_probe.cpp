// A small check on add_metric for process-level tests: per-metric range
// options, refused ranges and the summary made of the metrics.
//   --busy-warning/--busy-critical, --idle-warning/--idle-critical
//                       from add_threshold_arguments({"busy", "idle"})
//   -r, --range RANGE   a range option of its own, read by nothing
//   --metric L=V[UOM]   add_metric with label L and value V (an integer, or
//                       a decimal number when it has a '.'), unit UOM
//                       (repeatable, in order)
//   --own L=W,C         the metric labelled L carries warning W and
//                       critical C of its own (either may be empty)
//   --summary TEXT      sets the summary text
//   --long TEXT         adds a long-output line (repeatable)
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "kespplugin/kespplugin.hpp"

namespace {

// "L=REST" as L and REST.
std::pair<std::string, std::string> split_at_equals(std::string_view text) {
    const auto eq = text.find('=');
    return {std::string(text.substr(0, eq)),
            eq == std::string_view::npos ? std::string() : std::string(text.substr(eq + 1))};
}

kespplugin::Metric metric_of(const std::string& given) {
    auto [label, rest] = split_at_equals(given);
    const std::size_t end = rest.find_first_not_of("-0123456789.");
    const std::string number = rest.substr(0, end);
    kespplugin::Metric metric{.label = std::move(label), .value = 0};
    if (number.find('.') != std::string::npos)
        metric.value = std::stod(number);
    else
        metric.value = std::stoll(number);
    if (end != std::string::npos) metric.uom = rest.substr(end);
    return metric;
}

}  // namespace

int main(int argc, char** argv) {
    using kespplugin::ArgKind;
    kespplugin::GenericPlugin plugin("metric_probe", "1.0");
    plugin.add_threshold_arguments({"busy", "idle"});
    plugin.add_argument({"-r", "--range"}, {.help = "A range", .kind = ArgKind::range});
    plugin.add_argument({"--metric"}, {.help = "A metric LABEL=VALUE[UOM]", .kind = ArgKind::repeatable});
    plugin.add_argument({"--own"}, {.help = "Own ranges LABEL=WARN,CRIT", .kind = ArgKind::repeatable});
    plugin.add_argument({"--summary"}, {.help = "Summary text"});
    plugin.add_argument({"--long"}, {.help = "Long-output line", .kind = ArgKind::repeatable});
    plugin.parse_args(argc, argv);

    const auto& args = *plugin.args;
    std::map<std::string, std::pair<std::string, std::string>> own;
    for (const auto& given : args.list("own").value_or(std::vector<std::string>{})) {
        auto [label, ranges] = split_at_equals(given);
        const auto comma = ranges.find(',');
        own[label] = {ranges.substr(0, comma), comma == std::string::npos ? "" : ranges.substr(comma + 1)};
    }
    if (auto summary = args.text("summary")) plugin.set_output_text(*summary);
    for (const auto& line : args.list("long").value_or(std::vector<std::string>{}))
        plugin.add_longoutput(line);
    for (const auto& given : args.list("metric").value_or(std::vector<std::string>{})) {
        kespplugin::Metric metric = metric_of(given);
        if (const auto it = own.find(metric.label); it != own.end()) {
            metric.warning = it->second.first;
            metric.critical = it->second.second;
        }
        plugin.add_metric(metric);
    }
    plugin.exit();
}
