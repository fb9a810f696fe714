// The request builder: options and overrides in, request description out.
#include "kespplugin/http/request.hpp"

#include <gtest/gtest.h>

#include "kespplugin/http/http.hpp"
#include "kespplugin/text.hpp"

namespace {

using kespplugin::ArgKind;
using kespplugin::ParseOutcome;
using namespace kespplugin::http;
using kespplugin::trim_white_space;

// Parses `argv` with HttpPlugin's own option set and builds the request.
Request build(const std::vector<std::string>& argv, const CallOverrides& overrides = {}) {
    HttpPlugin plugin("t");
    const ParseOutcome outcome = plugin.parser().parse(argv, "t");
    EXPECT_EQ(outcome.kind, ParseOutcome::Kind::args) << outcome.text;
    return build_request(outcome.args, overrides);
}

TEST(HttpOptions, TheTwentyOptionsThenTheConnectionOptionsInOrder) {
    struct Expected {
        std::vector<std::string> short_flags, long_flags;
        std::string dest;
        ArgKind kind;
        std::string help;
    };
    // One row per line, as a table.
    // clang-format off
    const std::vector<Expected> table = {
        {{"h"}, {"help"}, "help", ArgKind::flag, ""},
        {{"H"}, {"hostname"}, "hostname", ArgKind::value, "Hostname / Target"},
        {{"p"}, {"port"}, "port", ArgKind::integer, "define specific HTTP(S) port"},
        {{}, {"ssl"}, "ssl", ArgKind::flag, "Use HTTPS (Default: False)"},
        {{}, {"path"}, "path", ArgKind::value, "Path to check (Default: /)"},
        {{}, {"method"}, "method", ArgKind::value, "HTTP method (GET, POST, HEAD, ...)"},
        {{}, {"auth_method"}, "auth_method", ArgKind::value, "method for authentication (basic)"},
        {{}, {"data"}, "data", ArgKind::value, "Optional request body (for POST/PUT)"},
        {{}, {"header"}, "header", ArgKind::repeatable, "Custom HTTP header (can be used multiple times)"},
        {{}, {"timeout"}, "timeout", ArgKind::integer, "Timeout in seconds (Default: 30s)"},
        {{}, {"ssl_verify"}, "ssl_verify", ArgKind::flag, "Enable SSL certificate verification"},
        {{}, {"proxy"}, "proxy", ArgKind::value, "Proxy URL (http://proxy:port)"},
        {{}, {"username"}, "username", ArgKind::value, "Username for HTTP Basic Auth"},
        {{}, {"password"}, "password", ArgKind::value, "Password for HTTP Basic Auth"},
        {{}, {"follow-redirects"}, "follow_redirects", ArgKind::flag, "Follow HTTP redirects (Default: False)"},
        {{}, {"param"}, "param", ArgKind::repeatable, "Query parameter in form key=value (can be used multiple times)"},
        {{"V"}, {"version"}, "", ArgKind::version, ""},
        {{"v"}, {"verbose"}, "verbose", ArgKind::flag, "Verbose output"},
        {{"l"}, {"list"}, "list", ArgKind::flag, "Optional plugin information or data listing"},
        {{"w"}, {"warning"}, "warning", ArgKind::value, "Warning threshold"},
        {{"c"}, {"critical"}, "critical", ArgKind::value, "Critical threshold"},
        {{}, {"servername"}, "servername", ArgKind::value, ""},
        {{}, {"ca-file"}, "ca_file", ArgKind::value, ""},
        {{}, {"client-cert"}, "client_cert", ArgKind::value, ""},
        {{}, {"client-key"}, "client_key", ArgKind::value, ""},
        {{}, {"socket"}, "socket", ArgKind::value, ""},
    };
    // clang-format on
    HttpPlugin plugin("t");
    const auto& options = plugin.parser().options();
    ASSERT_EQ(options.size(), table.size());
    for (std::size_t i = 1; i < table.size(); ++i) {  // [0] is the parser's own -h
        SCOPED_TRACE(table[i].long_flags[0]);
        EXPECT_EQ(options[i].short_flags, table[i].short_flags);
        EXPECT_EQ(options[i].long_flags, table[i].long_flags);
        EXPECT_EQ(options[i].dest, table[i].dest);
        EXPECT_EQ(options[i].settings.kind, table[i].kind);
        if (i <= 20) {
            EXPECT_EQ(options[i].settings.help, table[i].help);
        } else {
            EXPECT_FALSE(options[i].settings.help.empty());  // the later ones: some help
        }
    }
}

TEST(HttpOptions, Defaults) {
    HttpPlugin plugin("t");
    const auto outcome = plugin.parser().parse({}, "t");
    ASSERT_EQ(outcome.kind, ParseOutcome::Kind::args);
    const auto& args = outcome.args;
    EXPECT_EQ(args.text("path"), "/");
    EXPECT_EQ(args.text("method"), "GET");
    EXPECT_EQ(args.integer("timeout"), 30);
    for (const char* flag : {"ssl", "ssl_verify", "follow_redirects", "verbose", "list"})
        EXPECT_FALSE(args.flag(flag));
    for (const char* absent :
         {"hostname", "port", "auth_method", "data", "header", "proxy", "username", "password", "param",
          "warning", "critical", "servername", "ca_file", "client_cert", "client_key", "socket"})
        EXPECT_FALSE(args.has(absent)) << absent;
}

TEST(BuildRequest, Url) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
        {{"-H", "h"}, "http://h:80/"},
        {{"-H", "h", "--ssl"}, "https://h:443/"},
        {{"-H", "h", "--ssl", "-p", "8443", "--path", "/status"}, "https://h:8443/status"},
        {{"-H", "h", "--path", "status"}, "http://h:80status"},
        {{"-H", "h", "--path", "1"}, "http://h:801"},
        {{"-H", "h", "-p", "0"}, "http://h:0/"},
        {{"-H", "h", "-p", "-5"}, "http://h:-5/"},
        {{"-H", "h", "-p", "99999"}, "http://h:99999/"},
        {{"-H", "h", "--path", "/a b?c=d#e"}, "http://h:80/a b?c=d#e"},
        {{"-H", "[::1]", "--path", ""}, "http://[::1]:80"},
        // A bare IPv6 literal is bracketed; the rest stays as given.
        {{"-H", "::1", "-p", "8080"}, "http://[::1]:8080/"},
        {{"-H", "fe80::1%eth0", "--ssl"}, "https://[fe80::1%eth0]:443/"},
        {{"-H", "[::1]:81"}, "http://[::1]:81:80/"},
        {{}, "http://:80/"},
    };
    for (const auto& [argv, url] : table) {
        SCOPED_TRACE(url);
        EXPECT_EQ(build(argv).url, url);
    }
}

