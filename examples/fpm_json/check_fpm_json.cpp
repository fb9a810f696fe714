// check_fpm_json: the JSON status page of a PHP-FPM pool (pm.status_path
// with ?json). Each counter is judged by its own --NAME-warning and
// --NAME-critical, else by -w and -c, and so is the share of active
// processes in per cent. A missing counter or a page that is no JSON ends
// the run with UNKNOWN naming it.
#include <optional>
#include <string>
#include <vector>

#include "kespplugin/http.hpp"
#include "kespplugin/json.hpp"

int main(int argc, char** argv) {
    kespplugin::http::HttpPlugin plugin("check_fpm_json", "1.0");
    const std::vector<std::string> fields = {"accepted conn",        "listen queue",     "max listen queue",
                                             "idle processes",       "active processes", "total processes",
                                             "max children reached", "active percent"};
    plugin.add_threshold_arguments(fields);  // --accepted-conn-warning, ...
    plugin.set_default("path", "/status?json");
    plugin.parse_args(argc, argv);

    const auto page = kespplugin::Json::parse(plugin.http_call().second);
    std::vector<kespplugin::Number> values;  // all read first: a page that lacks one reports nothing else
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) values.push_back(page.number(fields[i]));
    // The share first, then per cent: 100 times a count of 1e308 would be
    // infinite. No process at all gives 0 / 0, a NaN, reported UNKNOWN.
    values.emplace_back(values[4].to_double() / values[5].to_double() * 100);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool percent = i + 1 == fields.size();
        plugin.add_metric({.label = fields[i],
                           .value = values[i],
                           .uom = percent ? "%" : "",
                           .min = 0,
                           .max = percent ? std::optional<kespplugin::Number>(100) : std::nullopt,
                           .text = fields[i] + ": "});
    }
    return plugin.finish();
}
