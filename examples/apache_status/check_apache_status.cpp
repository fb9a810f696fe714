// check_apache_status: Apache's machine-readable status page
// (mod_status, /server-status?auto), Key: value lines, usually over HTTPS
// with the server's own CA (--ssl --ca-file). Busy and idle workers,
// requests per second and the busy share in per cent, each judged by its
// own --NAME-warning/--NAME-critical, else by -w and -c; too few idle
// workers are told by a lower bound (--idle-warning 5:).
#include "kespplugin/http.hpp"
#include "kespplugin/key_value_page.hpp"

int main(int argc, char** argv) {
    kespplugin::http::HttpPlugin plugin("check_apache_status", "1.0");
    plugin.add_threshold_arguments({"busy", "idle", "rate", "busy-share"});
    plugin.set_default("path", "/server-status?auto");
    plugin.parse_args(argc, argv);

    const auto page = kespplugin::KeyValuePage::parse(plugin.http_call().second);
    const auto busy = page.number("BusyWorkers"), idle = page.number("IdleWorkers"),
               rate = page.number("ReqPerSec");
    plugin.add_metric({.label = "busy", .value = busy, .min = 0, .text = "Busy workers: "});
    plugin.add_metric({.label = "idle", .value = idle, .min = 0, .text = "Idle workers: "});
    plugin.add_metric({.label = "rate", .value = rate, .min = 0, .text = "Requests per second: "});
    // Halves, so that neither the sum nor 100 times a count overflows to
    // infinity (BusyWorkers: 1e308); no workers at all give 0 / 0, a NaN,
    // which the framework reports UNKNOWN.
    plugin.add_metric({.label = "busy-share",
                       .value = busy.to_double() / 2 / (busy.to_double() / 2 + idle.to_double() / 2) * 100,
                       .uom = "%",
                       .min = 0,
                       .max = 100,
                       .text = "Busy share: "});
    return plugin.finish();
}
