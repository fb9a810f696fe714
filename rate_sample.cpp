/*
 * Decides when a page must be read again and which of a sample's two reads counts, then turns two
 * samples into rates. kept() takes the re-read only when its accepts minus handled gap shrank and
 * no counter went back. The two second_needs_reread and first_needs_reread tests drive the
 * re-reads, and nginx_rates then compares addresses to see which reads were kept, and so whose own
 * traffic to subtract.
 */
#include "rate_sample.hpp"

#include <cstdint>

namespace {

bool none_lower(const NginxStatus& before, const NginxStatus& after) {
    return after.accepts >= before.accepts && after.handled >= before.handled &&
           after.requests >= before.requests;
}

// How much a counter grew, for `after` not below `before`: exact for any
// two 64-bit values.
std::uint64_t growth(std::int64_t before, std::int64_t after) {
    // Unsigned subtraction wraps modulo 2^64, so INT64_MIN to INT64_MAX gives 2^64 - 1 with no
    // signed overflow.
    return static_cast<std::uint64_t>(after) - static_cast<std::uint64_t>(before);
}

// Whether accepts - handled is larger in `after` (gap_grew) or smaller
// (gap_shrank), none of the counters being lower there.
bool gap_grew(const NginxStatus& before, const NginxStatus& after) {
    return none_lower(before, after) &&
           growth(before.accepts, after.accepts) > growth(before.handled, after.handled);
}

bool gap_shrank(const NginxStatus& before, const NginxStatus& after) {
    return none_lower(before, after) &&
           growth(before.handled, after.handled) > growth(before.accepts, after.accepts);
}

long count(long n) { return n > 0 ? n : 0; }

OwnTraffic plus(const OwnTraffic& a, const OwnTraffic& b) {
    return {.requests = count(a.requests) + count(b.requests),
            .connections = count(a.connections) + count(b.connections)};
}

}  // namespace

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
    // kept() returns a reference to read or *reread, so comparing addresses tells which read was
    // chosen.
    if (first.reread && &from == &first.read) own = plus(own, first.reread->own);
    if (&to != &second.read) own = plus(own, to.own);
    return nginx_rates(from.status, to.status, to.taken - from.taken, own);
}
