// check_example_http: a check on HttpPlugin. It fetches one page with the
// HTTP options every HttpPlugin check has (-H, -p, --ssl, --path, ...),
// expects a status code and a text in the body, and judges the body size
// against -w and -c (bytes). The password may come from an environment
// variable or a file instead of the command line, and -4 or -6 keeps the
// connection on IPv4 or IPv6.
//
//   check_example_http -H www.example.com --path /health --expect '"status": *"up"' -c 1:
#include <cstdint>
#include <string>

#include "kespplugin/http.hpp"

int main(int argc, char** argv) {
    using kespplugin::ArgKind;

    kespplugin::http::HttpPlugin plugin("check_example_http", "1.0", {},
                                        "Fetches a page and checks its status code, body and size.");
    plugin.add_argument({"--expect"}, {.help = "Regular expression the body must contain"});
    plugin.add_argument(
        {"--status"},
        {.help = "Expected HTTP status code (Default: 200)", .kind = ArgKind::integer, .default_value = 200});
    plugin.add_ip_version_arguments();       // -4, -6: the request's addresses of one family only
    plugin.add_password_source_arguments();  // --password-env NAME, --password-file FILE
    plugin.parse_args(argc, argv);           // and --password is no longer shown by ps

    // A request that fails ends the run here with UNKNOWN.
    const auto [code, body] = plugin.http_call();
    const std::int64_t expected = *plugin.args->integer("status");
    const auto size = static_cast<std::int64_t>(body.size());
    plugin.set_output_text("HTTP " + std::to_string(code) + ", " + std::to_string(size) + " bytes");

    const int code_state = code == expected ? kespplugin::STATE_OK : kespplugin::STATE_CRITICAL;
    plugin.append_threshold_numeric_state(code_state);
    plugin.add_longoutput_with_state(
        "HTTP status " + std::to_string(code) + ", expected " + std::to_string(expected), code_state);

    if (const auto expect = plugin.args->text("expect")) {
        // OK when the expression is found, CRITICAL when not, UNKNOWN when
        // it does not compile.
        const int state = plugin.append_string_check(body, *expect, true);
        const char* verdict = state == kespplugin::STATE_OK         ? "Body contains /"
                              : state == kespplugin::STATE_CRITICAL ? "Body does not contain /"
                                                                    : "Cannot search for /";
        plugin.add_longoutput_with_state(verdict + *expect + "/", state);
    }

    // Judged against -w and -c; the performance data shows the ranges.
    plugin.add_metric({.label = "size", .value = size, .uom = "B", .min = 0, .text = "Body size: "});
    return plugin.finish();
}
