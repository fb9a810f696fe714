// Whether a request can meet TLS on its way: the one rule for settings
// that only TLS uses (a CA file, a client certificate) and for whatever
// needs TLS set up before a request.
#pragma once

#include "kespplugin/http/request.hpp"

namespace kespplugin::http::detail {

// True when the request may speak TLS: its URL is https://, its proxy is
// an https:// one, or it follows redirects (which may lead to an https://
// URL). Schemes are compared without regard to letter case, as libcurl
// reads them.
bool can_reach_tls(const Request& request);

}  // namespace kespplugin::http::detail
