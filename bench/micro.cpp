// Google Benchmark programs for the pure parts of a check run: reading the
// status page, judging values against ranges and rendering the report.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kespplugin/generic.hpp"
#include "kespplugin/perfdata.hpp"
#include "kespplugin/range.hpp"
#include "kespplugin/report.hpp"
#include "nginx_status/status_page.hpp"

namespace {

constexpr std::string_view status_page =
    "Active connections: 291 \n"
    "server accepts handled requests\n"
    " 16630948 16630948 31070465 \n"
    "Reading: 6 Writing: 179 Waiting: 106 \n";

// The status page followed by lines of padding up to `size` bytes, as the
// padded pages of bench/run are.
std::string padded_page(std::size_t size) {
    std::string page(status_page);
    // Lines of 79 x's plus a line feed are 80 bytes each and are added only while they fit, so
    // fewer than 80 bytes remain; these go on as one last run of x's without a line feed, making
    // the page exactly `size` bytes long.
    const std::string line(79, 'x');
    while (page.size() + line.size() + 1 <= size) page.append(line).push_back('\n');
    page.append(size - page.size(), 'x');
    return page;
}

void parse_page(benchmark::State& state) {
    for (auto _ : state) {
        auto status = parse_nginx_status_page(status_page);
        // DoNotOptimize keeps the parsed result alive, so the compiler cannot drop the call whose
        // cost is being measured.
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(parse_page);

void parse_padded_page(benchmark::State& state) {
    const std::string page = padded_page(static_cast<std::size_t>(state.range(0)));
    // Checked once, before timing starts, so that the loop times a page that parses rather than
    // the refusing path.
    if (!parse_nginx_status_page(page)) state.SkipWithError("padded page does not parse");
    for (auto _ : state) {
        auto status = parse_nginx_status_page(page);
        benchmark::DoNotOptimize(status);
    }
    // Reports throughput: each iteration reads range(0) bytes, so the 64 << 10 case counts 65536
    // bytes per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(parse_padded_page)->Arg(64 << 10)->Arg(1 << 20);

// The same page ending in a non-ASCII character (NO-BREAK SPACE): finding
// the end of the trimmed text then decodes the whole body.
void parse_padded_page_non_ascii_end(benchmark::State& state) {
    // Two bytes short, because the NO-BREAK SPACE appended next is two bytes in UTF-8; the page
    // then ends at exactly range(0) bytes, as SetBytesProcessed assumes.
    std::string page = padded_page(static_cast<std::size_t>(state.range(0)) - 2);
    page.append("\xc2\xa0");
    if (!parse_nginx_status_page(page)) state.SkipWithError("padded page does not parse");
    for (auto _ : state) {
        auto status = parse_nginx_status_page(page);
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(parse_padded_page_non_ascii_end)->Arg(64 << 10)->Arg(1 << 20);

void parse_range_forms(benchmark::State& state) {
    // The forms cover a bare upper bound, an open end, a negative infinity, a pair, an inverted
    // pair and decimals, plus "x", which is no number.
    const std::vector<std::string_view> texts{"10", "10:", "~:10", "10:20", "@10:20", "-1.5:2.25", "x"};
    for (auto _ : state) {
        for (const auto text : texts) {
            auto range = kespplugin::parse_range(text);
            benchmark::DoNotOptimize(range);
        }
    }
}
BENCHMARK(parse_range_forms);

void range_alerts(benchmark::State& state) {
    const auto range = *kespplugin::parse_range("@100:200.5");
    std::int64_t value = 0;
    for (auto _ : state) {
        // The mask cycles the values through 0 to 255, so they fall below, inside and above
        // 100:200.5 in turn.
        bool alert = kespplugin::range_alerts(range, kespplugin::Number(value++ & 0xFF));
        benchmark::DoNotOptimize(alert);
    }
}
BENCHMARK(range_alerts);

void check_value(benchmark::State& state) {
    const kespplugin::GenericPlugin plugin("bench");
    const std::optional<std::string> warn = "100", crit = "200:";
    std::int64_t value = 0;
    for (auto _ : state) {
        // The values cycle through 0 to 511 and so cross both bounds, the 100 of the warning range
        // and the 200 of the critical range.
        int code = plugin.check_value(value++ & 0x1FF, warn, crit);
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(check_value);

// The report of one check run: seven performance data items and seven
// long-output lines, sorted and rendered.
void render_report(benchmark::State& state) {
    const auto status = *parse_nginx_status_page(status_page);
    const std::optional<std::string> warn = "1000", crit = std::nullopt;
    const std::optional<std::string> output =
        "NGINX statistics. Have a look into longoutput for further details.";
    for (auto _ : state) {
        std::vector<std::string> perfdata;
        std::vector<std::string> longoutput;
        int code = 0;
        for (const auto& counter : nginx_counters) {
            // A pointer to member: each entry of nginx_counters names which field of the parsed
            // status it reads.
            const std::int64_t value = status.*counter.value;
            perfdata.push_back(kespplugin::format_perfdata(counter.key, value, "", warn, crit));
            // Mirrors the warning range "1000": for the sample page every counter but the three
            // large ones stays OK, and std::max keeps the worst state seen.
            const int line_state = value > 1000 ? kespplugin::STATE_WARNING : kespplugin::STATE_OK;
            code = std::max(code, line_state);
            longoutput.push_back(std::string(kespplugin::state_name(line_state)) + " - " +
                                 std::string(counter.text) + std::to_string(value));
        }
        // Sorted before rendering, in the same order the check's own report uses.
        kespplugin::sort_longoutput(longoutput);
        auto report = kespplugin::render_report(code, output, longoutput, perfdata);
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(render_report);

}  // namespace

BENCHMARK_MAIN();
