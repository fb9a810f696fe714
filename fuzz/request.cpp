// Fuzz target: the request builder.
//
// The input is lines. A line "o.NAME=VALUE" sets a field of the check's
// overrides (o.port takes an integer; o.ssl, o.ssl_verify and
// o.follow_redirects are true when given; o.param=KEY=VALUE adds a query
// parameter; a plain "o.method" clears the method). Every other line is one
// command-line argument "--LINE", parsed with HttpPlugin's real option
// table, so "hostname=::1" gives --hostname=::1 and "ssl" gives --ssl; a
// command line the parser refuses is left to the option fuzz target.
//
// Checked: the scheme follows --ssl and the override; the host, port,
// method, body, timeout, authentication, server name, socket and
// certificate files are taken from the override when given, else from
// the options; the URL names the server name (over a socket: else -H,
// else localhost, on the scheme's port) and the connection goes to -H
// only when that is another host and no proxy or socket is between; a
// CA file turns verification on; libcurl's URL parser reads the URL
// back to the same host and port for every ordinary host name, IPv4 and
// IPv6 address (bracketed or not), and a NUL byte in host or path makes
// the preflight refuse the request before libcurl could cut the URL;
// headers and query parameters have unique, trimmed names and the value
// of the last text that named them; a header with a CR or LF inside its
// name or value makes the preflight refuse the request; the query appended
// to the URL form-decodes back to the parameters; a host and server
// name that pass as host names give the URL no user part and no other
// port.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "invariant.hpp"
#include "kespplugin/given.hpp"
#include "kespplugin/http/detail/preflight.hpp"
#include "kespplugin/http/http.hpp"
#include "kespplugin/http/query.hpp"
#include "kespplugin/http/request.hpp"
#include "kespplugin/text.hpp"

