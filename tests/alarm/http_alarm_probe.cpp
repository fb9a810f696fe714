// A check on HttpPlugin for the alarm tests: arms the alarm for --alarm
// seconds with the message "alarm during request", makes one request with
// http_call and reports its status code.
#include <string>

#include "kespplugin/http.hpp"

int main(int argc, char** argv) {
    kespplugin::http::HttpPlugin plugin("http_alarm_probe", "0.1");
    plugin.add_argument({"--alarm"}, {.help = "Alarm in seconds", .kind = kespplugin::ArgKind::integer});
    plugin.parse_args(argc, argv);
    plugin.set_timeout(static_cast<unsigned>(plugin.args->integer("alarm").value_or(0)),
                       "alarm during request");
    auto [status, body] = plugin.http_call();
    plugin.set_output_text("status " + std::to_string(status));
    plugin.exit();
}
