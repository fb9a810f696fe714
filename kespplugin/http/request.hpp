// The description of one HTTP request, and the pure function that builds
// it from the parsed command line and a check's overrides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kespplugin/http/call_overrides.hpp"
#include "kespplugin/http/params.hpp"
#include "kespplugin/options.hpp"

namespace kespplugin::http {

enum class AuthScheme { none, basic, digest };

struct Auth {
    AuthScheme scheme = AuthScheme::none;
    std::string username;  // empty unless scheme is basic or digest
    std::string password;
};

struct Request {
    std::string url;                  // scheme://host:port+path, verbatim but
                                      // a bare IPv6 host in brackets
    std::string method;               // empty: the client's default
    Params headers;                   // only what --header gave
    std::optional<std::string> body;  // raw bytes
    std::int64_t timeout = 30;        // seconds for the whole exchange; 0 or below: no limit
    bool ssl_verify = false;
    std::optional<std::string> proxy;
    Auth auth;
    bool follow_redirects = false;
    Params params;  // query parameters, in order
    // Where the connection for the URL's host goes instead: the -H address
    // (IPv6 in brackets) when --servername names the host. Never set with
    // a proxy, which is asked for the URL's host itself.
    std::optional<std::string> connect_to;
    std::optional<std::string> unix_socket;  // the connection goes to this socket
    // Trusted instead of the system store; empty: the system store, with
    // verification on all the same.
    std::optional<std::string> ca_file;
    std::optional<std::string> client_cert;  // PEM, for TLS client authentication
    std::optional<std::string> client_key;   // PEM; absent: the certificate file
    IpVersion ip_version = IpVersion::any;   // of the host, or the proxy's when there is one
};

// The longest time limit libcurl takes: it counts the limit in
// milliseconds in an int, so INT_MAX / 1000 seconds (about 24 days).
inline constexpr std::int64_t max_timeout_seconds = 2147483;

// Resolves every setting from the overrides and the options and builds the
// URL, headers, authentication and query parameters. An HTTP option that
// the option set of `args` does not have counts as not given. No I/O.
Request build_request(const Args& args, const CallOverrides& overrides);

// The first of the host name (-H) and the server name (--servername), as
// build_request resolves them, that is given and is no host name or
// address (see host_name.hpp); such a request must not be made.
std::optional<std::string> refused_host(const Args& args, const CallOverrides& overrides);

// "Name: value" texts to headers: split at the first ':', both sides
// trimmed of Unicode white space; texts without ':' are skipped, a later
// name replaces an earlier one with the same exact text.
Params parse_headers(const std::vector<std::string>& values);

// "key=value" texts put into `params` (split at the first '=', trimmed as
// headers are); texts without '=' are skipped.
void parse_params(Params& params, const std::vector<std::string>& values);

}  // namespace kespplugin::http
