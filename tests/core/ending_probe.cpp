// A small check for the tests of how a run ends. It runs the steps given
// as arguments, in order, then returns plugin.finish() from main.
//   summary=TEXT   set_output_text(TEXT)
//   metric=N       add_metric of "answer" = N, with min 0 and text "Answer: "
//   unsync         std::ios::sync_with_stdio(false): std::cout and std::clog
//                  buffer on their own (the first step, before any output)
//   cout=TEXT      writes TEXT to std::cout (no line feed, no flush)
//   clog=TEXT      writes TEXT to std::clog (no flush)
//   printf=TEXT    writes TEXT with std::printf
//   file=PATH      writes a line to a std::ofstream that main closes on return
//   cfile=PATH     writes a line to a C stream that is never closed
//   throw=KIND     throws: runtime (std::runtime_error "disk on fire"),
//                  lines (a message with line breaks), other (an int),
//                  thread (std::runtime_error on a second thread),
//                  noexcept (through a noexcept function)
//   option=FLAG    adds option FLAG again: -w is already defined
//   timeout=N      set_timeout(N)
//   sleep=S        pauses S seconds (a decimal number)
//   finish         plugin.finish(), and on to the next step
//   exit           plugin.exit()
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kespplugin/kespplugin.hpp"

namespace {

[[noreturn]] void throw_kind(std::string_view kind) {
    if (kind == "lines") throw std::runtime_error("first\nsecond\r\nthird");
    if (kind == "other") throw 42;
    throw std::runtime_error("disk on fire");
}

// NOLINTNEXTLINE(bugprone-exception-escape): the escape is what is tested
void rethrow_through_noexcept() noexcept { throw_kind("runtime"); }

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): exceptions leaving main are what is tested
int main(int argc, char** argv) {
    std::vector<std::unique_ptr<std::ofstream>> files;  // closed when main returns
    kespplugin::GenericPlugin plugin("ending_probe", "1.0");
    plugin.parse_args(std::vector<std::string>{}, "ending_probe");
    for (int i = 1; i < argc; ++i) {
        const std::string_view step = argv[i];
        const auto eq = step.find('=');
        const std::string_view name = step.substr(0, eq);
        const std::string value(eq == std::string_view::npos ? std::string_view{} : step.substr(eq + 1));
        if (name == "summary") {
            plugin.set_output_text(value);
        } else if (name == "metric") {
            plugin.add_metric({.label = "answer", .value = std::stoll(value), .min = 0, .text = "Answer: "});
        } else if (name == "unsync") {
            std::ios::sync_with_stdio(false);
        } else if (name == "cout") {
            std::cout << value;
        } else if (name == "clog") {
            std::clog << value;
        } else if (name == "printf") {
            (void)std::printf("%s", value.c_str());
        } else if (name == "file") {
            files.push_back(std::make_unique<std::ofstream>(value));
            *files.back() << "written before finish\n";
        } else if (name == "cfile") {
            // Left open on purpose: exit() must flush it.
            std::FILE* f = std::fopen(value.c_str(), "w");
            if (f) (void)std::fputs("written before exit\n", f);
        } else if (name == "throw" && value == "thread") {
            std::thread([] { throw_kind("runtime"); }).join();
        } else if (name == "throw" && value == "noexcept") {
            rethrow_through_noexcept();
        } else if (name == "throw") {
            throw_kind(value);
        } else if (name == "option") {
            plugin.add_argument({value}, {.help = "Defined twice"});
        } else if (name == "timeout") {
            plugin.set_timeout(static_cast<unsigned>(std::stoul(value)));
        } else if (name == "sleep") {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(value)));
        } else if (name == "finish") {
            plugin.finish();
        } else if (name == "exit") {
            plugin.exit();
        }
    }
    return plugin.finish();
}
