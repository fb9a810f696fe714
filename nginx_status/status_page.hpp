// The NGINX stub status page and the seven counters read from it.
//
// The page NGINX serves looks like this (blanks as NGINX writes them):
//
//   Active connections: 2 \n
//   server accepts handled requests\n
//    10 10 25 \n
//   Reading: 0 Writing: 1 Waiting: 1 \n
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct NginxStatus {
    std::int64_t active_connections = 0;
    std::int64_t connections_reading = 0;
    std::int64_t connections_writing = 0;
    std::int64_t connections_waiting = 0;
    std::int64_t accepts = 0;
    std::int64_t handled = 0;
    std::int64_t requests = 0;

    bool operator==(const NginxStatus&) const = default;
};

// Reads the counters from a status page body (raw bytes, UTF-8).
//
// The whole body is trimmed of white space and split into lines at LF,
// CR LF, CR, VT, FF, U+001C to U+001E, U+0085, U+2028 and U+2029; empty
// lines in between count. Lines 1, 3 and 4 are split into words at white
// space (Unicode White_Space and U+001C to U+001F). The counters are the
// last word of line 1, words 2, 4 and 6 of line 4, and the three words of
// line 3, which must have exactly three. Each is an optional + or - and
// ASCII digits 0-9. Bytes that are not valid UTF-8 are neither white space
// nor digits.
//
// Returns nothing when any of this fails, including a counter outside the
// signed 64-bit range: such a counter is never wrapped or clamped, the
// page simply does not parse.
std::optional<NginxStatus> parse_nginx_status_page(std::string_view body);

// One counter as the check reports it: performance data label and key of
// --warnx and --critx, the long-output text before the value, and where
// the value is held.
struct NginxCounter {
    std::string_view key;
    std::string_view text;
    std::int64_t NginxStatus::*value;
};

// The counters in the order in which they are judged and reported.
inline constexpr std::array<NginxCounter, 7> nginx_counters{{
    {"active_connections", "Active client connections: ", &NginxStatus::active_connections},
    {"connections_reading",
     "Connections where NGINX is reading the request header: ", &NginxStatus::connections_reading},
    {"connections_writing", "Connections where NGINX is writing the response back to the client: ",
     &NginxStatus::connections_writing},
    {"connections_waiting", "Idle client connections: ", &NginxStatus::connections_waiting},
    {"accepts", "Accepted client connections (since last restart): ", &NginxStatus::accepts},
    {"handled", "Handled client connections (since last restart): ", &NginxStatus::handled},
    {"requests", "Total http requests (since last restart): ", &NginxStatus::requests},
}};
