// Whether a request can meet TLS on its way: the one rule for settings
// that only TLS uses (a CA file, a client certificate), and for how much
// of OpenSSL the libcurl wrapper starts (configuration file, error
// strings and name tables only for requests that can).
#pragma once

#include "kespplugin/http/request.hpp"

namespace kespplugin::http::detail {

// True when `request` may open a TLS connection: its URL's scheme is
// anything but http, its proxy's scheme is https, or it follows
// redirects, which may lead to https://. Both schemes are taken from
// libcurl's own URL parser with the flags libcurl reads the URL and the
// proxy with (a missing scheme guessed from the host name), so that every
// spelling libcurl accepts ("HTTPS://", "https:/host") is judged as
// libcurl will connect: a proxy without a scheme is a plain HTTP one, a
// SOCKS proxy speaks no TLS. A URL or proxy that libcurl cannot parse
// (the request then fails) is judged by how it begins: a URL that does
// not begin with http:// may, a proxy that begins with https:// may.
// Scheme names are compared without regard to letter case. No I/O.
bool can_reach_tls(const Request& request);

}  // namespace kespplugin::http::detail
