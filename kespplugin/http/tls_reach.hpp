// Whether a request can meet TLS on its way: the one rule for settings
// that only TLS uses (a CA file, a client certificate), and for how much
// of OpenSSL the libcurl wrapper starts (configuration file, error
// strings and name tables only for requests that can).
#pragma once

#include "kespplugin/http/request.hpp"

namespace kespplugin::http::detail {

// True when `request` may open a TLS connection: its URL is anything but
// http:// (https://, another scheme, none), its proxy is an https:// one,
// or it follows redirects, which may lead to https://. A proxy without a
// scheme is a plain HTTP one, as libcurl reads it; a SOCKS proxy speaks no
// TLS. Scheme names are compared without regard to letter case. No I/O.
bool can_reach_tls(const Request& request);

}  // namespace kespplugin::http::detail