TEST(BuildRequest, OverridesWinWhenGiven) {
    const std::vector<std::string> argv = {
        "-H",     "opt", "-p",         "81", "--path",     "/o", "--proxy",       "http://p:1",
        "--data", "od",  "--username", "ou", "--password", "op", "--auth_method", "basic"};
    Request r = build(argv, {.hostname = "ov",
                             .port = 8080,
                             .username = "u",
                             .password = "pw",
                             .ssl = true,
                             .path = "/v",
                             .data = "vd",
                             .ssl_verify = true,
                             .proxy = "http://q:2",
                             .auth_method = "digest",
                             .follow_redirects = true});
    EXPECT_EQ(r.url, "https://ov:8080/v");
    EXPECT_EQ(r.body, "vd");
    EXPECT_EQ(r.proxy, "http://q:2");
    EXPECT_TRUE(r.ssl_verify);
    EXPECT_TRUE(r.follow_redirects);
    EXPECT_EQ(r.auth.scheme, AuthScheme::digest);
    EXPECT_EQ(r.auth.username, "u");
    EXPECT_EQ(r.auth.password, "pw");

    // Overrides that are not given (empty, zero, false) leave the options.
    r = build(argv, {.hostname = "",
                     .port = 0,
                     .username = "",
                     .password = "",
                     .path = "",
                     .data = "",
                     .proxy = "",
                     .auth_method = ""});
    EXPECT_EQ(r.url, "http://opt:81/o");
    EXPECT_EQ(r.body, "od");
    EXPECT_EQ(r.proxy, "http://p:1");
    EXPECT_FALSE(r.ssl_verify);
    EXPECT_EQ(r.auth.scheme, AuthScheme::basic);
    EXPECT_EQ(r.auth.username, "ou");
    EXPECT_EQ(r.auth.password, "op");

    // Flags and a TLS override: true wins, false leaves the option.
    r = build({"-H", "h", "--ssl", "--ssl_verify", "--follow-redirects"}, {.ssl = false});
    EXPECT_EQ(r.url, "https://h:443/");
    EXPECT_TRUE(r.ssl_verify);
    EXPECT_TRUE(r.follow_redirects);

    // A port override with TLS from the option; the scheme's default port
    // follows the resolved TLS setting.
    EXPECT_EQ(build({"-H", "h", "--ssl"}, {.port = 9}).url, "https://h:9/");
    EXPECT_EQ(build({"-H", "h"}, {.ssl = true}).url, "https://h:443/");
}

