#include "kespplugin/http/http.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kespplugin/detail/unicode.hpp"
#include "kespplugin/http/curl_easy.hpp"
#include "kespplugin/http/redact.hpp"
#include "kespplugin/http/tls_reach.hpp"

namespace kespplugin::http {

namespace {

// The option of a TLS file that the request names but no TLS of it could
// use: it would be ignored without a word.
std::optional<std::string_view> tls_option_without_tls(const Request& request) {
    if (detail::can_reach_tls(request)) return std::nullopt;
    if (request.ca_file) return "--ca-file";
    if (request.client_cert) return "--client-cert";
    if (request.client_key) return "--client-key";
    return std::nullopt;
}

// A refused host name as the report shows it: on one line, control
// characters and Unicode's line breaks (U+0085, U+2028, ...) as \xHH for
// each of their bytes, and a password before an '@' hidden.
std::string shown_host(std::string_view host) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string text = detail::redacted_url(host);
    std::string shown;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto [c, length] = kespplugin::detail::decode_utf8(text, pos);
        const bool escaped = c < 0x20 || (c >= 0x7F && c <= 0x9F) || kespplugin::detail::is_line_break(c);
        for (const char ch : std::string_view(text).substr(pos, length)) {
            const auto byte = static_cast<unsigned char>(ch);
            if (escaped)
                shown.append("\\x").append(1, hex[byte >> 4]).append(1, hex[byte & 0x0F]);
            else
                shown.push_back(ch);
        }
        pos += length;
    }
    return shown;
}

}  // namespace

HttpPlugin::HttpPlugin(std::string shortname, std::string version, std::string usage, std::string description)
    : GenericPlugin(std::move(shortname), std::move(version), std::move(usage), std::move(description)) {}

void HttpPlugin::add_default_arguments() {
    auto& p = parser();
    p.add_argument({"-H", "--hostname"}, {.help = "Hostname / Target"});
    p.add_argument({"-p", "--port"}, {.help = "define specific HTTP(S) port", .kind = ArgKind::integer});
    p.add_argument({"--ssl"}, {.help = "Use HTTPS (Default: False)", .kind = ArgKind::flag});
    p.add_argument({"--path"}, {.help = "Path to check (Default: /)", .default_value = "/"});
    p.add_argument({"--method"}, {.help = "HTTP method (GET, POST, HEAD, ...)", .default_value = "GET"});
    p.add_argument({"--auth_method"}, {.help = "method for authentication (basic)"});
    p.add_argument({"--data"}, {.help = "Optional request body (for POST/PUT)"});
    p.add_argument({"--header"},
                   {.help = "Custom HTTP header (can be used multiple times)", .kind = ArgKind::repeatable});
    p.add_argument(
        {"--timeout"},
        {.help = "Timeout in seconds (Default: 30s)", .kind = ArgKind::integer, .default_value = 30});
    p.add_argument({"--ssl_verify"}, {.help = "Enable SSL certificate verification", .kind = ArgKind::flag});
    p.add_argument({"--proxy"}, {.help = "Proxy URL (http://proxy:port)"});
    p.add_argument({"--username"}, {.help = "Username for HTTP Basic Auth"});
    p.add_argument({"--password"}, {.help = "Password for HTTP Basic Auth"});
    p.add_argument({"--follow-redirects"},
                   {.help = "Follow HTTP redirects (Default: False)", .kind = ArgKind::flag});
    p.add_argument({"--param"}, {.help = "Query parameter in form key=value (can be used multiple times)",
                                 .kind = ArgKind::repeatable});
    p.add_argument({"-V", "--version"}, {.kind = ArgKind::version});
    p.add_argument({"-v", "--verbose"}, {.help = "Verbose output", .kind = ArgKind::flag});
    p.add_argument({"-l", "--list"},
                   {.help = "Optional plugin information or data listing", .kind = ArgKind::flag});
    p.add_argument({"-w", "--warning"}, {.help = "Warning threshold"});
    p.add_argument({"-c", "--critical"}, {.help = "Critical threshold"});
    // Later additions: abbreviations that fit the options above (such as
    // --c for --critical) keep selecting those.
    p.add_argument(
        {"--servername"},
        {.help = "Name of the virtual host: Host header, TLS server name and the name the certificate "
                 "must carry; the connection still goes to -H/-p (Default: -H)",
         .yields_abbreviations = true});
    p.add_argument({"--ca-file"},
                   {.help = "PEM file of the CA certificates to trust instead of the system store; "
                            "turns on certificate verification",
                    .yields_abbreviations = true});
    p.add_argument({"--client-cert"}, {.help = "PEM client certificate for TLS client authentication",
                                       .yields_abbreviations = true});
    p.add_argument({"--client-key"},
                   {.help = "PEM private key of the client certificate (Default: the certificate "
                            "file)",
                    .yields_abbreviations = true});
    p.add_argument({"--socket"},
                   {.help = "Unix domain socket to talk HTTP (or HTTPS with --ssl) over; -H or "
                            "--servername then only names the Host header (Default: localhost) and "
                            "-p is ignored",
                    .yields_abbreviations = true});
}

std::pair<long, std::string> HttpPlugin::http_call(const CallOverrides& overrides) {
    HttpResponse response = http_call_response(overrides);
    return {response.status, std::move(response.body)};
}

HttpResponse HttpPlugin::http_call_response(const CallOverrides& overrides) {
    const Args unparsed;  // before parse_args only the overrides count
    const Args& options = args ? *args : unparsed;
    const Request request = build_request(options, overrides);
    if (const auto option = tls_option_without_tls(request))
        exit_on_usage_error("argument " + std::string(*option) + ": needs --ssl or an https:// proxy");
    // The name goes into the URL: '@', '/' and the like would make another
    // host of it, or user and password.
    if (const auto host = refused_host(options, overrides))
        exit_on_error("HTTP request failed: '" + shown_host(*host) + "' is not a host name or address");
    return http_request(request);
}

HttpResponse HttpPlugin::http_request(const Request& request) {
    auto outcome = detail::CurlEasy().perform(request);
    if (auto* failure = std::get_if<std::string>(&outcome)) exit_on_error(std::move(*failure));
    return std::move(std::get<HttpResponse>(outcome));
}

}  // namespace kespplugin::http
