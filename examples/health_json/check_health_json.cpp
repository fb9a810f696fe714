// check_health_json: a JSON health endpoint such as
// {"status":"up","checks":{"db":"up","cache":"down"}}. The status and each
// component that is not "up" (blanks around it aside) are CRITICAL and
// named in the status line;
// the response time is judged by -w and -c and shown as time=...s.
#include <string>
#include <utility>
#include <vector>

#include "kespplugin/http.hpp"
#include "kespplugin/json.hpp"
#include "kespplugin/text.hpp"

int main(int argc, char** argv) {
    kespplugin::http::HttpPlugin plugin("check_health_json", "1.0");
    plugin.set_default("path", "/health");
    plugin.parse_args(argc, argv);

    const auto response = plugin.http_call_response();
    const auto page = kespplugin::Json::parse(response.body);
    // All read and the time judged first: a page that lacks a part, or -w
    // or -c that is no range, reports nothing else.
    std::vector<std::pair<std::string, std::string>> parts = {{"status", page.text("status")}};
    for (const auto& [name, state] : page["checks"].members()) parts.emplace_back(name, state.text());
    plugin.add_metric(
        {.label = "time", .value = response.seconds, .uom = "s", .min = 0, .text = "Response time: "});
    std::string down;
    for (const auto& [name, state] : parts) {
        const auto line = std::string(name).append(" is ").append(state);
        const int code =
            kespplugin::trim_white_space(state) == "up" ? plugin.STATE_OK : plugin.STATE_CRITICAL;
        plugin.add_longoutput_with_state(line, plugin.append_threshold_numeric_state(code));
        if (code != plugin.STATE_OK) down += (down.empty() ? "" : ", ") + line;
    }
    if (!down.empty()) plugin.set_output_text(down);
    return plugin.finish();
}
