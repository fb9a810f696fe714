#include "rates.hpp"

#include <cmath>
#include <cstdint>

namespace {

// How much a counter grew, exact for any two 64-bit values: the difference
// of a larger and a smaller signed value always fits unsigned. Nothing
// when it went back.
std::optional<std::uint64_t> growth(std::int64_t before, std::int64_t after) {
    if (after < before) return std::nullopt;
    return static_cast<std::uint64_t>(after) - static_cast<std::uint64_t>(before);
}

// (amount - minus) per second, rounded; 0.0 where that would be negative.
double per_second(std::uint64_t amount, std::uint64_t minus, double seconds) {
    if (amount <= minus) return 0.0;
    return round_to_hundredths(static_cast<double>(amount - minus) / seconds);
}

std::uint64_t count(long n) { return n > 0 ? static_cast<std::uint64_t>(n) : 0; }

}  // namespace

double round_to_hundredths(double value) { return std::round(value * 100) / 100; }

std::optional<NginxRates> nginx_rates(const NginxStatus& first, const NginxStatus& second, double seconds,
                                      const OwnTraffic& own) {
    if (!(seconds > 0)) return std::nullopt;
    const auto accepts = growth(first.accepts, second.accepts);
    const auto handled = growth(first.handled, second.handled);
    const auto requests = growth(first.requests, second.requests);
    if (!accepts || !handled || !requests) return std::nullopt;
    return NginxRates{
        .requests_per_second = per_second(*requests, count(own.requests), seconds),
        .accepts_per_second = per_second(*accepts, count(own.connections), seconds),
        .dropped_per_second = per_second(*accepts, *handled, seconds),
    };
}
