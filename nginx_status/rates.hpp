// Rates derived from two status pages fetched a known time apart.
//
// The counters accepts, handled and requests only ever grow while NGINX
// runs; their growth between two samples divided by the time between them
// gives what the server did per second, with no state kept between runs.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "nginx_status/no_rates.hpp"
#include "nginx_status/status_page.hpp"

// What the fetch of the second page added to the server's counters itself:
// its requests (one, or more with redirects or an authentication
// challenge) and the connections it opened (none when it reused one).
struct OwnTraffic {
    long requests = 1;
    long connections = 0;
};

struct NginxRates {
    double requests_per_second = 0;
    double accepts_per_second = 0;
    double dropped_per_second = 0;

    bool operator==(const NginxRates&) const = default;
};

// The rates between `first` and `second`, `seconds` apart (above zero):
//
//   requests_per_second  (requests growth - own requests) / seconds
//   accepts_per_second   (accepts growth - own connections) / seconds
//   dropped_per_second   (accepts growth - handled growth) / seconds
//
// each rounded to two decimals and never below 0.0 (the check's own
// connection counts in accepts and handled alike, so it leaves the drops
// alone). Returns nothing when accepts, handled or requests are lower in
// the second page (NGINX restarted in between) or `seconds` is not above
// zero. Growth is taken exactly for any pair of 64-bit counters.
std::optional<NginxRates> nginx_rates(const NginxStatus& first, const NginxStatus& second, double seconds,
                                      const OwnTraffic& own);

// Rounds to two decimals, halves away from zero.
double round_to_hundredths(double value);

// One rate as the check reports it: performance data label and key of
// --warnx and --critx, the long-output text before the value, and where
// the value is held.
struct NginxRate {
    std::string_view key;
    std::string_view text;
    double NginxRates::*value;
};

// The rates in the order in which they are judged and reported, after the
// counters.
inline constexpr std::array<NginxRate, 3> nginx_rate_table{{
    {"requests_per_second", "Requests per second: ", &NginxRates::requests_per_second},
    {"accepts_per_second", "Accepted connections per second: ", &NginxRates::accepts_per_second},
    {"dropped_per_second", "Dropped connections per second: ", &NginxRates::dropped_per_second},
}};

// The samples the rates are taken between, each settled against a
// connection NGINX has counted in accepts but not yet in handled.
//
// NGINX counts a new connection in accepts a moment before it counts it in
// handled; with more than one worker the status page can be written in
// between, and then shows accepts - handled one higher than the
// connections really dropped. A real drop never goes away (the gap only
// grows), a half-counted connection is gone within microseconds. So where
// a sample's gap could hold one, the page is read once more at once and
// the read with the smaller gap stands for the sample.

// One fetch of the status page: its counters, when its response had
// arrived in full (seconds on one monotonic clock) and what the fetch
// added to the counters itself.
struct PageRead {
    NginxStatus status;
    double taken = 0;
    OwnTraffic own;
};

// A sample: the read, and the re-read made at once after it when the
// read's gap could hold a half-counted connection.
struct RateSample {
    PageRead read;
    std::optional<PageRead> reread;

    // The read that stands for the sample: the re-read when its gap is
    // smaller and none of accepts, handled and requests is lower in it (a
    // lower counter means NGINX restarted: no settled count), else the read.
    [[nodiscard]] const PageRead& kept() const;
};

// Whether the first sample's gap could hold a half-counted connection:
// accepts above handled. Such a connection would hide a drop of the
// interval.
bool first_needs_reread(const NginxStatus& first);

// Whether the second sample's gap could hold a half-counted connection:
// accepts grew more than handled since the sample `first` kept, so that
// drops would be reported. Not when a counter went back.
bool second_needs_reread(const RateSample& first, const NginxStatus& second);

// The rates between the reads the two samples keep, over the time between
// them, with the own traffic of every fetch after the first kept read up
// to the second kept read left out: the second fetch's, the first
// sample's re-read when the read was kept, the second sample's re-read
// when it was kept. Nothing as for the rates of two pages.
std::optional<NginxRates> nginx_rates(const RateSample& first, const RateSample& second);

// The rates of a run, or why it has none.
using RatesOrWhy = std::variant<NginxRates, NoRates>;

// The rates of --rates between its two samples, or went_back_in_wait
// where nginx_rates gives none.
RatesOrWhy rates_over_wait(const RateSample& first, const RateSample& second);
