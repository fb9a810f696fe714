#include "nginx_status/samples.hpp"

#include <time.h>  // NOLINT(modernize-deprecated-headers): POSIX clock_nanosleep, which <ctime> need not declare

#include <cerrno>
#include <cstdint>
#include <variant>

#include "nginx_status/last_sample.hpp"
#include "nginx_status/sample_time.hpp"

namespace {

// Now on the monotonic clock, which wall-clock changes do not move.
timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Now in seconds since the epoch, as the monitoring system gives the time
// of the last check.
double epoch_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double seconds_between(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}

// Sleeps, without using the processor, until `seconds` (not below zero)
// after `from` on the monotonic clock; a signal that interrupts the sleep
// does not shorten it.
void sleep_until(const timespec& from, double seconds) {
    const auto whole = static_cast<time_t>(seconds);
    timespec deadline = from;
    deadline.tv_sec += whole;
    deadline.tv_nsec += static_cast<long>((seconds - static_cast<double>(whole)) * 1e9);
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// One fetch of the page: its counters, what it added to them itself, and
// when its response had arrived in full on both clocks.
struct Fetched {
    NginxStatus status;
    OwnTraffic own;
    timespec monotonic{};
    double epoch = 0;
};

Fetched fetch(NginxStatusPlugin& plugin) {
    const auto response = plugin.fetch();
    const timespec monotonic = monotonic_now();
    const double epoch = epoch_now();
    return {.status = plugin.counters_or_exit(response),
            .own = {.requests = response.responses, .connections = response.new_connections},
            .monotonic = monotonic,
            .epoch = epoch};
}

// The sample of `read`: when its gap could hold a half-counted connection
// (`unsettled`), with the page fetched once more at once; `taken` places
// that fetch on the clock of `read.taken`.
template <typename Taken>
RateSample sample_of(NginxStatusPlugin& plugin, const PageRead& read, bool unsettled, Taken taken) {
    RateSample sample{.read = read, .reread = std::nullopt};
    if (unsettled) {
        const Fetched again = fetch(plugin);
        sample.reread = PageRead{.status = again.status, .taken = taken(again), .own = again.own};
    }
    return sample;
}

// --rates: the samples are taken when each response has arrived in full,
// so the interval runs from the end of the first fetch to the end of the
// second, the wait plus the whole second request, and it is what the
// counters' growth is divided by. A sample whose page is read once more
// at once is taken when the read it keeps arrived, and the wait runs from
// there.
// With --rates-fallback, `start` is the page already read against the
// last result.
Samples over_wait(NginxStatusPlugin& plugin, std::int64_t wait, const Fetched& start) {
    const auto since_start = [&start](const Fetched& f) {
        return seconds_between(start.monotonic, f.monotonic);
    };
    const RateSample first = sample_of(plugin, {.status = start.status, .taken = 0, .own = start.own},
                                       first_needs_reread(start.status), since_start);
    sleep_until(start.monotonic, first.kept().taken + static_cast<double>(wait));
    const Fetched end = fetch(plugin);
    const RateSample second =
        sample_of(plugin, {.status = end.status, .taken = since_start(end), .own = end.own},
                  second_needs_reread(first, end.status), since_start);
    // A re-read kept arrived that much after the read.
    return {.counters = second.kept().status,
            .rates = rates_over_wait(first, second),
            .arrival = end.epoch + (second.kept().taken - second.read.taken),
            .measured_instead = std::nullopt};
}

// Since the last result: the sample is taken on the wall clock, as the
// monitoring system's time of the last check is. Its page is read once
// more only when rates are to come of it.
Samples since_last(NginxStatusPlugin& plugin, const std::variant<RateSample, NoRates>& earlier,
                   const Fetched& now) {
    const auto* last = std::get_if<RateSample>(&earlier);
    if (!last) {
        return {.counters = now.status,
                .rates = std::get<NoRates>(earlier),
                .arrival = now.epoch,
                .measured_instead = std::nullopt};
    }
    const bool unsettled =
        !interval_refused(last->kept().taken, now.epoch) && second_needs_reread(*last, now.status);
    const RateSample sample = sample_of(plugin, {.status = now.status, .taken = now.epoch, .own = now.own},
                                        unsettled, [](const Fetched& f) { return f.epoch; });
    return {.counters = sample.kept().status,
            .rates = rates_since(*last, sample),
            .arrival = sample.kept().taken,
            .measured_instead = std::nullopt};
}

}  // namespace

Samples take_samples(NginxStatusPlugin& plugin) {
    const CheckSettings& settings = plugin.settings();
    if (settings.rates) return over_wait(plugin, *settings.rates, fetch(plugin));
    if (settings.last_result() || settings.rates_fallback) {
        // Without a last result there is no earlier sample at all.
        const auto earlier =
            settings.last_result()
                ? earlier_sample(settings.last_perfdata,
                                 earlier_time(settings.last_perfdata, settings.last_check_epoch))
                : std::variant<RateSample, NoRates>(NoRates::no_earlier_data);
        const Fetched now = fetch(plugin);
        Samples samples = since_last(plugin, earlier, now);
        const auto* none = std::get_if<NoRates>(&*samples.rates);
        if (!none || !settings.rates_fallback) return samples;
        // The page just read begins --rates.
        const NoRates why = *none;
        samples = over_wait(plugin, *settings.rates_fallback, now);
        samples.measured_instead = why;
        return samples;
    }
    const Fetched now = fetch(plugin);
    return {.counters = now.status,
            .rates = std::nullopt,
            .arrival = now.epoch,
            .measured_instead = std::nullopt};
}