namespace {

using kespplugin::is_given;
using kespplugin::http::AuthScheme;
using kespplugin::http::CallOverrides;
using kespplugin::http::Params;
using kespplugin::http::Request;

const kespplugin::ArgumentParser& http_parser() {
    static kespplugin::http::HttpPlugin plugin;
    return plugin.parser();
}

std::optional<std::int64_t> read_integer(std::string_view text) {
    std::int64_t v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

void set_override(CallOverrides& o, std::string_view line) {
    const auto at = line.find('=');
    const std::string_view name = line.substr(0, at);
    const std::optional<std::string> value =
        at == std::string_view::npos ? std::nullopt : std::optional(std::string(line.substr(at + 1)));
    if (name == "hostname")
        o.hostname = value;
    else if (name == "port")
        o.port = value ? read_integer(*value) : std::nullopt;
    else if (name == "username")
        o.username = value;
    else if (name == "password")
        o.password = value;
    else if (name == "path")
        o.path = value;
    else if (name == "method")
        o.method = value;
    else if (name == "data")
        o.data = value;
    else if (name == "proxy")
        o.proxy = value;
    else if (name == "auth_method")
        o.auth_method = value;
    else if (name == "ssl")
        o.ssl = true;
    else if (name == "ssl_verify")
        o.ssl_verify = true;
    else if (name == "follow_redirects")
        o.follow_redirects = true;
    else if (name == "servername")
        o.servername = value;
    else if (name == "socket")
        o.socket = value;
    else if (name == "ca_file")
        o.ca_file = value;
    else if (name == "client_cert")
        o.client_cert = value;
    else if (name == "client_key")
        o.client_key = value;
    else if (name == "param" && value) {
        const auto eq = value->find('=');
        if (!o.params) o.params.emplace();
        kespplugin::http::put(*o.params, value->substr(0, eq),
                              eq == std::string::npos ? "" : value->substr(eq + 1));
    }
}

std::optional<std::string> pick(const std::optional<std::string>& given,
                                const std::optional<std::string>& option) {
    return is_given(given) ? given : option;
}

bool blank(char32_t c) { return kespplugin::is_white_space(c); }

// No white space at either end.
bool trimmed(std::string_view text) {
    if (text.empty()) return true;
    std::vector<char32_t> points;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = kespplugin::decode_utf8(text, pos);
        points.push_back(d.code_point);
        pos += d.length;
    }
    return !blank(points.front()) && !blank(points.back());
}

// Names unique; every "name<sep>value" text in `texts` sets its trimmed
// name to its trimmed value, the last one winning. Entries that no text
// set (a caller's query map) are kept verbatim, so only those from texts
// are checked for white space.
void check_map(const Params& map, const std::vector<std::string>& texts, char sep) {
    for (std::size_t i = 0; i < map.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) FUZZ_CHECK(map[j].first != map[i].first);
    for (auto text = texts.rbegin(); text != texts.rend(); ++text) {
        const auto at = text->find(sep);
        if (at == std::string::npos) continue;
        const std::string name(kespplugin::trim_white_space(std::string_view(*text).substr(0, at)));
        bool later = false;
        for (auto t = texts.rbegin(); t != text; ++t)
            later |= t->find(sep) != std::string::npos &&
                     kespplugin::trim_white_space(std::string_view(*t).substr(0, t->find(sep))) == name;
        if (later) continue;
        const auto value = kespplugin::trim_white_space(std::string_view(*text).substr(at + 1));
        FUZZ_CHECK(trimmed(name) && trimmed(value));
        bool found = false;
        for (const auto& [k, v] : map)
            if (k == name) found = v == value;
        FUZZ_CHECK(found);
    }
}

std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            FUZZ_CHECK(i + 2 < text.size());
            unsigned byte = 0;
            const auto res = std::from_chars(text.data() + i + 1, text.data() + i + 3, byte, 16);
            FUZZ_CHECK(res.ec == std::errc{} && res.ptr == text.data() + i + 3);
            out.push_back(static_cast<char>(byte));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void check_query(const Request& r) {
    const std::string full = kespplugin::http::append_query(r.url, r.params);
    if (r.params.empty()) {
        FUZZ_CHECK(full == r.url);
        return;
    }
    if (r.url.find_first_of("?#") != std::string::npos) return;
    FUZZ_CHECK(full.starts_with(r.url + "?"));
    const auto pairs = fuzz::split(std::string_view(full).substr(r.url.size() + 1), '&');
    FUZZ_CHECK(pairs.size() == r.params.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto eq = pairs[i].find('=');
        FUZZ_CHECK(eq != std::string::npos);
        FUZZ_CHECK(form_decode(std::string_view(pairs[i]).substr(0, eq)) == r.params[i].first);
        FUZZ_CHECK(form_decode(std::string_view(pairs[i]).substr(eq + 1)) == r.params[i].second);
    }
}

bool is_ipv4(const std::string& host) {
    unsigned char buf[sizeof(in_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1;
}

std::optional<std::string> ipv6_literal(std::string host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET6, host.c_str(), buf) == 1 ? std::optional(host) : std::nullopt;
}

// A DNS-style name starting with a letter, so that libcurl takes it as a
// name and not as a numeric address it would rewrite.
bool is_plain_name(std::string_view host) {
    if (host.empty() || !std::isalpha(static_cast<unsigned char>(host.front()))) return false;
    if (host.back() == '.' || host.find("..") != std::string_view::npos) return false;
    for (const char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    return true;
}

bool plain_path(std::string_view path) {
    if (path.empty()) return true;
    if (path.front() != '/') return false;
    for (const char c : path)
        if (c <= ' ' || c >= 0x7f) return false;
    return true;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// libcurl must find the intended host and port in the URL.
void check_url(const Request& r, const std::string& host, std::int64_t port, const std::string& path) {
    const auto v6 = ipv6_literal(host);
    if (!(is_plain_name(host) || is_ipv4(host) || v6) || port < 1 || port > 65535 || !plain_path(path))
        return;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    FUZZ_CHECK(url);
    const CURLUcode set = curl_url_set(url.get(), CURLUPART_URL, r.url.c_str(), 0);
    if (set != CURLUE_OK)
        (void)std::fprintf(stderr, "libcurl refuses the URL '%s': %s\n", r.url.c_str(),
                           curl_url_strerror(set));
    FUZZ_CHECK(set == CURLUE_OK);
    char* part = nullptr;
    FUZZ_CHECK(curl_url_get(url.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK);
    std::string got(part);
    curl_free(part);
    if (v6) {
        FUZZ_CHECK(got.size() > 2 && got.front() == '[' && got.back() == ']');
        unsigned char want[sizeof(in6_addr)], have[sizeof(in6_addr)];
        FUZZ_CHECK(inet_pton(AF_INET6, v6->c_str(), want) == 1);
        FUZZ_CHECK(inet_pton(AF_INET6, got.substr(1, got.size() - 2).c_str(), have) == 1);
        FUZZ_CHECK(std::memcmp(want, have, sizeof want) == 0);
    } else {
        FUZZ_CHECK(lower(got) == lower(host));
    }
    FUZZ_CHECK(curl_url_get(url.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK);
    got = part;
    curl_free(part);
    FUZZ_CHECK(got == std::to_string(port));
}

// A host and server name that pass as host names never give the URL a
// user part or another port: whatever libcurl reads from it, it reads the
// port that was asked for and no credentials.
void check_accepted_host(const Request& r, const kespplugin::Args& args, const CallOverrides& o,
                         std::int64_t port, const std::string& path) {
    if (kespplugin::http::refused_host(args, o) || port < 1 || port > 65535 || !plain_path(path)) return;
    if (r.url.find('\0') != std::string::npos) return;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    FUZZ_CHECK(url);
    if (curl_url_set(url.get(), CURLUPART_URL, r.url.c_str(), 0) != CURLUE_OK) return;
    char* part = nullptr;
    FUZZ_CHECK(curl_url_get(url.get(), CURLUPART_USER, &part, 0) == CURLUE_NO_USER);
    FUZZ_CHECK(curl_url_get(url.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK);
    const std::string got(part);
    curl_free(part);
    FUZZ_CHECK(got == std::to_string(port));
}

// The URL's port and path, as check_target found them.
struct Target {
    std::int64_t port = 0;
    std::string path;
};

// The scheme follows --ssl; the URL names the server name, else the
// address (over a socket, else localhost, on the scheme's port), and
// libcurl reads it back so; the connection goes elsewhere only as the
// server name, proxy and socket say.
Target check_target(const Request& r, const kespplugin::Args& args, const CallOverrides& o) {
    const bool tls = o.ssl || args.flag("ssl");
    FUZZ_CHECK(r.url.starts_with(tls ? "https://" : "http://"));
    const std::string address = pick(o.hostname, args.text("hostname")).value_or("");
    const auto servername = pick(o.servername, args.text("servername"));
    const auto socket = pick(o.socket, args.text("socket"));
    const auto proxy = pick(o.proxy, args.text("proxy"));
    // The URL names the server name, else the address; over a socket,
    // else localhost, on the scheme's port.
    std::string host = is_given(servername) ? *servername : address;
    std::int64_t port = is_given(o.port) ? *o.port : args.integer("port").value_or(tls ? 443 : 80);
    if (is_given(socket)) {
        if (host.empty()) host = "localhost";
        port = tls ? 443 : 80;
        FUZZ_CHECK(r.unix_socket == socket && !r.proxy && !r.connect_to);
    } else {
        FUZZ_CHECK(!r.unix_socket);
        FUZZ_CHECK(r.proxy == proxy);
        // The connection goes to the address when the name is another
        // one, unless a proxy connects.
        const bool elsewhere =
            is_given(servername) && !address.empty() && address != *servername && !is_given(proxy);
        FUZZ_CHECK(r.connect_to.has_value() == elsewhere);
    }
    const std::string path = pick(o.path, args.text("path")).value_or("");
    if ((host + path).find('\0') != std::string::npos)
        FUZZ_CHECK(kespplugin::http::detail::text_with_nul(r) == std::optional<std::string_view>("URL"));
    else if (!r.connect_to || r.connect_to->find('\0') == std::string::npos)
        check_url(r, host, port, path);
    return {.port = port, .path = path};
}

// Credentials go with the scheme of --auth_method only when both the
// user name and the password are given.
AuthScheme check_auth(const Request& r, const kespplugin::Args& args, const CallOverrides& o) {
    const auto username = pick(o.username, args.text("username"));
    const auto password = pick(o.password, args.text("password"));
    const auto auth_method = pick(o.auth_method, args.text("auth_method"));
    const bool credentials = is_given(username) && is_given(password);
    const AuthScheme scheme = !credentials || !auth_method ? AuthScheme::none
                              : *auth_method == "basic"    ? AuthScheme::basic
                              : *auth_method == "digest"   ? AuthScheme::digest
                                                           : AuthScheme::none;
    FUZZ_CHECK(r.auth.scheme == scheme);
    if (scheme == AuthScheme::none) {
        FUZZ_CHECK(r.auth.username.empty() && r.auth.password.empty());
    } else {
        FUZZ_CHECK(r.auth.username == *username && r.auth.password == *password);
    }
    return scheme;
}

// Headers as check_map says; a line break in a header, in the method or in
// a Digest user name is found by the preflight.
void check_headers(const Request& r, const kespplugin::Args& args, AuthScheme scheme) {
    check_map(r.headers, args.list("header").value_or(std::vector<std::string>{}), ':');
    bool line_break = false;
    for (const auto& [name, value] : r.headers)
        line_break |= (name + value).find_first_of("\r\n") != std::string::npos;
    FUZZ_CHECK(kespplugin::http::detail::header_with_line_break(r).has_value() == line_break);
    // The method and a Digest user name go into the request as they are.
    const auto has_line_break = [](std::string_view text) {
        return text.find_first_of("\r\n") != std::string_view::npos;
    };
    std::optional<std::string_view> raw_field;
    if (has_line_break(r.method))
        raw_field = "method";
    else if (scheme == AuthScheme::digest && has_line_break(r.auth.username))
        raw_field = "user name";
    FUZZ_CHECK(kespplugin::http::detail::text_with_line_break(r) == raw_field);
}

// Query parameters as check_map says; the caller's own are kept where no
// --param names them.
void check_params(const Request& r, const kespplugin::Args& args, const CallOverrides& o) {
    const auto params = args.list("param").value_or(std::vector<std::string>{});
    check_map(r.params, params, '=');
    if (is_given(o.params))
        for (const auto& [key, value] : *o.params) {
            bool from_option = false;
            for (const auto& text : params)
                from_option |=
                    text.find('=') != std::string::npos &&
                    kespplugin::trim_white_space(std::string_view(text).substr(0, text.find('='))) == key;
            if (from_option) continue;
            bool found = false;
            for (const auto& [k, v] : r.params)
                if (k == key) found = v == value;
            FUZZ_CHECK(found);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    CallOverrides o;
    std::vector<std::string> arguments;
    if (size > 0) {
        for (const auto& line : fuzz::split(fuzz::as_text(data, size), '\n')) {
            if (line.starts_with("o."))
                set_override(o, std::string_view(line).substr(2));
            else
                arguments.push_back("--" + line);
        }
    }
    const auto outcome = http_parser().parse(arguments, "check");
    if (outcome.kind != kespplugin::ParseOutcome::Kind::args) return 0;
    const kespplugin::Args& args = outcome.args;

    const Request r = kespplugin::http::build_request(args, o);

    const Target target = check_target(r, args, o);
    FUZZ_CHECK(r.method == pick(o.method, args.text("method")).value_or(""));
    FUZZ_CHECK(r.body == pick(o.data, args.text("data")));
    FUZZ_CHECK(r.timeout == args.integer("timeout").value_or(30));
    // A CA file given at all, even empty (the system store), verifies.
    const auto ca_file = pick(o.ca_file, args.text("ca_file"));
    FUZZ_CHECK(r.ca_file == ca_file);
    FUZZ_CHECK(r.ssl_verify == (o.ssl_verify || args.flag("ssl_verify") || ca_file.has_value()));
    const auto cert = pick(o.client_cert, args.text("client_cert"));
    const auto key = pick(o.client_key, args.text("client_key"));
    FUZZ_CHECK(r.client_cert == (is_given(cert) ? cert : std::nullopt));
    FUZZ_CHECK(r.client_key == (is_given(key) ? key : r.client_cert));
    FUZZ_CHECK(r.follow_redirects == (o.follow_redirects || args.flag("follow_redirects")));

    const AuthScheme scheme = check_auth(r, args, o);
    check_headers(r, args, scheme);
    check_params(r, args, o);
    check_query(r);
    check_accepted_host(r, args, o, target.port, target.path);
    return 0;
}
