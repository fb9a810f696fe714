// A small check on HttpPlugin for end-to-end tests: it makes one request
// with http_call and reports what came back.
//   summary: "status CODE, N bytes"; then the body, one long-output line per
//   line (when not empty and not --no-body), then "header NAME: VALUE" for each
//   --show-header NAME that the response carried, and with --show-timings
//   "seconds CONNECT FIRST_BYTE TOTAL" (the response's timings).
// Overrides for http_call: --call-hostname, --call-port, --call-ssl,
// --call-path, --call-method (an empty value lets --method take effect),
// --call-param key=value (repeatable: the caller's parameter map).
// --then-ssl-port PORT: after the request, the same one over HTTPS to PORT
// in the same process, reported as "then status CODE, N bytes";
// --then-ca-file FILE verifies that one against FILE.
#include <string>
#include <vector>

#include "kespplugin/http.hpp"

namespace {

// The body as long output, one line per line of it (without its CR), as
// a report line cannot carry a line break.
void add_body(kespplugin::GenericPlugin& plugin, const std::string& body) {
    for (std::size_t start = 0; start <= body.size();) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        plugin.add_longoutput(std::move(line));
        start = end + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using kespplugin::ArgKind;
    using namespace kespplugin::http;
    HttpPlugin plugin("http_probe", "0.1");
    plugin.add_argument({"--call-hostname"}, {.help = "Host name override"});
    plugin.add_argument({"--call-port"}, {.help = "Port override", .kind = ArgKind::integer});
    plugin.add_argument({"--call-ssl"}, {.help = "TLS override", .kind = ArgKind::flag});
    plugin.add_argument({"--call-path"}, {.help = "Path override"});
    plugin.add_argument({"--call-method"}, {.help = "Method override"});
    plugin.add_argument({"--call-param"}, {.help = "Caller's query parameter", .kind = ArgKind::repeatable});
    plugin.add_argument({"--show-header"}, {.help = "Response header to show", .kind = ArgKind::repeatable});
    plugin.add_argument({"--show-timings"}, {.help = "Show the request's timings", .kind = ArgKind::flag});
    plugin.add_argument({"--no-body"}, {.help = "Do not show the body", .kind = ArgKind::flag});
    plugin.add_argument({"--then-ssl-port"},
                        {.help = "Then the same request over HTTPS to this port", .kind = ArgKind::integer});
    plugin.add_argument({"--then-ca-file"}, {.help = "CA file of the request over HTTPS"});
    plugin.parse_args(argc, argv);
    const auto& args = *plugin.args;

    CallOverrides overrides{.hostname = args.text("call_hostname"),
                            .port = args.integer("call_port"),
                            .ssl = args.flag("call_ssl"),
                            .path = args.text("call_path")};
    if (auto method = args.text("call_method")) overrides.method = method;
    if (auto params = args.list("call_param")) {
        overrides.params.emplace();
        for (const auto& p : *params) {
            const auto at = p.find('=');
            overrides.params->emplace_back(p.substr(0, at), at == std::string::npos ? "" : p.substr(at + 1));
        }
    }

    const std::vector<std::string> shown = args.list("show_header").value_or(std::vector<std::string>{});
    if (shown.empty() && !args.flag("show_timings")) {
        auto [status, body] = plugin.http_call(overrides);
        plugin.set_output_text("status " + std::to_string(status) + ", " + std::to_string(body.size()) +
                               " bytes");
        if (!body.empty() && !args.flag("no_body")) add_body(plugin, body);
        if (auto port = args.integer("then_ssl_port")) {
            CallOverrides then = overrides;
            then.ssl = true;
            then.port = port;
            then.ca_file = args.text("then_ca_file");
            auto [then_status, then_body] = plugin.http_call(then);
            plugin.add_longoutput("then status " + std::to_string(then_status) + ", " +
                                  std::to_string(then_body.size()) + " bytes");
        }
    } else {
        // Headers need the full response.
        HttpResponse response = plugin.http_call_response(overrides);
        plugin.set_output_text("status " + std::to_string(response.status) + ", " +
                               std::to_string(response.body.size()) + " bytes");
        if (!response.body.empty() && !args.flag("no_body")) add_body(plugin, response.body);
        for (const auto& name : shown) {
            auto it = response.headers.find(name);
            if (it != response.headers.end()) plugin.add_longoutput("header " + name + ": " + it->second);
        }
        if (args.flag("show_timings"))
            plugin.add_longoutput("seconds " + std::to_string(response.connect_seconds) + " " +
                                  std::to_string(response.first_byte_seconds) + " " +
                                  std::to_string(response.seconds));
    }
    plugin.exit();
}
