// One sample of the counters for the rates, settled against a connection
// NGINX has counted in accepts but not yet in handled.
//
// NGINX counts a new connection in accepts a moment before it counts it in
// handled; with more than one worker the status page can be written in
// between, and then shows accepts - handled one higher than the
// connections really dropped. A real drop never goes away (the gap only
// grows), a half-counted connection is gone within microseconds. So where
// a sample's gap could hold one, the page is read once more at once and
// the read with the smaller gap stands for the sample.
#pragma once

#include <optional>

#include "nginx_status_page.hpp"
#include "rates.hpp"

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
// when it was kept. Nothing as for nginx_rates.
std::optional<NginxRates> nginx_rates(const RateSample& first, const RateSample& second);