TEST(BuildRequest, AnOptionSetWithoutMostHttpOptions) {
    // A subclass may install an option set of its own: an HTTP option it
    // leaves out counts as not given, as it did before lookups checked
    // their names, and the request is built from the rest.
    kespplugin::ArgumentParser lean;
    lean.add_argument({"-H", "--hostname"}, {.help = "host"});
    lean.add_argument({"-p", "--port"}, {.help = "port", .kind = ArgKind::integer});
    const struct {
        std::vector<std::string> argv;
        CallOverrides overrides;
        std::string url;
    } table[] = {
        // No --path, so no "/" by default.
        {{"-H", "h", "-p", "81"}, {}, "http://h:81"},
        {{"-H", "h"}, {.ssl = true, .path = "/s"}, "https://h:443/s"},
        {{}, {.hostname = "o", .servername = "v"}, "http://v:80"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.url);
        const ParseOutcome outcome = lean.parse(c.argv, "t");
        ASSERT_EQ(outcome.kind, ParseOutcome::Kind::args) << outcome.text;
        const Request r = build_request(outcome.args, c.overrides);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.timeout, 30);
        EXPECT_EQ(r.method, "GET");  // the overrides' default
        EXPECT_TRUE(r.headers.empty());
        EXPECT_EQ(refused_host(outcome.args, c.overrides), std::nullopt);
    }
    // An HTTP option of another kind than the framework reads is a slip
    // of the subclass, named at once.
    kespplugin::ArgumentParser odd;
    odd.add_argument({"-p", "--port"}, {.help = "port as text"});
    EXPECT_THROW(build_request(odd.parse({"-p", "81"}, "t").args, {}), std::logic_error);
}

TEST(BuildRequest, MethodDefaultKeepsTheOptionOut) {
    struct Case {
        std::optional<std::string> override_method;
        std::vector<std::string> argv;
        std::string method;
    };
    // One row per line, as a table.
    // clang-format off
    const std::vector<Case> table = {
        {"GET", {"--method", "POST"}, "GET"},  // the override's default always wins
        {"PUT", {"--method", "POST"}, "PUT"},
        {"", {"--method", "POST"}, "POST"},
        {std::nullopt, {"--method", "POST"}, "POST"},
        {std::nullopt, {}, "GET"},
        {std::nullopt, {"--method", ""}, ""},
    };
    // clang-format on
    for (const auto& c : table) {
        SCOPED_TRACE(c.override_method.value_or("(absent)"));
        CallOverrides o;
        o.method = c.override_method;
        EXPECT_EQ(build(c.argv, o).method, c.method);
    }
    EXPECT_EQ(build({"--method", "DELETE"}).method, "GET");
}

TEST(BuildRequest, IpVersionOnlyFromTheCaller) {
    // No HTTP option sets it; a check that offers -4/-6 passes it.
    EXPECT_EQ(build({}).ip_version, kespplugin::http::IpVersion::any);
    for (const auto version : {kespplugin::http::IpVersion::any, kespplugin::http::IpVersion::v4,
                               kespplugin::http::IpVersion::v6}) {
        CallOverrides o;
        o.ip_version = version;
        EXPECT_EQ(build({"-H", "h"}, o).ip_version, version);
    }
}

