// What a check can pass to HttpPlugin::http_call. Every field overrides the
// option of the same name when it is given (present and not empty, zero or
// false); `params` is the start of the query map that --param extends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kespplugin/http/ip_version.hpp"
#include "kespplugin/http/params.hpp"

namespace kespplugin::http {

struct CallOverrides {
    std::optional<std::string> hostname;
    std::optional<std::int64_t> port;
    std::optional<std::string> username;
    std::optional<Params> params;
    std::optional<std::string> password;
    bool ssl = false;
    std::optional<std::string> path;
    // "GET" by default: a caller that leaves it alone always sends GET and
    // --method takes effect only for a caller that passes an empty or
    // absent method.
    std::optional<std::string> method = "GET";
    std::optional<std::string> data;
    bool ssl_verify = false;
    std::optional<std::string> proxy;
    std::optional<std::string> auth_method;
    bool follow_redirects = false;
    std::optional<std::string> ca_file;
    std::optional<std::string> client_cert;
    std::optional<std::string> client_key;
    std::optional<std::string> servername;
    std::optional<std::string> socket;
    // Only IPv4 or only IPv6 addresses for the connection: v4 or v6 wins
    // over -4/-6 (HttpPlugin::add_ip_version_arguments). Absent or
    // IpVersion::any: as -4/-6 say, else whatever the name resolves to.
    std::optional<IpVersion> ip_version;
};

}  // namespace kespplugin::http
