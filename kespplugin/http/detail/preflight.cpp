/*
 * Checks a request against its rules before it is sent and returns the first broken one as a
 * Refusal. For a request built from options, preflight first refuses a TLS file that no TLS could
 * use as a usage error, then a refused host or server name. broken_rule then runs the remaining
 * checks in a fixed order: NUL bytes, header line breaks, method or Digest user name line breaks,
 * a key without a certificate, a TLS file without TLS, an address of the other IP family, an
 * unusable file and an unconverted international name. Run-time texts pass through shown_failure,
 * which hides proxy passwords.
 */
#include "kespplugin/http/detail/preflight.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <utility>

#include "kespplugin/given.hpp"
#include "kespplugin/http/detail/failure_text.hpp"
#include "kespplugin/http/detail/tls_reach.hpp"
#include "kespplugin/http/host_name.hpp"
#include "kespplugin/http/query.hpp"

namespace kespplugin::http::detail {

namespace {

constexpr std::string_view failed = "HTTP request failed: ";

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The first host name that the request would send as raw UTF-8 for want
// of a libcurl that converts it, to a proxy even.
std::optional<std::string> unconverted_host_name(const Request& request, const Surroundings& surroundings) {
    // A libcurl that converts international names sends none raw, so nothing needs checking.
    if (surroundings.converts_idn()) return std::nullopt;
    const auto refuse = [](std::string_view what, const std::string& host) {
        return std::string(failed) + "the " + std::string(what) + " " + host +
               " is an international domain name, and this build's libcurl has no IDN support to convert it";
    };
    // The host is taken from the URL with the query parameters appended, the form in which the
    // request is sent.
    const std::string host = url_host(append_query(request.url, request.params), 0);
    if (is_international(host)) return refuse("host name", host);
    // An empty proxy string counts as no proxy, as in address_of_other_family.
    if (request.proxy && !request.proxy->empty()) {
        // A proxy is often written without a scheme; these libcurl URL flags let it be parsed
        // anyway.
        const std::string proxy = url_host(*request.proxy, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
        if (is_international(proxy)) return refuse("proxy host name", proxy);
    }
    return std::nullopt;
}

// The rules on the request's own texts and files, in their order, as
// the text of the first one broken.
std::optional<std::string> broken_rule(const Request& request, std::optional<std::string_view> tls_option,
                                       const Surroundings& surroundings) {
    // The first rule broken decides the text: a request with both a NUL byte and a header line
    // break is reported for the NUL.
    if (const auto field = text_with_nul(request))
        return std::string(failed) + "the " + std::string(*field) + " contains a NUL byte";
    if (const auto name = header_with_line_break(request))
        return std::string(failed) + "the header '" + *name + "' contains a line break (CR or LF)";
    // Neither the method nor the user name is shown.
    if (const auto field = text_with_line_break(request))
        return std::string(failed) + "the " + std::string(*field) + " contains a line break (CR or LF)";
    // The key's path is passed through one_line, since no rule above looks for line breaks in it.
    if (request.client_key && !request.client_cert)
        return one_line(std::string(failed) + "client key " + *request.client_key +
                        " given without a client certificate");
    // A client key without a certificate is refused above, so this is a
    // CA file or a client certificate.
    if (tls_option)
        return std::string(failed) + "a CA file or client certificate needs an https:// URL or proxy";
    if (auto family = address_of_other_family(request)) return family;
    // The problem text holds the file's path, so one_line keeps the report on one line.
    if (auto problem = surroundings.unusable_file(request)) return one_line(std::string(failed) + *problem);
    return unconverted_host_name(request, surroundings);
}

}  // namespace

std::optional<std::string> address_of_other_family(const Request& request) {
    // Without a chosen IP version, or over a Unix socket (which goes to no IP address), no family
    // can conflict.
    if (request.ip_version == IpVersion::any || request.unix_socket) return std::nullopt;
    const bool proxied = request.proxy && !request.proxy->empty();
    // What the connection goes to: the proxy, else the -H address of a
    // --servername request, else the URL's host.
    std::string address = proxied ? url_host(*request.proxy, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME)
                          : request.connect_to ? *request.connect_to
                                               : url_host(append_query(request.url, request.params), 0);
    // A bracketed literal such as [fe80::1%eth0] loses its brackets, and the next line cuts the
    // zone.
    if (address.size() > 1 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    const std::string bare = address.substr(0, address.find('%'));  // without an IPv6 zone
    // in6_addr is the larger of the two address sizes, so one buffer serves both parses; only
    // whether a parse succeeds is used.
    unsigned char buffer[sizeof(in6_addr)];
    const bool v4 = inet_pton(AF_INET, bare.c_str(), buffer) == 1;
    const bool v6 = !v4 && inet_pton(AF_INET6, bare.c_str(), buffer) == 1;
    const bool v6_only = request.ip_version == IpVersion::v6;
    if (v6_only ? !v4 : !v6) return std::nullopt;
    const std::string whose = proxied ? "the proxy's address " : "";
    return std::string(failed) + (v6_only ? "-6 (IPv6 only)" : "-4 (IPv4 only)") + " given, but " + whose +
           address + " is an " + (v6_only ? "IPv4" : "IPv6") + " address: leave out " +
           (v6_only ? "-6" : "-4") + " or give an " + (v6_only ? "IPv6" : "IPv4") + " address" +
           (proxied ? " of the proxy" : "");
}

std::optional<Refusal> preflight(const Request& request, const std::optional<HostNames>& names,
                                 const Surroundings& surroundings) {
    // Worked out once: it is a usage error for a request built from options and otherwise goes
    // into broken_rule.
    const auto tls_option = tls_option_without_tls(request);
    if (names) {
        if (tls_option)
            return Refusal{Refusal::Kind::usage,
                           "argument " + std::string(*tls_option) + ": needs --ssl or an https:// proxy"};
        // The name goes into the URL: '@', '/' and the like would make
        // another host of it, or user and password.
        if (const auto host = refused_name(*names))
            return Refusal{Refusal::Kind::run_time,
                           std::string(failed) + "'" + shown_host(*host) + "' is not a host name or address"};
    }
    if (auto text = broken_rule(request, tls_option, surroundings))
        return Refusal{Refusal::Kind::run_time, shown_failure(std::move(*text), request)};
    return std::nullopt;
}

std::optional<std::string_view> tls_option_without_tls(const Request& request) {
    // A request that can reach TLS may carry any TLS file.
    if (can_reach_tls(request)) return std::nullopt;
    // When several are given, the CA file is named first, then the certificate, then the key.
    if (request.ca_file) return "--ca-file";
    if (request.client_cert) return "--client-cert";
    if (request.client_key) return "--client-key";
    return std::nullopt;
}

bool names_nobody(const HostNames& names) {
    return !is_given(names.hostname) && !is_given(names.servername) && !is_given(names.socket);
}

std::optional<std::string> refused_name(const HostNames& names) {
    // The host name is tried before the server name; the socket is not looked at.
    for (const auto* name : {&names.hostname, &names.servername})
        if (is_given(*name) && !is_host_name_or_address(**name)) return *name;
    return std::nullopt;
}

std::optional<std::string_view> text_with_nul(const Request& request) {
    const auto nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    // The fields are tried in this order and the first hit is named.
    if (nul(request.url)) return "URL";
    if (nul(request.method)) return "method";
    for (const auto& [name, value] : request.headers)
        if (nul(name) || nul(value)) return "header";
    // The user name and password are looked at only when an auth scheme is set.
    if (request.auth.scheme != AuthScheme::none) {
        if (nul(request.auth.username)) return "user name";
        if (nul(request.auth.password)) return "password";
    }
    if (request.proxy && nul(*request.proxy)) return "proxy";
    const std::pair<const std::optional<std::string>*, std::string_view> files[] = {
        {&request.connect_to, "address"},    {&request.unix_socket, "socket"},
        {&request.ca_file, "CA file"},       {&request.client_cert, "client certificate"},
        {&request.client_key, "client key"},
    };
    for (const auto& [text, field] : files)
        if (*text && nul(**text)) return field;
    return std::nullopt;
}

std::optional<std::string> header_with_line_break(const Request& request) {
    for (const auto& [name, value] : request.headers) {
        if (!has_line_break(name) && !has_line_break(value)) continue;
        std::string shown;
        // Only the header's name is shown, with CR and LF escaped, even when the break is in the
        // value, which never enters the text.
        for (const char c : name) {
            if (c == '\r')
                shown += "\\r";
            else if (c == '\n')
                shown += "\\n";
            else
                shown += c;
        }
        return shown;
    }
    return std::nullopt;
}

std::optional<std::string_view> text_with_line_break(const Request& request) {
    if (has_line_break(request.method)) return "method";
    // A Basic user name is not checked here, only a Digest one.
    if (request.auth.scheme == AuthScheme::digest && has_line_break(request.auth.username))
        return "user name";
    return std::nullopt;
}

}  // namespace kespplugin::http::detail
