// A small check on GenericPlugin for process-level tests: it parses its
// command line with the framework and turns it into a report.
//   --record N      records state N (repeatable)
//   --summary TEXT  sets the summary text
//   --long TEXT     adds a long-output line (repeatable)
//   --dump          adds one long-output line per parsed option
//   --count N, --follow-redirects, --mode M, --modest: options for parsing tests
#include <string>
#include <variant>

#include "kespplugin/kespplugin.hpp"

namespace {

std::string describe(const kespplugin::Args::Value& value) {
    struct {
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(const std::string& v) const { return "'" + v + "'"; }
        std::string operator()(const std::vector<std::string>& v) const {
            std::string s = "[";
            for (const auto& e : v) s += (s.size() > 1 ? ",'" : "'") + e + "'";
            return s + "]";
        }
    } visitor;
    return std::visit(visitor, value);
}

}  // namespace

int main(int argc, char** argv) {
    using kespplugin::ArgKind;
    kespplugin::GenericPlugin plugin("probe", "1.2.3");
    plugin.add_argument({"--record"}, {.help = "Record a state", .kind = ArgKind::repeatable});
    plugin.add_argument({"--summary"}, {.help = "Summary text"});
    plugin.add_argument({"--long"}, {.help = "Long-output line", .kind = ArgKind::repeatable});
    plugin.add_argument({"--dump"}, {.help = "Show the parsed options", .kind = ArgKind::flag});
    plugin.add_argument({"-n", "--count"}, {.help = "A number", .kind = ArgKind::integer});
    plugin.add_argument({"-f", "--follow-redirects"}, {.help = "A flag", .kind = ArgKind::flag});
    plugin.add_argument({"-m", "--mode"}, {.help = "A value", .default_value = "plain"});
    plugin.add_argument({"--modest"}, {.help = "Shares a prefix with --mode"});
    plugin.parse_args(argc, argv);

    const auto& args = *plugin.args;
    for (const auto& state : args.list("record").value_or(std::vector<std::string>{}))
        plugin.append_threshold_numeric_state(std::stoi(state));
    if (auto summary = args.text("summary")) plugin.set_output_text(*summary);
    for (const auto& line : args.list("long").value_or(std::vector<std::string>{}))
        plugin.add_longoutput(line);
    if (args.flag("dump")) {
        for (const auto& [dest, value] : args.values()) plugin.add_longoutput(dest + "=" + describe(value));
    }
    plugin.exit();
}