TEST(BuildRequest, DefaultsACheckSetsReachTheRequestAndTheHelp) {
    // A check's own defaults for inherited options: the user's options
    // still win, and the help shows what applies without them.
    const auto tuned = [](const std::vector<std::string>& argv) {
        HttpPlugin plugin("t");
        plugin.set_default("path", "/status");
        plugin.set_default("timeout", 5);
        plugin.set_default("port", 8080);
        plugin.set_default("method", "HEAD");
        const ParseOutcome outcome = plugin.parser().parse(argv, "t");
        EXPECT_EQ(outcome.kind, ParseOutcome::Kind::args) << outcome.text;
        CallOverrides overrides;
        overrides.method = std::nullopt;  // lets --method (and its default) reach the request
        return std::pair(build_request(outcome.args, overrides), plugin.parser().format_help("t"));
    };
    const auto [request, help] = tuned({"-H", "h"});
    EXPECT_EQ(request.url, "http://h:8080/status");
    EXPECT_EQ(request.timeout, 5);
    EXPECT_EQ(request.method, "HEAD");
    for (const char* shown :
         {"Path to check (Default: /status)", "Timeout in seconds (Default: 5s)",
          "define specific HTTP(S) port (Default: 8080)", "(GET, POST, HEAD, ...) (Default: HEAD)"})
        EXPECT_NE(help.find(shown), std::string::npos) << shown << "\n" << help;
    const auto [given, _] =
        tuned({"-H", "h", "--path", "/other", "-p", "81", "--timeout", "2", "--method", "GET"});
    EXPECT_EQ(given.url, "http://h:81/other");
    EXPECT_EQ(given.timeout, 2);
    EXPECT_EQ(given.method, "GET");
}

TEST(BuildRequest, BodyAndTimeLimit) {
    Request r = build({});
    EXPECT_FALSE(r.body);
    EXPECT_EQ(r.timeout, 30);
    EXPECT_FALSE(r.proxy);
    EXPECT_FALSE(r.ssl_verify);
    EXPECT_FALSE(r.follow_redirects);
    r = build({"--data", "a=1&b", "--timeout", "5"});
    EXPECT_EQ(r.body, "a=1&b");
    EXPECT_EQ(r.timeout, 5);
    EXPECT_EQ(build({"--timeout", "0"}).timeout, 0);
    EXPECT_EQ(build({"--timeout", "-1"}).timeout, -1);
}

TEST(BuildRequest, Headers) {
    const std::string nbsp = "\xC2\xA0";
    const std::string ideographic = "\xE3\x80\x80";
    const std::vector<std::pair<std::vector<std::string>, Params>> table = {
        {{"X-A: 1", "X-A:2"}, {{"X-A", "2"}}},
        {{"X-U: a:b"}, {{"X-U", "a:b"}}},
        {{"no colon", "X-B: 1"}, {{"X-B", "1"}}},
        {{"X-A: 1", "x-a: 2"}, {{"X-A", "1"}, {"x-a", "2"}}},
        {{"X-A: 1", "X-B: 2", "X-A: 3"}, {{"X-A", "3"}, {"X-B", "2"}}},
        {{" \t X-T \t:\r\n v v \n"}, {{"X-T", "v v"}}},
        {{nbsp + "X-N" + ideographic + ":" + nbsp + "v" + nbsp}, {{"X-N", "v"}}},
        {{"X-E:", "X-F:   "}, {{"X-E", ""}, {"X-F", ""}}},
        {{"X-I: \xFF\xC2"}, {{"X-I", "\xFF\xC2"}}},  // invalid UTF-8 is text, not space
    };
    for (const auto& [values, expected] : table) {
        SCOPED_TRACE(values.front());
        std::vector<std::string> argv;
        for (const auto& v : values) argv.insert(argv.end(), {"--header", v});
        EXPECT_EQ(build(argv).headers, expected);
    }
    EXPECT_TRUE(build({}).headers.empty());
}

TEST(BuildRequest, QueryParameters) {
    const std::vector<std::pair<std::vector<std::string>, Params>> table = {
        {{"a = b"}, {{"a", "b"}}},
        {{"k=v=w"}, {{"k", "v=w"}}},
        {{"x"}, {}},
        {{"a=1", "b=2", "a=3"}, {{"a", "3"}, {"b", "2"}}},
        {{"=v", "e="}, {{"", "v"}, {"e", ""}}},
        {{"\xE2\x80\x83k\xE2\x80\x83=\nv\t"}, {{"k", "v"}}},
    };
    for (const auto& [values, expected] : table) {
        SCOPED_TRACE(values.front());
        std::vector<std::string> argv;
        for (const auto& v : values) argv.insert(argv.end(), {"--param", v});
        EXPECT_EQ(build(argv).params, expected);
    }
}

