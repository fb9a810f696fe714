#include "kespplugin/http/http.hpp"

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "kespplugin/given.hpp"
#include "kespplugin/http/detail/curl_easy.hpp"
#include "kespplugin/http/detail/password_source.hpp"
#include "kespplugin/http/detail/preflight.hpp"
#include "kespplugin/http/detail/redact.hpp"

namespace kespplugin::http {

namespace {

// Performs a request that passed the preflight; ends the run UNKNOWN when
// it fails.
HttpResponse send(GenericPlugin& plugin, const Request& request) {
    auto outcome = detail::CurlEasy().perform_preflighted(request);
    if (auto* failure = std::get_if<std::string>(&outcome)) plugin.exit_on_error(std::move(*failure));
    return std::move(std::get<HttpResponse>(outcome));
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
    // The proxy's credentials and the password are overwritten in argv
    // once parsed, so that other users no longer see them in ps.
    p.add_argument({"--proxy"}, {.help = "Proxy URL (http://proxy:port)", .secret = detail::url_userinfo});
    p.add_argument({"--username"}, {.help = "Username for HTTP Basic Auth"});
    p.add_argument({"--password"}, {.help = "Password for HTTP Basic Auth", .secret = whole_value});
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

void HttpPlugin::add_password_source_arguments() {
    add_argument({"--password-env"},
                 {.help = "Read the password from the environment variable NAME instead of --password, "
                          "which every user of the machine can see in the process list",
                  .yields_abbreviations = true,
                  .metavar = "NAME"});
    add_argument({"--password-file"},
                 {.help = "Read the password from the first line of FILE instead of --password",
                  .yields_abbreviations = true,
                  .metavar = "FILE"});
    password_sources_ = true;
}

void HttpPlugin::add_ip_version_arguments() {
    add_argument({"-4", "--use-ipv4"},
                 {.help = "Connect over IPv4 only: resolve the host name (or the proxy's) to IPv4 "
                          "addresses alone",
                  .kind = ArgKind::flag,
                  .yields_abbreviations = true});
    add_argument({"-6", "--use-ipv6"},
                 {.help = "Connect over IPv6 only: resolve the host name (or the proxy's) to IPv6 "
                          "addresses alone",
                  .kind = ArgKind::flag,
                  .yields_abbreviations = true});
    ip_version_arguments_ = true;
}

void HttpPlugin::check_parsed_args() {
    GenericPlugin::check_parsed_args();
    // 0 or below is no limit; above libcurl's longest it would refuse
    // every request as a bad argument.
    if (const auto timeout = args->has("timeout") ? args->integer("timeout") : std::nullopt;
        timeout && *timeout > max_timeout_seconds)
        exit_on_usage_error("argument --timeout: must be at most " + std::to_string(max_timeout_seconds) +
                            " seconds (0 or below: no limit), not '" + std::to_string(*timeout) + "'");
    if (password_sources_) {
        const char* given = nullptr;
        for (const auto& [dest, name] :
             {std::pair{"password", "--password"}, std::pair{"password_env", "--password-env"},
              std::pair{"password_file", "--password-file"}}) {
            if (!args->text(dest)) continue;
            if (given)
                exit_on_usage_error(std::string("argument ") + name + ": not allowed with argument " + given);
            given = name;
        }
    }
    if (ip_version_arguments_ && args->flag("use_ipv4") && args->flag("use_ipv6"))
        exit_on_usage_error("argument -6/--use-ipv6: not allowed with argument -4/--use-ipv4");
}

std::optional<IpVersion> HttpPlugin::option_ip_version() const {
    if (!ip_version_arguments_ || !args) return std::nullopt;
    if (args->flag("use_ipv4")) return IpVersion::v4;
    if (args->flag("use_ipv6")) return IpVersion::v6;
    return std::nullopt;
}

const std::optional<std::string>& HttpPlugin::source_password() {
    if (!source_password_) {
        detail::PasswordSource source;
        if (!password_sources_ || !args) {
            source_password_.emplace();
            return *source_password_;
        }
        if (const auto name = args->text("password_env"))
            source = detail::password_from_environment(*name, std::getenv(name->c_str()));
        else if (const auto path = args->text("password_file"))
            source = detail::password_from_file(*path);
        if (!source.password && !source.failure.empty()) exit_on_error(std::move(source.failure));
        source_password_ = std::move(source.password);
    }
    return *source_password_;
}

std::pair<long, std::string> HttpPlugin::http_call(const CallOverrides& overrides) {
    HttpResponse response = http_call_response(overrides);
    return {response.status, std::move(response.body)};
}

HttpResponse HttpPlugin::http_call_response(const CallOverrides& overrides) {
    const Args unparsed;  // before parse_args only the overrides count
    const Args& options = args ? *args : unparsed;
    const auto names = detail::host_names(options, overrides);
    if (detail::names_nobody(names)) exit_on_error("no host name given (-H)");
    const Request request = [&] {
        // A caller's password and IP version win over those of the options.
        const bool own_password = is_given(overrides.password) || !source_password();
        const auto ip_version = option_ip_version();
        const bool own_ip_version =
            (overrides.ip_version && *overrides.ip_version != IpVersion::any) || !ip_version;
        if (own_password && own_ip_version) return build_request(options, overrides);
        CallOverrides completed = overrides;
        if (!own_password) completed.password = source_password();
        if (!own_ip_version) completed.ip_version = ip_version;
        return build_request(options, completed);
    }();
    if (auto refusal = detail::preflight(request, names)) {
        if (refusal->kind == detail::Refusal::Kind::usage) exit_on_usage_error(refusal->text);
        exit_on_error(std::move(refusal->text));
    }
    return send(*this, request);
}

HttpResponse HttpPlugin::http_request(const Request& request) {
    if (auto refusal = detail::preflight(request, std::nullopt)) exit_on_error(std::move(refusal->text));
    return send(*this, request);
}

}  // namespace kespplugin::http
