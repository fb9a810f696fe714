// GenericPlugin: the base of every check.
//
// A check constructs one plugin, adds its options, calls parse_args once,
// records states, long output and performance data (add_metric does all
// three for one measured value), and ends with exit(), which writes the
// report to standard output and ends the process with the worst recorded
// state as its exit status, or with `return plugin.finish();` in main,
// which writes the same report and lets destructors run.
//
// No run ends without a report once a plugin exists: an exception that
// leaves the check (its own, or the framework's std::logic_error for a
// programming error such as an option defined twice) and would end the
// process with std::terminate ends it with the report instead, state
// UNKNOWN, the exception's message as summary ("unknown error" for one
// that is no std::exception) and what was collected so far, exit status 3
// and nothing on standard error. The plugin installs a std::terminate
// handler for that while it exists; the newest live plugin reports.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kespplugin/metric.hpp"
#include "kespplugin/number.hpp"
#include "kespplugin/options.hpp"
#include "kespplugin/report.hpp"
#include "kespplugin/state.hpp"

namespace kespplugin {

// Default option sets and C++ construction: a base constructor cannot reach
// an override, so the constructor only builds the parser and the set of the
// most derived class (add_default_arguments) is installed on first use of
// the parser: parser(), add_argument() or parse_args(). By then the object
// is fully constructed and the virtual call reaches the override, so no
// subclass has to remember a second construction step.
//
// Recording operations, exit(), finish(), the run-time alarm and the
// report of an uncaught exception share one lock, so a report sees a
// consistent collection and only the first of them writes one. Fields are
// public for reading; record through the operations.
class GenericPlugin {
public:
    static constexpr int STATE_OK = kespplugin::STATE_OK;
    static constexpr int STATE_WARNING = kespplugin::STATE_WARNING;
    static constexpr int STATE_CRITICAL = kespplugin::STATE_CRITICAL;
    static constexpr int STATE_UNKNOWN = kespplugin::STATE_UNKNOWN;

    static constexpr std::array<std::pair<std::string_view, int>, 4> state_string_to_numeric{
        {{"OK", STATE_OK},
         {"WARNING", STATE_WARNING},
         {"CRITICAL", STATE_CRITICAL},
         {"UNKNOWN", STATE_UNKNOWN}}};
    static constexpr std::array<std::pair<int, std::string_view>, 4> state_numeric_to_string{
        {{STATE_OK, "OK"},
         {STATE_WARNING, "WARNING"},
         {STATE_CRITICAL, "CRITICAL"},
         {STATE_UNKNOWN, "UNKNOWN"}}};

    explicit GenericPlugin(std::string shortname = "PluginSkeleton", std::string version = "0.1",
                           std::string usage = {}, std::string description = {});
    // Disarms the alarm if this plugin armed it (alarm.cpp) and stops
    // reporting uncaught exceptions (uncaught.cpp).
    virtual ~GenericPlugin();
    GenericPlugin(const GenericPlugin&) = delete;
    GenericPlugin& operator=(const GenericPlugin&) = delete;

    std::string shortname;
    std::string version;
    std::vector<std::string> perfdata;
    std::vector<int> exitcodes;
    std::vector<std::string> longoutput;
    std::optional<std::string> output;
    bool _timeout_set = false;
    std::string _timeout_msg = "Plugin timeout exceeded";
    std::optional<Args> args;

