// check_example_file: a check on GenericPlugin. It reports the age and the
// size of one file: the age is judged against -w and -c (seconds), the
// size against its own --size-warning and --size-critical (bytes).
//
//   check_example_file -f /var/log/syslog -w 3600 -c 86400 --size-critical 1000000000
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "kespplugin/kespplugin.hpp"

int main(int argc, char** argv) {
    kespplugin::GenericPlugin plugin("check_example_file", "1.0", {},
                                     "Reports the age and the size of a file.");
    plugin.add_argument({"-f", "--file"}, {.help = "The file to look at"});
    // Looked up by destination: the long name with "-" as "_".
    plugin.add_argument({"--size-warning"}, {.help = "Warning range for the size in bytes"});
    plugin.add_argument({"--size-critical"}, {.help = "Critical range for the size in bytes"});
    plugin.parse_args(argc, argv);  // -h, -V and errors end the process here

    const auto file = plugin.args->text("file");
    if (!file) plugin.exit_on_error("No file given: use -f PATH");

    // Every expected failure is one UNKNOWN line, never a crash.
    struct stat info {};
    if (::stat(file->c_str(), &info) != 0)
        plugin.exit_on_error("Cannot read " + *file + ": " + std::strerror(errno));

    const std::int64_t size = info.st_size;
    const std::int64_t age = std::max<std::int64_t>(0, std::time(nullptr) - info.st_mtime);
    plugin.set_output_text("File " + *file + ": " + std::to_string(size) + " bytes, modified " +
                           std::to_string(age) + " s ago");

    // add_metric judges the value (without ranges of its own, against -w
    // and -c), records the state and adds performance data and a line.
    plugin.add_metric({.label = "age", .value = age, .uom = "s", .min = 0, .text = "Age: "});

    // The size has ranges of its own and must not fall back to the age's
    // -w and -c, as add_metric would: check_value judges against exactly
    // the ranges given.
    const auto size_warning = plugin.args->text("size_warning");
    const auto size_critical = plugin.args->text("size_critical");
    const int size_state =
        plugin.append_threshold_numeric_state(plugin.check_value(size, size_warning, size_critical));
    plugin.add_perfdata("size", size, "B", size_warning, size_critical, 0);
    plugin.add_longoutput_with_state("Size: " + std::to_string(size) + "B", size_state);
    return plugin.finish();  // writes the report; the exit status is the worst state
}
