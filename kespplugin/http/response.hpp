// What one HTTP request brought back.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace kespplugin::http {

// The most body bytes a response may bring; a longer body ends the request
// as a failure instead of growing without bound.
inline constexpr std::size_t max_body_bytes = std::size_t{8} * 1024 * 1024;

struct HttpResponse {
    long status = 0;  // of the final response, after any redirects followed
    // The body exactly as received (after the client's content decoding):
    // raw bytes, NUL and invalid UTF-8 kept. Consumers that want text
    // decode it as UTF-8 leniently (see kespplugin/text.hpp).
    std::string body;
    // Headers of the final response. Names are lower-cased (ASCII), values
    // trimmed; for a repeated name the last value wins.
    std::map<std::string, std::string> headers;
    std::string effective_url;  // the URL the final response came from
    long redirect_count = 0;
    long http_version = 0;  // libcurl's CURL_HTTP_VERSION_* of the response
    // What the exchange cost the server: the connections it opened (0 when
    // it reused one) and the responses it received, each redirect and
    // authentication challenge included, interim 1xx responses and a
    // proxy's answer to CONNECT not.
    long new_connections = 0;
    long responses = 0;
    // How long the exchange took as libcurl measured it, in seconds from
    // the start of the request: the whole transfer (redirects followed
    // included), until the connection was made, until the first byte of
    // the response arrived. For a request without redirects,
    // connect_seconds <= first_byte_seconds <= seconds.
    double seconds = 0;
    double connect_seconds = 0;
    double first_byte_seconds = 0;
};

}  // namespace kespplugin::http
