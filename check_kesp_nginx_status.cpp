// check_kesp_nginx_status: reads the counters of an NGINX stub status page
// and judges each against its own range (--warnx, --critx) or -w and -c.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kespplugin/http.hpp"
#include "nginx_status_page.hpp"

namespace {

using RangeMap = std::map<std::string, std::string, std::less<>>;

// "key=range" values split at the first "=", untrimmed; a later key
// replaces an earlier one, a value without "=" is skipped.
RangeMap range_map(const std::optional<std::vector<std::string>>& values) {
    RangeMap map;
    if (!values) return map;
    for (const auto& value : *values) {
        const auto at = value.find('=');
        if (at != std::string::npos) map.insert_or_assign(value.substr(0, at), value.substr(at + 1));
    }
    return map;
}

std::optional<std::string> lookup(const RangeMap& map, std::string_view key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace

int main(int argc, char** argv) {
    using kespplugin::ArgKind;

    kespplugin::http::HttpPlugin plugin("check_kesp_nginx_status", "0.1");
    plugin.add_argument({"-m", "--mode"},
                        {.help = "Available modes are: 'workers, scoreboard, requests, bytes'",
                         .default_value = "scoreboard"});
    plugin.add_argument({"--warnx"}, {.help = "Warning levels for perfdata example: warnx thread_usage=80",
                                      .kind = ArgKind::repeatable});
    plugin.add_argument({"--critx"}, {.help = "Critical levels for perfdata example: critx thread_usage=90",
                                      .kind = ArgKind::repeatable});
    plugin.parse_args(argc, argv);

    const RangeMap warn_dict = range_map(plugin.args->list("warnx"));
    const RangeMap crit_dict = range_map(plugin.args->list("critx"));

    // The status code is not examined: an error status with the normal
    // page still parses.
    const auto body = plugin.http_call().second;
    const auto status = parse_nginx_status_page(body);
    if (!status) {
        plugin.set_output_text("Unable to parse data, please plugin parameters.");
        plugin.append_threshold_numeric_state(kespplugin::STATE_UNKNOWN);
        plugin.exit();
    }

    plugin.set_output_text("NGINX statistics. Have a look into longoutput for further details.");
    for (const auto& counter : nginx_counters) {
        const std::int64_t value = (*status).*counter.value;
        const auto warn = lookup(warn_dict, counter.key);
        const auto crit = lookup(crit_dict, counter.key);
        const int state = plugin.append_threshold(value, warn, crit);
        plugin.add_perfdata(counter.key, value, "", warn, crit);
        plugin.add_longoutput_with_state(std::string(counter.text) + std::to_string(value), state);
    }
    plugin.exit();
}
