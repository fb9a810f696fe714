// HttpPlugin: the base of checks that read one resource over HTTP(S).
//
// It replaces GenericPlugin's option set with the HTTP options, turns them
// and a check's overrides into one request (see request.hpp), performs it
// through libcurl and hands back status code and body. A request that
// fails ends the run with state UNKNOWN and "HTTP request failed: ...".
//
// libcurl and OpenSSL start with the process's first request. One that
// cannot reach TLS (http:// URL, no proxy or a plain HTTP one, redirects
// not followed) starts OpenSSL without its configuration file, error
// strings and name tables. A later request that can reach TLS gets the
// configuration file (the system's crypto policy) and the digest names
// added before it connects, but its TLS failures show OpenSSL's error
// codes instead of their texts.
#pragma once

#include <string>
#include <utility>

#include "kespplugin/generic.hpp"
#include "kespplugin/http/call_overrides.hpp"
#include "kespplugin/http/params.hpp"
#include "kespplugin/http/request.hpp"
#include "kespplugin/http/response.hpp"

namespace kespplugin::http {

class HttpPlugin : public GenericPlugin {
public:
    explicit HttpPlugin(std::string shortname = "PluginSkeleton", std::string version = "0.1",
                        std::string usage = {}, std::string description = {});

    // Installs the HTTP options (-H, -p, --ssl, --path, --method, ...,
    // -w, -c), instead of GenericPlugin's set.
    void add_default_arguments() override;

    // Builds the request from the overrides and the parsed options,
    // performs it and returns (status code, body bytes). Call after
    // parse_args. Does not return when the request fails, nor when it
    // cannot be made: a CA file or client certificate in a request that
    // cannot reach TLS (no https URL or proxy as libcurl reads their
    // schemes, see tls_reach.hpp; no redirects followed)
    // is a usage error (exit status 2, "argument --ca-file: needs --ssl or
    // an https:// proxy" on standard error); a host or server name that is
    // no host name or address (see host_name.hpp) ends the run UNKNOWN
    // before any connection.
    std::pair<long, std::string> http_call(const CallOverrides& overrides = {});

    // The same request, with the whole response (headers, what the
    // exchange cost the server, ...).
    HttpResponse http_call_response(const CallOverrides& overrides = {});

    // Performs exactly this request. Does not return when it fails; a CA
    // file or client certificate that it cannot use (see above) is such a
    // failure.
    HttpResponse http_request(const Request& request);
};

}  // namespace kespplugin::http