TEST(BuildRequest, CallerParamsAreExtendedByTheOption) {
    const Params caller = {{"a", "1"}, {"b", "2"}, {"a", "9"}};
    const Request r = build({"--param", "b=x", "--param", "c=3"}, {.params = caller});
    EXPECT_EQ(r.params, (Params{{"a", "9"}, {"b", "x"}, {"c", "3"}}));
    EXPECT_EQ(build({}, {.params = Params{}}).params, Params{});
}

// Tens of thousands of repeated options, half of them repeating a name:
// each name keeps its first place and takes its last value.
TEST(BuildRequest, ManyHeadersAndParameters) {
    constexpr int count = 60000;
    constexpr int names = count / 2;
    std::vector<std::string> argv;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i % names);
        argv.insert(argv.end(), {"--header", "X-" + n + ": " + std::to_string(i), "--param",
                                 "k" + n + "=" + std::to_string(i)});
    }
    const Request r = build(argv);
    ASSERT_EQ(r.headers.size(), std::size_t{names});
    ASSERT_EQ(r.params.size(), std::size_t{names});
    for (int i = 0; i < names; ++i) {
        const std::string n = std::to_string(i);
        const std::string last = std::to_string(i + names);
        ASSERT_EQ(r.headers[i], std::make_pair("X-" + n, last));
        ASSERT_EQ(r.params[i], std::make_pair("k" + n, last));
    }
}

TEST(BuildRequest, Authentication) {
    struct Case {
        std::vector<std::string> argv;
        AuthScheme scheme;
    };
    const std::vector<Case> table = {
        {{"--username", "u", "--password", "p"}, AuthScheme::none},
        {{"--username", "u", "--password", "p", "--auth_method", "basic"}, AuthScheme::basic},
        {{"--username", "u", "--password", "p", "--auth_method", "digest"}, AuthScheme::digest},
        {{"--username", "u", "--password", "p", "--auth_method", "Basic"}, AuthScheme::none},
        {{"--username", "u", "--password", "p", "--auth_method", "DIGEST"}, AuthScheme::none},
        {{"--username", "u", "--password", "p", "--auth_method", "ntlm"}, AuthScheme::none},
        {{"--username", "u", "--password", "p", "--auth_method", " basic"}, AuthScheme::none},
        {{"--username", "u", "--auth_method", "basic"}, AuthScheme::none},
        {{"--password", "p", "--auth_method", "basic"}, AuthScheme::none},
        {{"--username", "", "--password", "p", "--auth_method", "basic"}, AuthScheme::none},
        {{"--username", "u", "--password", "", "--auth_method", "digest"}, AuthScheme::none},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        const Request r = build(c.argv);
        EXPECT_EQ(r.auth.scheme, c.scheme);
        if (c.scheme == AuthScheme::none) {
            EXPECT_EQ(r.auth.username, "");  // neither value is used
            EXPECT_EQ(r.auth.password, "");
        } else {
            EXPECT_EQ(r.auth.username, "u");
            EXPECT_EQ(r.auth.password, "p");
        }
    }
}