    // --- command line ---
    ArgumentParser& parser();
    // Installs this class's default options: -w, -c, -V, -v.
    virtual void add_default_arguments();
    void add_argument(const std::vector<std::string>& flags, ArgSpec settings);
    // Declares --NAME-warning and --NAME-critical (ArgKind::range) for each
    // NAME, in this order, with the destinations NAME_warning and
    // NAME_critical. A blank in NAME is '-' in the flags ("listen queue":
    // --listen-queue-warning), and '-' and blanks are '_' in the
    // destinations (listen_queue_warning). add_metric judges a metric by
    // them when its label is NAME and it carries no range of its own,
    // before it falls back to -w and -c. Throws std::logic_error for an
    // empty NAME, one with a blank at either end, '=' or a control
    // character, and for a flag already defined.
    void add_threshold_arguments(const std::vector<std::string>& names);
    // Replaces the default of an option the check inherits, before
    // parse_args, e.g. set_default("path", "/status") or
    // set_default("timeout", 10); the help shows it (see
    // ArgumentParser::set_default). Throws std::logic_error for a
    // destination no option has, a default of the wrong kind, and after
    // parse_args.
    void set_default(std::string_view dest, DefaultValue value);
    // Parses argv[1..argc). Help, version and errors end the process. A
    // range option (ArgKind::range) given a text that is not valid_range
    // ends the run with the report "UNKNOWN - Invalid range 'TEXT' in
    // --OPTION", exit status 3, nothing on standard error (controls in TEXT
    // written as \xHH); empty text is no range and passes.
    void parse_args(int argc, const char* const* argv);
    // The same for main's own argv, which it then scrubs: the secret part
    // of each value of an option marked ArgSpec::secret is overwritten
    // with 'x' in place, so that ps and /proc/PID/cmdline show it no more
    // (its length stays visible). Until this call they show it, as they
    // show everything else. args keeps the values as given.
    void parse_args(int argc, char** argv);
    // The same with explicit arguments (without the program name).
    void parse_args(const std::vector<std::string>& arguments, std::string_view prog);

    // --- result collection ---
    void set_output_text(std::string text);
    void add_longoutput(std::string text);
    void add_longoutput_with_state(std::string_view text, int code);
    int append_threshold_numeric_state(int code);
    // Throws std::invalid_argument for a name other than the four states.
    int append_threshold_string_state(std::string_view name);
    void add_perfdata(std::string_view label, const Number& value, std::string_view uom = "",
                      const std::optional<std::string>& warn = std::nullopt,
                      const std::optional<std::string>& crit = std::nullopt,
                      const std::optional<Number>& min = std::nullopt,
                      const std::optional<Number>& max = std::nullopt);
    // Judges `metric.value` and records the state; adds one performance
    // data item with the ranges it was judged by and min and max, and one
    // long-output line with that state: `text`, the value as the
    // performance data shows it, then `uom`. Returns the state.
    //
    // A NaN (a share of nothing, 0 / 0) cannot be judged: its state is
    // UNKNOWN, whatever the ranges, and its line and summary say so:
    // "NAME: NaN (not a number: it cannot be judged)"; its performance data
    // value is "U". An infinity is judged as beyond every finite bound (an
    // upper bound alerts, a lower one does not; -inf the other way round),
    // shown as "inf" or "-inf" with its unit, and written "U" in the
    // performance data too, which has no other value for it.
    //
    // Each range is the metric's own when given (not absent or empty),
    // else the option --LABEL-warning / --LABEL-critical when the option
    // set has it as a range option (add_threshold_arguments), else -w /
    // -c. A range it would judge by that is not valid_range ends the run,
    // recording nothing of the metric, as exit_on_error("Invalid range
    // 'TEXT' in WHERE") does, WHERE being -w, -c, the option's --NAME, or
    // the label for the metric's own range. Throws std::invalid_argument,
    // recording nothing, for a label or unit that format_perfdata refuses.
    //
    // When the check sets no summary (set_output_text is never called),
    // the report's summary is made of the metrics added here, as
    // metric_summary (report.hpp) writes it: those in the worst state
    // among them with the range they broke, "requests is 25 (outside range
    // 0:20)", joined by ", "; when all are OK their values, "busy is 3,
    // idle is 12". A summary the check sets always wins.
    int add_metric(const Metric& metric);
    // The worst (largest) state recorded so far, OK when none: the exit
    // status the report would end the run with now.
    int evaluate_exitcode() const;
    // Flushes the standard streams, std::cout, std::cerr and std::clog
    // (also when they are not synchronised with stdio) and then every C
    // stream (std::fflush(nullptr)), then writes the report and ends the
    // process with the worst state as exit status. It runs no destructors:
    // a std::ofstream is flushed by the check, or ended with finish()
    // instead.
    [[noreturn]] void exit();
    [[noreturn]] void exit_on_error(std::string exit_text);
    // Flushes and writes the report exactly as exit() would, cancels the
    // run-time alarm and returns the exit status instead of ending the
    // process: `return plugin.finish();` in main lets destructors run (and
    // so close files the check wrote). The report is written once: after
    // it, finish() and exit() write nothing more and give the same status,
    // and an uncaught exception ends the process with that status.
    int finish();

