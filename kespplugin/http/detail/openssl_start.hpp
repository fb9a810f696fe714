// The process-wide start of libcurl and of the OpenSSL under it, made by
// the first request and sized to it: a process whose first request cannot
// reach TLS starts OpenSSL without the parts only TLS needs.
#pragma once

#include <curl/curl.h>

namespace kespplugin::http::detail {

// Starts libcurl for the process on the first call and returns the
// outcome of that start on every call; `tls` says whether the request at
// hand can reach TLS (see tls_reach.hpp). When the first request cannot,
// OpenSSL starts without its configuration file, error strings and cipher
// and digest name tables; the first later request that can gets the
// configuration file and the digest names added before it connects (the
// error strings cannot be added after the fact). Thread-safe.
CURLcode start_curl_and_openssl(bool tls);

}  // namespace kespplugin::http::detail
