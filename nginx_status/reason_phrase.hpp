// The standard reason phrases of HTTP status codes.
#pragma once

#include <string_view>

// The reason phrase registered for `status` ("Not Found" for 404), as
// RFC 9110 and the IANA status code registry give it; empty for a code
// without one. libcurl does not hand the server's own phrase over, and
// the standard one names the condition the same way for every server.
std::string_view reason_phrase(long status);
