#include "kespplugin/generic.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "kespplugin/detail/standard_streams.hpp"
#include "kespplugin/given.hpp"
#include "kespplugin/perfdata.hpp"
#include "kespplugin/range.hpp"
#include "kespplugin/report.hpp"
#include "kespplugin/state.hpp"
#include "kespplugin/text.hpp"

namespace kespplugin {

namespace {

// Writes all of `text` to `fd`, across partial writes and interruptions.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report to
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// How a report names an option: its first long flag, else its first short.
std::string option_name(const ArgumentParser::Option& option) {
    if (!option.long_flags.empty()) return "--" + option.long_flags.front();
    return "-" + option.short_flags.front();
}

// How a refusal names an option the user knows by its letter: -w, -c.
std::string short_option_name(const ArgumentParser::Option& option) {
    if (!option.short_flags.empty()) return "-" + option.short_flags.front();
    return option_name(option);
}

const ArgumentParser::Option* find_option(const ArgumentParser& parser, std::string_view dest) {
    for (const auto& option : parser.options())
        if (!option.dest.empty() && option.dest == dest) return &option;
    return nullptr;
}

}  // namespace

GenericPlugin::GenericPlugin(std::string shortname_, std::string version_, std::string usage,
                             std::string description)
    : shortname(std::move(shortname_)),
      version(std::move(version_)),
      parser_(std::move(usage), std::move(description)) {
    // The version option prints the version as it stands now, at
    // construction, also though the option set is installed later.
    parser_.set_version(version);
    track_uncaught();
}

ArgumentParser& GenericPlugin::parser() {
    install_defaults();
    return parser_;
}

void GenericPlugin::install_defaults() {
    if (defaults_installed_) return;
    defaults_installed_ = true;
    add_default_arguments();
}

void GenericPlugin::add_default_arguments() {
    auto& p = parser();
    p.add_argument({"-w", "--warning"}, {.help = "Warning threshold"});
    p.add_argument({"-c", "--critical"}, {.help = "Critical threshold"});
    p.add_argument({"-V", "--version"}, {.kind = ArgKind::version});
    p.add_argument({"-v", "--verbose"}, {.help = "Verbose output", .kind = ArgKind::flag});
}

void GenericPlugin::add_argument(const std::vector<std::string>& flags, ArgSpec settings) {
    parser().add_argument(flags, std::move(settings));
}

void GenericPlugin::parse_args(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    parse_args(arguments, program_name(argc > 0 && argv[0] ? argv[0] : ""));
}

void GenericPlugin::parse_args(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    parse_only(arguments, program_name(argc > 0 && argv[0] ? argv[0] : ""), argv);
    check_parsed_args();
}

void GenericPlugin::parse_args(const std::vector<std::string>& arguments, std::string_view prog) {
    parse_only(arguments, prog);
    check_parsed_args();
}

void GenericPlugin::parse_only(const std::vector<std::string>& arguments, std::string_view prog,
                               char** argv) {
    prog_ = prog;
    ParseOutcome outcome = parser().parse(arguments, prog);
    // Before anything is written, a usage error too: argv[i + 1] holds
    // arguments[i] byte for byte, as the parser read it up to its NUL.
    if (argv)
        for (const auto& span : outcome.secrets)
            std::fill_n(argv[span.argument + 1] + span.offset, span.length, 'x');
    switch (outcome.kind) {
        case ParseOutcome::Kind::args:
            args = std::move(outcome.args);
            break;
        case ParseOutcome::Kind::help:
        case ParseOutcome::Kind::version:
            write_all(STDOUT_FILENO, outcome.text);
            ::_exit(0);
        case ParseOutcome::Kind::error:
            write_all(STDERR_FILENO, outcome.text);
            ::_exit(2);
    }
    for (const auto& option : parser_.options()) {
        if (option.settings.kind != ArgKind::range) continue;
        const auto text = args->text(option.dest);
        if (is_given(text) && !valid_range(*text))
            exit_on_error(invalid_range_text(*text, option_name(option)));
    }
}

void GenericPlugin::add_threshold_arguments(const std::vector<std::string>& names) {
    const bool has_fallbacks = find_option(parser(), "warning") && find_option(parser(), "critical");
    for (const auto& name : names) {
        // A blank in the name is '-' in the flag: "listen queue" gives
        // --listen-queue-warning. Any other blank, '=' or control
        // character, and blanks at either end, cannot be in a flag.
        const bool bad = name.empty() || name.front() == ' ' || name.back() == ' ' ||
                         std::any_of(name.begin(), name.end(), [](char c) {
                             const auto u = static_cast<unsigned char>(c);
                             return (u < ' ' || u == 0x7f || c == '=');
                         });
        if (bad)
            throw std::logic_error("add_threshold_arguments: no option can be named for '" +
                                   shown_text(name) + "'");
        std::string flag = "--" + name;
        std::replace(flag.begin(), flag.end(), ' ', '-');
        for (const std::string_view level : {"Warning", "Critical"}) {
            std::string help(level);
            help.append(" threshold for ").append(name);
            if (has_fallbacks) help.append(level == "Warning" ? " (instead of -w)" : " (instead of -c)");
            add_argument({flag + (level == "Warning" ? "-warning" : "-critical")},
                         {.help = std::move(help), .kind = ArgKind::range});
        }
    }
}

void GenericPlugin::set_default(std::string_view dest, DefaultValue value) {
    if (args)
        throw std::logic_error("set_default(\"" + std::string(dest) + "\") after parse_args: set it before");
    parser().set_default(dest, std::move(value));
}

void GenericPlugin::exit_on_usage_error(std::string_view message) {
    mutex_.lock();  // never released: no report may follow, the process ends here
    write_all(STDERR_FILENO, parser().format_error(prog_.empty() ? shortname : prog_, message));
    ::_exit(2);
}

void GenericPlugin::set_output_text(std::string text) {
    std::lock_guard lock(mutex_);
    output = std::move(text);
}

void GenericPlugin::add_longoutput(std::string text) {
    std::lock_guard lock(mutex_);
    longoutput.push_back(std::move(text));
}

void GenericPlugin::add_longoutput_with_state(std::string_view text, int code) {
    std::string line(state_name(code));
    line.append(" - ").append(text);
    add_longoutput(std::move(line));
}

int GenericPlugin::append_threshold_numeric_state(int code) {
    std::lock_guard lock(mutex_);
    exitcodes.push_back(code);
    return code;
}

int GenericPlugin::append_threshold_string_state(std::string_view name) {
    int code = 0;
    if (!state_from_name(name, code)) throw std::invalid_argument("not a state name: " + std::string(name));
    return append_threshold_numeric_state(code);
}

void GenericPlugin::add_perfdata(std::string_view label, const Number& value, std::string_view uom,
                                 const std::optional<std::string>& warn,
                                 const std::optional<std::string>& crit, const std::optional<Number>& min,
                                 const std::optional<Number>& max) {
    std::string item = format_perfdata(label, value, uom, warn, crit, min, max);
    std::lock_guard lock(mutex_);
    perfdata.push_back(std::move(item));
}

std::pair<std::optional<std::string>, std::string> GenericPlugin::metric_range(
    const std::optional<std::string>& own, const std::string& label, std::string_view suffix,
    std::string_view fallback) const {
    if (is_given(own)) return {own, label};
    std::string dest = label;
    std::replace_if(
        dest.begin(), dest.end(), [](char c) { return c == '-' || c == ' '; }, '_');
    dest.append("_").append(suffix);
    if (auto text = option_text(dest, true); is_given(text))
        return {text, option_name(*find_option(parser_, dest))};
    const auto* option = find_option(parser_, fallback);
    return {option_text(fallback), option ? short_option_name(*option) : std::string(fallback)};
}

int GenericPlugin::add_metric(const Metric& metric) {
    const auto [warning, warning_from] = metric_range(metric.warning, metric.label, "warning", "warning");
    const auto [critical, critical_from] =
        metric_range(metric.critical, metric.label, "critical", "critical");
    if (is_given(warning) && !valid_range(*warning))
        exit_on_error(invalid_range_text(*warning, warning_from));
    if (is_given(critical) && !valid_range(*critical))
        exit_on_error(invalid_range_text(*critical, critical_from));
    const int state = check_value(metric.value, warning, critical);
    // Built first: a label or unit that is refused records nothing.
    std::string item =
        format_perfdata(metric.label, metric.value, metric.uom, warning, critical, metric.min, metric.max);
    const bool not_a_number = !metric.value.is_integer() && std::isnan(metric.value.as_double());
    // As the performance data writes it, but for what it writes "U":
    // an infinity as "inf" or "-inf", a NaN with the reason of its state.
    std::string value = not_a_number ? std::string("NaN (not a number: it cannot be judged)")
                                     : metric.value.to_string().append(metric.uom);
    std::string line(state_name(state));
    line.append(" - ").append(metric.text).append(value);
    MetricOutcome outcome{.label = metric.label,
                          .value = std::move(value),
                          .state = state,
                          .range = state == STATE_CRITICAL  ? critical.value_or("")
                                   : state == STATE_WARNING ? warning.value_or("")
                                                            : ""};
    std::lock_guard lock(mutex_);
    exitcodes.push_back(state);
    perfdata.push_back(std::move(item));
    longoutput.push_back(std::move(line));
    metric_outcomes_.push_back(std::move(outcome));
    return state;
}

int GenericPlugin::evaluate_exitcode() const {
    std::lock_guard lock(mutex_);
    return worst_state_locked();
}

int GenericPlugin::worst_state_locked() const {
    if (exitcodes.empty()) return STATE_OK;
    return *std::max_element(exitcodes.begin(), exitcodes.end());
}

void GenericPlugin::flush_standard_streams() { detail::flush_standard_streams(); }

void GenericPlugin::exit() {
    // Before the report, in the order the check wrote; outside the lock,
    // so that the alarm still ends a flush that blocks on a full pipe.
    flush_standard_streams();
    mutex_.lock();  // never released: the process ends inside finish_locked
    finish_locked();
}

int GenericPlugin::finish() {
    flush_standard_streams();
    // Cancelled before the report: an alarm that comes after it finds no
    // target, so the report written here is the only one.
    clear_timeout();
    std::lock_guard lock(mutex_);
    return write_report_locked();
}

void GenericPlugin::finish_locked() { ::_exit(write_report_locked()); }

int GenericPlugin::write_report_locked() {
    if (reported_state_) return *reported_state_;
    const int state = worst_state_locked();
    sort_longoutput(longoutput);
    // The summary of the metrics stands in only for a summary never set.
    const std::optional<std::string> made =
        output || metric_outcomes_.empty() ? std::nullopt : std::optional(metric_summary(metric_outcomes_));
    const auto& summary = made ? made : output;
    write_all(STDOUT_FILENO, render_report(state, summary, longoutput, perfdata));
    reported_state_ = state;
    return state;
}

void GenericPlugin::exit_on_error(std::string exit_text) {
    set_output_text(std::move(exit_text));
    append_threshold_numeric_state(STATE_UNKNOWN);
    exit();
}

int GenericPlugin::check_value(const Number& perfvalue, const std::optional<std::string>& warn,
                               const std::optional<std::string>& crit) const {
    if (!perfvalue.is_integer() && std::isnan(perfvalue.as_double())) return STATE_UNKNOWN;
    int result = STATE_OK;
    if (warn && range_text_alerts(*warn, perfvalue)) result = STATE_WARNING;
    if (crit && range_text_alerts(*crit, perfvalue)) result = STATE_CRITICAL;
    return result;
}

std::optional<std::string> GenericPlugin::option_text(std::string_view dest, bool range_only) const {
    // Looked up only where the option set has it: an option set of a
    // subclass may have no -w or -c, or other kinds under those names.
    if (!args) return std::nullopt;
    const auto* option = find_option(parser_, dest);
    if (!option) return std::nullopt;
    const ArgKind kind = option->settings.kind;
    if (kind == ArgKind::range || (!range_only && kind == ArgKind::value)) return args->text(dest);
    return std::nullopt;
}

int GenericPlugin::append_threshold(const Number& value, const std::optional<std::string>& warn,
                                    const std::optional<std::string>& crit) {
    const int state =
        check_value(value, given_or(warn, option_text("warning")), given_or(crit, option_text("critical")));
    return append_threshold_numeric_state(state);
}

}  // namespace kespplugin
