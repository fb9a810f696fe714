// check_fpm_pool: the plain-text status page of a PHP-FPM pool
// (pm.status_path), as a check author would write it on the framework:
// each field judged by its own --FIELD-warning/--FIELD-critical (else -w
// and -c), and the active processes as a share of all, in per cent.
#include <algorithm>
#include <string>
#include <vector>

#include "kespplugin/http.hpp"

int main(int argc, char** argv) {
    kespplugin::http::HttpPlugin plugin("check_fpm_pool", "1.0");
    const std::vector<std::string> fields = {"accepted conn",        "listen queue",     "max listen queue",
                                             "idle processes",       "active processes", "total processes",
                                             "max children reached", "active percent"};
    const auto name = [](std::string f, char blank) {
        return std::replace(f.begin(), f.end(), ' ', blank), f;
    };
    for (const auto& f : fields)
        for (const std::string level : {"warning", "critical"})
            plugin.add_argument({"--" + name(f, '-') + "-" + level}, {.help = "Range for the " + f});
    plugin.parse_args(argc, argv);

    const std::string page = "\n" + plugin.http_call().second;
    const auto field = [&](const std::string& f) {  // "f:", blanks, the value, at the start of a line
        const auto at = page.find("\n" + f + ":");
        if (at == std::string::npos)
            plugin.exit_on_error("No '" + f + "' on the page: no PHP-FPM pool status?");
        const auto start = page.find_first_not_of(' ', at + f.size() + 2);
        return page.substr(start, page.find('\n', start) - start);
    };
    plugin.set_output_text("PHP-FPM pool " + field("pool"));
    std::vector<kespplugin::Number> values;
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) values.emplace_back(std::stoll(field(fields[i])));
    // The share first, then per cent: 100 times a count cannot overflow.
    // A pool without processes gives 0 / 0, a NaN, which the framework
    // reports UNKNOWN: the status page comes from one of the pool's own
    // processes, so a page that counts none cannot be right.
    values.emplace_back(static_cast<double>(values[4].as_integer()) /
                        static_cast<double>(values[5].as_integer()) * 100);

    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool percent = i + 1 == fields.size();
        const auto level = [&](const char* l) { return plugin.args->text(name(fields[i], '_') + "_" + l); };
        plugin.add_metric({.label = fields[i],
                           .value = values[i],
                           .uom = percent ? "%" : "",
                           .warning = level("warning"),
                           .critical = level("critical"),
                           .min = 0,
                           .max = percent ? std::optional(kespplugin::Number(100)) : std::nullopt,
                           .text = fields[i] + ": "});
    }
    return plugin.finish();
}