    // --- thresholds ---
    // UNKNOWN for a NaN, which no range can judge.
    int check_value(const Number& perfvalue, const std::optional<std::string>& warn,
                    const std::optional<std::string>& crit) const;
    // Missing (absent or empty) ranges fall back to -w and -c.
    int append_threshold(const Number& value, const std::optional<std::string>& warn = std::nullopt,
                         const std::optional<std::string>& crit = std::nullopt);
    // OK when `pattern` matches `text`, else CRITICAL. Without `regex` the
    // pattern must match from the start to the end of the text. A pattern
    // that does not compile, or a match that exceeds the engine's limits,
    // gives UNKNOWN.
    int check_text(std::string_view text, std::string_view pattern, bool regex = false) const;
    int append_string_check(std::string_view text, std::string_view pattern, bool regex = false);

    // --- run-time limit ---
    // Ends the run after `seconds` with state UNKNOWN and `message` as the
    // summary, whatever the check is doing (waiting on the network
    // included), with what was collected so far. 0 cancels a pending limit.
    void set_timeout(unsigned seconds, std::string message = "Plugin timeout exceeded");
    void clear_timeout();
    // Ends the run as exit_on_error(_timeout_msg) would. Runs on the alarm
    // watcher thread, never inside an asynchronous signal handler.
    [[noreturn]] void _timeout_handler(int signum, void* context);

protected:
    // Called by parse_args once `args` holds the parsed command line (and
    // argv is scrubbed): a class checks here the settings of its option
    // set that parse one by one but make no sense together, with
    // exit_on_usage_error. GenericPlugin's does nothing.
    virtual void check_parsed_args() {}

    // Ends the run as the parser ends it for a command line it refuses:
    // the usage line and "PROG: error: MESSAGE" on standard error, exit
    // status 2, no report. For settings that parse one by one but make no
    // sense together, found after parse_args (e.g. "argument --x: needs
    // --y").
    [[noreturn]] void exit_on_usage_error(std::string_view message);

    // Writes the report and ends the process; the caller holds `mutex_`.
    [[noreturn]] void finish_locked();
    // Recursive: the report of an exception thrown while the throwing
    // thread held it (an allocation failing in a recording operation) must
    // not wait for itself.
    mutable std::recursive_mutex mutex_;

private:
    // What exit(), finish() and the report of an uncaught exception flush
    // before the report, in this order: the C++ standard streams (their
    // own buffers when unsynchronised), then every C stream.
    static void flush_standard_streams();
    void install_defaults();
    // Parses as parse_args does, up to storing `args` and refusing bad
    // ranges (but not check_parsed_args). With `argv` (the process's, of
    // which `arguments` are a copy) the secret values in it are
    // overwritten first, also before a usage error is written.
    void parse_only(const std::vector<std::string>& arguments, std::string_view prog, char** argv = nullptr);
    // The text of option `dest` when the option set has it as a text
    // option: of kind value or range, or with `range_only` of kind range.
    std::optional<std::string> option_text(std::string_view dest, bool range_only = false) const;
    // The range add_metric judges by (own, --LABEL-SUFFIX, else the option
    // `fallback`), and where it came from as a refusal names it.
    std::pair<std::optional<std::string>, std::string> metric_range(const std::optional<std::string>& own,
                                                                    const std::string& label,
                                                                    std::string_view suffix,
                                                                    std::string_view fallback) const;
    // Writes the report unless one was written; returns its exit status.
    // The caller holds `mutex_`.
    int write_report_locked();
    // evaluate_exitcode(); the caller holds `mutex_`.
    int worst_state_locked() const;
    // The std::terminate path (uncaught.cpp).
    void track_uncaught();
    void untrack_uncaught();
    static void on_terminate();
    [[noreturn]] void report_uncaught(std::string message);

    ArgumentParser parser_;
    std::vector<MetricOutcome> metric_outcomes_;  // of add_metric, for the summary
    std::string prog_;                            // the name parse_args shows in usage and errors
    bool defaults_installed_ = false;
    std::optional<int> reported_state_;    // set once the report is written
    GenericPlugin* older_live_ = nullptr;  // next in the list of live plugins
};

}  // namespace kespplugin
