// Whether a request can lead to a TLS connection: the libcurl wrapper
// initialises OpenSSL fully (configuration file, error strings, name
// tables) only for requests that can.
#pragma once

#include "kespplugin/http/request.hpp"

namespace kespplugin::http::detail {

// True when `request` may open a TLS connection: its URL is anything but
// http:// (https://, another scheme, none), its proxy is anything but a
// plain HTTP one (a name without a scheme is one, as libcurl reads it), or
// it follows redirects, which may lead to https://. Scheme names are
// compared without regard to letter case. No I/O.
bool can_reach_tls(const Request& request);

}  // namespace kespplugin::http::detail
