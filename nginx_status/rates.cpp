#include "nginx_status/rates.hpp"

#include <cmath>
#include <cstdint>

namespace {

// How much accepts, handled and requests grew from `before` to `after`.
struct Growth {
    std::uint64_t accepts = 0;
    std::uint64_t handled = 0;
    std::uint64_t requests = 0;
};

// The growth of the three counters, exact for any two 64-bit values: the
// difference of a larger and a smaller signed value always fits unsigned.
// Nothing when any of them went back.
std::optional<Growth> growth(const NginxStatus& before, const NginxStatus& after) {
    if (after.accepts < before.accepts || after.handled < before.handled ||
        after.requests < before.requests) {
        return std::nullopt;
    }
    const auto grown = [](std::int64_t from, std::int64_t to) {
        return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    };
    return Growth{.accepts = grown(before.accepts, after.accepts),
                  .handled = grown(before.handled, after.handled),
                  .requests = grown(before.requests, after.requests)};
}

// An own request or connection count; a negative one counts as none.
long count(long n) { return n > 0 ? n : 0; }

// (amount - minus) per second, rounded; 0.0 where that would be negative.
double per_second(std::uint64_t amount, std::uint64_t minus, double seconds) {
    if (amount <= minus) return 0.0;
    return round_to_hundredths(static_cast<double>(amount - minus) / seconds);
}

// Whether accepts - handled is larger in `after` (gap_grew) or smaller
// (gap_shrank), none of the counters being lower there.
bool gap_grew(const NginxStatus& before, const NginxStatus& after) {
    const auto grown = growth(before, after);
    return grown && grown->accepts > grown->handled;
}

bool gap_shrank(const NginxStatus& before, const NginxStatus& after) {
    const auto grown = growth(before, after);
    return grown && grown->handled > grown->accepts;
}

OwnTraffic plus(const OwnTraffic& a, const OwnTraffic& b) {
    return {.requests = count(a.requests) + count(b.requests),
            .connections = count(a.connections) + count(b.connections)};
}

}  // namespace

double round_to_hundredths(double value) { return std::round(value * 100) / 100; }

std::optional<NginxRates> nginx_rates(const NginxStatus& first, const NginxStatus& second, double seconds,
                                      const OwnTraffic& own) {
    if (!(seconds > 0)) return std::nullopt;
    const auto grown = growth(first, second);
    if (!grown) return std::nullopt;
    return NginxRates{
        .requests_per_second =
            per_second(grown->requests, static_cast<std::uint64_t>(count(own.requests)), seconds),
        .accepts_per_second =
            per_second(grown->accepts, static_cast<std::uint64_t>(count(own.connections)), seconds),
        .dropped_per_second = per_second(grown->accepts, grown->handled, seconds),
    };
}

const PageRead& RateSample::kept() const {
    return reread && gap_shrank(read.status, reread->status) ? *reread : read;
}

bool first_needs_reread(const NginxStatus& first) { return first.accepts > first.handled; }

bool second_needs_reread(const RateSample& first, const NginxStatus& second) {
    return gap_grew(first.kept().status, second);
}

std::optional<NginxRates> nginx_rates(const RateSample& first, const RateSample& second) {
    const PageRead& from = first.kept();
    const PageRead& to = second.kept();
    OwnTraffic own = second.read.own;
    if (first.reread && &from == &first.read) own = plus(own, first.reread->own);
    if (&to != &second.read) own = plus(own, to.own);
    return nginx_rates(from.status, to.status, to.taken - from.taken, own);
}

RatesOrWhy rates_over_wait(const RateSample& first, const RateSample& second) {
    if (const auto rates = nginx_rates(first, second)) return *rates;
    return NoRates::went_back_in_wait;
}
