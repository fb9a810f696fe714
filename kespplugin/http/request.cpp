#include "kespplugin/http/request.hpp"

#include "kespplugin/given.hpp"
#include "kespplugin/http/detail/preflight.hpp"
#include "kespplugin/text.hpp"

namespace kespplugin::http {

namespace {

// Splits each text at the first `separator` and puts the trimmed halves
// into `map`.
void put_split(Params& map, const std::vector<std::string>& values, char separator) {
    ParamsWriter writer(map);
    for (const auto& value : values) {
        const auto at = value.find(separator);
        if (at == std::string::npos) continue;
        const std::string_view text(value);
        writer.put(std::string(trim_white_space(text.substr(0, at))),
                   std::string(trim_white_space(text.substr(at + 1))));
    }
}

// The host as the URL needs it: a bare IPv6 literal (it has a ':' and no
// brackets yet) goes in brackets, so that its last group cannot be read as
// the port; anything else stays verbatim.
std::string url_host(const std::string& host) {
    if (host.find(':') == std::string::npos || host.starts_with('[')) return host;
    return "[" + host + "]";
}

// The options a request is read from. A subclass may install an option
// set of its own: an HTTP option it leaves out counts as not given (one of
// another kind still makes the lookup throw).
class Options {
public:
    explicit Options(const Args& args) : args_(args) {}
    std::optional<std::string> text(std::string_view dest) const {
        return args_.has(dest) ? args_.text(dest) : std::nullopt;
    }
    std::optional<std::int64_t> integer(std::string_view dest) const {
        return args_.has(dest) ? args_.integer(dest) : std::nullopt;
    }
    bool flag(std::string_view dest) const { return args_.has(dest) && args_.flag(dest); }
    std::optional<std::vector<std::string>> list(std::string_view dest) const {
        return args_.has(dest) ? args_.list(dest) : std::nullopt;
    }

private:
    const Args& args_;
};

std::optional<std::string> hostname(const Options& options, const CallOverrides& o) {
    return given_or(o.hostname, options.text("hostname"));
}

std::optional<std::string> servername(const Options& options, const CallOverrides& o) {
    return given_or(o.servername, options.text("servername"));
}

}  // namespace

detail::HostNames detail::host_names(const Args& args, const CallOverrides& overrides) {
    const Options options(args);
    return {hostname(options, overrides), servername(options, overrides),
            given_or(overrides.socket, options.text("socket"))};
}

std::optional<std::string> refused_host(const Args& args, const CallOverrides& overrides) {
    return detail::refused_name(detail::host_names(args, overrides));
}

Params parse_headers(const std::vector<std::string>& values) {
    Params headers;
    put_split(headers, values, ':');
    return headers;
}

void parse_params(Params& params, const std::vector<std::string>& values) { put_split(params, values, '='); }

Request build_request(const Args& args, const CallOverrides& o) {
    const Options options(args);
    Request request;
    const std::string host = hostname(options, o).value_or("");
    const std::string path = given_or(o.path, options.text("path")).value_or("");
    const bool tls = o.ssl || options.flag("ssl");
    // Only an absent port falls back to the scheme's default: an option
    // value of 0 stays 0.
    std::int64_t port = tls ? 443 : 80;
    if (is_given(o.port))
        port = *o.port;
    else if (auto option = options.integer("port"))
        port = *option;
    const auto username = given_or(o.username, options.text("username"));
    const auto password = given_or(o.password, options.text("password"));
    request.method = given_or(o.method, options.text("method")).value_or("");
    request.body = given_or(o.data, options.text("data"));
    request.timeout = options.integer("timeout").value_or(30);
    request.ssl_verify = o.ssl_verify || options.flag("ssl_verify");
    request.proxy = given_or(o.proxy, options.text("proxy"));
    request.follow_redirects = o.follow_redirects || options.flag("follow_redirects");
    const auto auth_method = given_or(o.auth_method, options.text("auth_method"));
    const auto server = servername(options, o);
    const auto socket = given_or(o.socket, options.text("socket"));
    // An empty file name is no file name, but for the CA: giving one at
    // all asks for verification, and an empty one (a configuration
    // variable left empty) names the system store.
    const auto file = [](const std::optional<std::string>& name) {
        return is_given(name) ? name : std::nullopt;
    };
    request.ca_file = given_or(o.ca_file, options.text("ca_file"));
    request.client_cert = file(given_or(o.client_cert, options.text("client_cert")));
    request.client_key = file(given_or(o.client_key, options.text("client_key")));
    if (!request.client_key) request.client_key = request.client_cert;
    request.ip_version = o.ip_version.value_or(IpVersion::any);
    // Nobody names a CA to have it ignored.
    if (request.ca_file) request.ssl_verify = true;

    // The URL's host is the name the server is asked for: Host header,
    // TLS server name and the name the certificate must carry.
    std::string name = host;
    if (is_given(socket)) {
        // Over a socket the host only names the Host header, the port is
        // the scheme's, and there is no proxy between.
        request.unix_socket = socket;
        name = is_given(server) ? *server : is_given(host) ? host : "localhost";
        port = tls ? 443 : 80;
        request.proxy.reset();
    } else if (is_given(server)) {
        name = *server;
        // Through a proxy the proxy is asked for the server name and
        // connects itself; directly, the connection goes to -H.
        if (is_given(host) && host != name && !is_given(request.proxy)) request.connect_to = url_host(host);
    }

    request.url =
        std::string(tls ? "https" : "http") + "://" + url_host(name) + ":" + std::to_string(port) + path;

    request.headers = parse_headers(options.list("header").value_or(std::vector<std::string>{}));

    if (is_given(username) && is_given(password) && auth_method) {
        if (*auth_method == "basic") request.auth.scheme = AuthScheme::basic;
        if (*auth_method == "digest") request.auth.scheme = AuthScheme::digest;
        if (request.auth.scheme != AuthScheme::none) {
            request.auth.username = *username;
            request.auth.password = *password;
        }
    }

    // The caller's map goes through put() too, so a duplicate key in it
    // keeps its first position and its last value.
    if (is_given(o.params)) {
        ParamsWriter writer(request.params);
        for (const auto& [key, value] : *o.params) writer.put(key, value);
    }
    parse_params(request.params, options.list("param").value_or(std::vector<std::string>{}));
    return request;
}

}  // namespace kespplugin::http