TEST(BuildRequest, ServerNameAndSocket) {
    struct Case {
        std::vector<std::string> argv;
        std::string url;
        std::optional<std::string> connect_to, socket, proxy;
    };
    const std::vector<Case> table = {
        // The URL names the server, the connection goes to -H.
        {{"-H", "10.0.0.5", "-p", "8443", "--ssl", "--servername", "status.test"},
         "https://status.test:8443/",
         "10.0.0.5"},
        {{"-H", "::1", "--servername", "status.test"}, "http://status.test:80/", "[::1]"},
        {{"-H", "h", "--servername", "::1"}, "http://[::1]:80/", "h"},
        // Without -H, or with the same name, the name is the address.
        {{"--servername", "status.test", "--path", "/s"}, "http://status.test:80/s"},
        {{"-H", "status.test", "--servername", "status.test"}, "http://status.test:80/"},
        {{"-H", "10.0.0.5", "--servername", ""}, "http://10.0.0.5:80/"},
        // A proxy is asked for the server name and connects itself.
        {{"-H", "10.0.0.5", "--servername", "s", "--proxy", "http://p:3128"},
         "http://s:80/",
         {},
         {},
         "http://p:3128"},
        {{"-H", "10.0.0.5", "--servername", "s", "--proxy", ""},
         "http://s:80/",
         "10.0.0.5",
         {},
         ""},  // no proxy
        // Over a socket: the scheme's port, the Host named by --servername,
        // else -H, else localhost, and no proxy.
        {{"--socket", "/run/s", "--path", "/nginx_status"}, "http://localhost:80/nginx_status", {}, "/run/s"},
        {{"--socket", "/run/s", "--ssl", "-p", "8443"}, "https://localhost:443/", {}, "/run/s"},
        {{"--socket", "/run/s", "-H", "h", "-p", "81"}, "http://h:80/", {}, "/run/s"},
        {{"--socket", "/run/s", "-H", "h", "--servername", "s"}, "http://s:80/", {}, "/run/s"},
        {{"--socket", "/run/s", "--proxy", "http://p:3128"}, "http://localhost:80/", {}, "/run/s"},
        {{"--socket", "", "-H", "h", "-p", "81"}, "http://h:81/"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        const Request r = build(c.argv);
        EXPECT_EQ(r.url, c.url);
        EXPECT_EQ(r.connect_to, c.connect_to);
        EXPECT_EQ(r.unix_socket, c.socket);
        EXPECT_EQ(r.proxy, c.proxy);
    }
    // The caller's values win over the options.
    const Request r = build({"-H", "h", "--servername", "opt", "--socket", "/opt"},
                            {.servername = "caller", .socket = "/caller"});
    EXPECT_EQ(r.url, "http://caller:80/");
    EXPECT_EQ(r.unix_socket, "/caller");
    EXPECT_EQ(build({"-H", "h", "--servername", "opt"}, {.servername = ""}).url, "http://opt:80/");
}

TEST(BuildRequest, CertificateFiles) {
    struct Case {
        std::vector<std::string> argv;
        CallOverrides overrides;
        std::optional<std::string> ca, cert, key;
        bool verify;
    };
    const std::vector<Case> table = {
        {{}, {}, {}, {}, {}, false},
        // Naming a CA turns verification on.
        {{"--ca-file", "ca.pem"}, {}, "ca.pem", {}, {}, true},
        // Even an empty one: the system store, verified against.
        {{"--ca-file", ""}, {}, "", {}, {}, true},
        {{"--ca-file", ""}, {.ca_file = "mine.pem"}, "mine.pem", {}, {}, true},
        {{}, {.ca_file = ""}, {}, {}, {}, false},
        {{"--ca-file", "ca.pem"}, {.ca_file = "mine.pem"}, "mine.pem", {}, {}, true},
        {{}, {.ca_file = "mine.pem"}, "mine.pem", {}, {}, true},
        // The key defaults to the certificate file.
        {{"--client-cert", "c.pem"}, {}, {}, "c.pem", "c.pem", false},
        {{"--client-cert", "c.pem", "--client-key", "k.pem"}, {}, {}, "c.pem", "k.pem", false},
        {{"--client-cert", "c.pem", "--client-key", ""}, {}, {}, "c.pem", "c.pem", false},
        {{"--client-cert", "c.pem"}, {.client_cert = "mine.pem"}, {}, "mine.pem", "mine.pem", false},
        {{"--client-cert", "c.pem", "--client-key", "k.pem"},
         {.client_key = "mine.key"},
         {},
         "c.pem",
         "mine.key",
         false},
        {{"--client-key", "k.pem"}, {}, {}, {}, "k.pem", false},  // refused when performed
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        const Request r = build(c.argv, c.overrides);
        EXPECT_EQ(r.ca_file, c.ca);
        EXPECT_EQ(r.client_cert, c.cert);
        EXPECT_EQ(r.client_key, c.key);
        EXPECT_EQ(r.ssl_verify, c.verify);
    }
}

TEST(TrimWhiteSpace, UnicodeAtBothEndsOnly) {
    EXPECT_EQ(trim_white_space(""), "");
    EXPECT_EQ(trim_white_space(" \t\r\n\v\f"), "");
    EXPECT_EQ(trim_white_space("\xE2\x80\xA8"
                               "a \xC2\x85 b"
                               "\xE2\x80\xA9\x1F"),
              "a \xC2\x85 b");
    EXPECT_EQ(trim_white_space("\xC2"), "\xC2");  // truncated sequence stays
    EXPECT_EQ(trim_white_space(std::string_view("\0 ", 2)), std::string_view("\0", 1));
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                               "a"),
              "\xE2\x80\x8B"
              "a");  // zero-width space is no white space
}

}  // namespace
