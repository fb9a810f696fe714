// The rules a request must pass before it is sent: what each refuses, in
// which order, and how a refusal ends the run for the command line and for
// a caller's own request.
#include "kespplugin/http/detail/preflight.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "clean_request.hpp"
#include "kespplugin/http/http.hpp"

namespace {

using kespplugin::http::AuthScheme;
using kespplugin::http::Request;
using namespace kespplugin::http::detail;
using namespace std::string_literals;

// Every file serves and libcurl converts international names.
const Surroundings files_fine{
    .unusable_file = [](const Request&) -> std::optional<std::string> { return std::nullopt; },
    .converts_idn = [] { return true; },
};

// The text a caller's own request is refused with (a run-time error
// always); empty when it may be sent.
std::string refusal_from_code(const Request& r, const Surroundings& surroundings = {}) {
    const auto refusal = preflight(r, std::nullopt, surroundings);
    if (!refusal) return "";
    EXPECT_EQ(refusal->kind, Refusal::Kind::run_time) << refusal->text;
    return refusal->text;
}

using kesp_test::clean_request;

// A NUL byte would cut the text where libcurl reads it; the request is
// refused before anything is sent, and the password is never shown.
TEST(NulBytes, RefusedInEveryCStringField) {
    const struct {
        const char* field;
        std::function<void(Request&)> spoil;
    } cases[] = {
        {"URL", [](Request& r) { r.url = "http://good.example\0.evil:80/"s; }},
        {"method", [](Request& r) { r.method = "GET\0X"s; }},
        {"header", [](Request& r) { r.headers.emplace_back("X-B\0"s, "2"); }},
        {"header", [](Request& r) { r.headers.emplace_back("X-B", "2\0Host: other"s); }},
        {"user name", [](Request& r) { r.auth.username = "us\0er"s; }},
        {"password", [](Request& r) { r.auth.password = "sec\0ret-PW"s; }},
        {"proxy", [](Request& r) { r.proxy = "http://a\0b"s; }},
        {"address", [](Request& r) { r.connect_to = "10.0.0.5\0.evil"s; }},
        {"socket", [](Request& r) { r.unix_socket = "/run/a\0b"s; }},
        {"CA file", [](Request& r) { r.ca_file = "/etc/ca\0.pem"s; }},
        {"client certificate", [](Request& r) { r.client_cert = "c\0.pem"s; }},
        {"client key",
         [](Request& r) {
             r.client_cert = "c.pem";
             r.client_key = "k\0.pem"s;
         }},
    };
    for (const auto& c : cases) {
        Request r = clean_request();
        c.spoil(r);
        ASSERT_EQ(text_with_nul(r), std::optional<std::string_view>(c.field)) << c.field;
        const std::string text = refusal_from_code(r);
        EXPECT_EQ(text, "HTTP request failed: the "s + c.field + " contains a NUL byte");
        EXPECT_EQ(text.find("ret-PW"), std::string::npos);
    }
}

TEST(NulBytes, DataInBodyQueryAndUnusedCredentials) {
    Request r = clean_request();
    r.body = "a\0b"s;
    r.params = {{"k\0"s, "v\0"s}};
    EXPECT_EQ(text_with_nul(r), std::nullopt);
    r.auth = {AuthScheme::none, "", ""};
    r.auth.password = "x\0y"s;
    EXPECT_EQ(text_with_nul(r), std::nullopt);
}

// A line break would end the header's line early on the wire and send the
// rest as a header of its own; the request is refused, naming the header.
TEST(LineBreaks, RefusedInHeaderNamesAndValues) {
    const struct {
        kespplugin::http::Params headers;
        std::string shown;
    } cases[] = {
        {{{"X-A", "a\r\nX-Inj: b"}}, "X-A"}, {{{"X-A", "a\nb"}}, "X-A"},
        {{{"X-A", "a\rb"}}, "X-A"},          {{{"X-B", "1"}, {"X-\r\nInj", "v"}}, "X-\\r\\nInj"},
        {{{"X-\n", ""}}, "X-\\n"},
    };
    for (const auto& c : cases) {
        Request r = clean_request();
        r.headers = c.headers;
        EXPECT_EQ(header_with_line_break(r), c.shown) << c.shown;
        EXPECT_EQ(refusal_from_code(r),
                  "HTTP request failed: the header '" + c.shown + "' contains a line break (CR or LF)");
    }
}

TEST(LineBreaks, DataInBodyAndQuery) {
    Request r = clean_request();
    r.body = "a\r\nb";
    r.params = {{"k\r\n", "v\r\nX-Inj: b"}};
    r.headers.emplace_back("X-Tab", "a\tb");
    EXPECT_EQ(header_with_line_break(r), std::nullopt);
}

// libcurl writes the method into the request line and a Digest user name
// into the Authorization header as they are, so a line break in either
// would start lines of its own on the wire; neither is shown.
TEST(LineBreaks, RefusedInTheMethodAndADigestUserName) {
    const struct {
        const char* field;
        std::function<void(Request&)> spoil;
    } cases[] = {
        {"method", [](Request& r) { r.method = "GET / HTTP/1.1\r\nX-Inj: b\r\nY:"; }},
        {"method", [](Request& r) { r.method = "GET\n"; }},
        {"user name",
         [](Request& r) {
             r.auth = {AuthScheme::digest, "u\r\nX-Inj: b", "secret"};
         }},
        {"user name",
         [](Request& r) {
             r.auth = {AuthScheme::digest, "u\rser", "secret"};
         }},
    };
    for (const auto& c : cases) {
        Request r = clean_request();
        c.spoil(r);
        ASSERT_EQ(text_with_line_break(r), std::optional<std::string_view>(c.field)) << c.field;
        const std::string text = refusal_from_code(r);
        EXPECT_EQ(text, "HTTP request failed: the "s + c.field + " contains a line break (CR or LF)");
        EXPECT_EQ(text.find("X-Inj"), std::string::npos);
    }
}

// Basic sends the user name encoded, and an unused one is not sent.
TEST(LineBreaks, DataInABasicOrUnusedUserName) {
    Request r = clean_request();
    r.auth = {AuthScheme::basic, "u\r\nv", "p\r\nq"};
    EXPECT_EQ(text_with_line_break(r), std::nullopt);
    r.auth = {AuthScheme::none, "u\r\nv", ""};
    EXPECT_EQ(text_with_line_break(r), std::nullopt);
    r.auth = {AuthScheme::digest, "user", "p\r\nq"};
    EXPECT_EQ(text_with_line_break(r), std::nullopt);
}

TEST(ClientKey, RefusedWithoutACertificate) {
    Request r = clean_request();
    r.client_key = "/etc/k.pem\nX";
    EXPECT_EQ(refusal_from_code(r),
              "HTTP request failed: client key /etc/k.pem X given without a client certificate");
}

// -4 or -6 with a literal address of the other family to connect to: the
// host, the -H address of a --servername request, or the proxy's.
TEST(AddressFamily, RefusedForALiteralOfTheOtherFamily) {
    using kespplugin::http::IpVersion;
    const std::string v6_only = "HTTP request failed: -6 (IPv6 only) given, but ";
    const std::string v4_only = "HTTP request failed: -4 (IPv4 only) given, but ";
    const struct {
        IpVersion version;
        std::string url;
        std::optional<std::string> connect_to, proxy, socket;
        std::string refusal;
    } cases[] = {
        {IpVersion::v6,
         "http://127.0.0.1:80/",
         {},
         {},
         {},
         v6_only + "127.0.0.1 is an IPv4 address: leave out -6 or give an IPv6 address"},
        {IpVersion::v4,
         "http://[::1]:80/",
         {},
         {},
         {},
         v4_only + "::1 is an IPv6 address: leave out -4 or give an IPv4 address"},
        {IpVersion::v4,
         "http://[fe80::1%25eth0]:80/",
         {},
         {},
         {},
         v4_only + "fe80::1 is an IPv6 address: leave out -4 or give an IPv4 address"},
        {IpVersion::v6,
         "http://a.test:80/",
         "10.0.0.1",
         {},
         {},
         v6_only + "10.0.0.1 is an IPv4 address: leave out -6 or give an IPv6 address"},
        {IpVersion::v6,
         "http://[::1]:80/",
         {},
         "http://u:pw@127.0.0.1:3128",
         {},
         v6_only +
             "the proxy's address 127.0.0.1 is an IPv4 address: leave out -6 or give an IPv6 address of the "
             "proxy"},
        {IpVersion::v4,
         "http://127.0.0.1:80/",
         {},
         "[::1]:3128",
         {},
         v4_only +
             "the proxy's address ::1 is an IPv6 address: leave out -4 or give an IPv4 address of the proxy"},
        // What may connect: the right family, a host name, no limit, a socket.
        {IpVersion::v4, "http://127.0.0.1:80/", {}, {}, {}, ""},
        {IpVersion::v6, "http://[::1]:80/", {}, {}, {}, ""},
        {IpVersion::v6, "http://localhost:80/", {}, {}, {}, ""},
        {IpVersion::v6, "http://127.0.0.1:80/", {}, "http://proxy.test:3128", {}, ""},
        {IpVersion::v6, "http://a.test:80/", "[::1]", {}, {}, ""},
        {IpVersion::any, "http://127.0.0.1:80/", {}, {}, {}, ""},
        {IpVersion::v6, "http://127.0.0.1:80/", {}, {}, "/run/s.sock", ""},
    };
    for (const auto& c : cases) {
        Request r = clean_request();
        r.url = c.url;
        r.ip_version = c.version;
        r.connect_to = c.connect_to;
        r.proxy = c.proxy;
        r.unix_socket = c.socket;
        SCOPED_TRACE(c.url + " " + c.proxy.value_or(""));
        EXPECT_EQ(refusal_from_code(r, files_fine), c.refusal);
    }
}

// A CA file or client certificate that no TLS of the request could use
// is refused before anything is sent; where TLS may come, the request may
// be sent.
TEST(TlsFiles, RefusedWhereNoTlsCanCome) {
    const struct {
        std::string url;
        std::optional<std::string> proxy;
        bool follow_redirects;
        bool refused;
    } cases[] = {
        {"http://127.0.0.1:9/", {}, false, true},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9", false, true},
        {"https://127.0.0.1:9/", {}, false, false},
        {"http://127.0.0.1:9/", "https://127.0.0.1:9", false, false},
        {"http://127.0.0.1:9/", {}, true, false},
    };
    const std::string refusal =
        "HTTP request failed: a CA file or client certificate needs an https:// URL or proxy";
    for (const auto& c : cases) {
        for (const auto& files : {std::function<void(Request&)>([](Request& r) { r.ca_file = ""; }),
                                  std::function<void(Request&)>([](Request& r) {
                                      r.client_cert = "/c.pem";
                                      r.client_key = "/c.pem";
                                  })}) {
            Request r;
            r.url = c.url;
            r.proxy = c.proxy;
            r.follow_redirects = c.follow_redirects;
            files(r);
            EXPECT_EQ(refusal_from_code(r, files_fine), c.refused ? refusal : "") << c.url;
        }
    }
}

// A file that would block when opened ends the request before any
// connection: the URL's server is never asked.
TEST(TlsFiles, AFileThatIsNoRegularFileIsNeverOpened) {
    std::string dir = (std::filesystem::temp_directory_path() / "kesp-fifo-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::function<void(Request&)> name;
        std::string what;
    } cases[] = {
        {[&](Request& r) { r.ca_file = fifo; }, "CA file"},
        {[&](Request& r) { r.client_cert = r.client_key = fifo; }, "client certificate"},
        {[&](Request& r) {
             r.client_cert = "/dev/null";
             r.client_key = fifo;
         },
         "client certificate"},  // the first one named
    };
    for (const auto& c : cases) {
        Request r;
        r.url = "https://127.0.0.1:9/";
        c.name(r);
        EXPECT_EQ(refusal_from_code(r), "HTTP request failed: the " + c.what + " " +
                                            (r.client_cert == "/dev/null" ? "/dev/null" : fifo) +
                                            " is not a regular file")
            << c.what;
    }
    std::filesystem::remove_all(dir);
}

Request https_request() {
    Request r;
    r.url = "https://a.test:443/nginx_status";
    r.method = "GET";
    return r;
}

// One rule, two ends: built from the options, a TLS file that no TLS could
// use blames its option (exit status 2) before anything else is looked at,
// and a host name comes next; a caller's own request has no option to
// blame and no names, and its texts come first.
TEST(Preflight, FromTheOptionsAndFromACaller) {
    const std::string failed = "HTTP request failed: ";
    const auto usage = [](std::string text) { return Refusal{Refusal::Kind::usage, std::move(text)}; };
    const auto run_time = [](std::string text) { return Refusal{Refusal::Kind::run_time, std::move(text)}; };
    const std::string tls_needed = failed + "a CA file or client certificate needs an https:// URL or proxy";
    const struct {
        const char* what;
        std::function<void(Request&)> make;
        HostNames names;
        std::optional<Refusal> from_options;
        std::string from_code;
    } cases[] = {
        {"nothing wrong", [](Request&) {}, {"10.0.0.5", "a.test"}, {}, ""},
        {"a CA file over plain HTTP",
         [](Request& r) {
             r.url = "http://a.test:80/";
             r.ca_file = "/ca.pem";
         },
         {},
         usage("argument --ca-file: needs --ssl or an https:// proxy"),
         tls_needed},
        {"a client certificate through a plain proxy",
         [](Request& r) {
             r.url = "http://a.test:80/";
             r.proxy = "http://p.test:3128";
             r.client_cert = r.client_key = "/c.pem";
         },
         {},
         usage("argument --client-cert: needs --ssl or an https:// proxy"),
         tls_needed},
        {"a client key alone over plain HTTP",
         [](Request& r) {
             r.url = "http://a.test:80/";
             r.client_key = "/k.pem";
         },
         {},
         usage("argument --client-key: needs --ssl or an https:// proxy"),
         failed + "client key /k.pem given without a client certificate"},
        {"a CA file over plain HTTP and a NUL in the method",
         [](Request& r) {
             r.url = "http://a.test:80/";
             r.ca_file = "";
             r.method = "GET\0X"s;
         },
         {},
         usage("argument --ca-file: needs --ssl or an https:// proxy"),
         failed + "the method contains a NUL byte"},
        {"a host name that is none",
         [](Request&) {},
         {"x@y", {}},
         run_time(failed + "'***@y' is not a host name or address"),
         ""},
        {"a server name with a password and a broken header",
         [](Request& r) {
             r.headers = {{"X-A", "a\r\nX-Inj: b"}};
         },
         {"a.test", "user:s3cret@a.test"},
         run_time(failed + "'***@a.test' is not a host name or address"),
         failed + "the header 'X-A' contains a line break (CR or LF)"},
        {"a host name that is none and a CA file over plain HTTP",
         [](Request& r) {
             r.url = "http://a.test:80/";
             r.ca_file = "/ca.pem";
         },
         {"a\ttest", {}},
         usage("argument --ca-file: needs --ssl or an https:// proxy"),
         tls_needed},
        // Every text but the host name's goes through the redaction of
        // failure texts.
        {"a header named by a URL with a password",
         [](Request& r) {
             r.headers = {{"http://u:s3cret@h.test", "a\nb"}};
         },
         {"a.test", {}},
         run_time(failed + "the header 'http://***@h.test' contains a line break (CR or LF)"),
         failed + "the header 'http://***@h.test' contains a line break (CR or LF)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Request r = https_request();
        c.make(r);
        EXPECT_EQ(preflight(r, c.names, files_fine), c.from_options);
        EXPECT_EQ(refusal_from_code(r, files_fine), c.from_code);
    }
}

// The local files and libcurl's IDN support come from the surroundings;
// the rules on the request's own settings come before them.
TEST(Preflight, FilesAndInternationalNamesLast) {
    const std::string failed = "HTTP request failed: ";
    const auto unusable = [](const Request& r) -> std::optional<std::string> {
        if (r.ca_file) return "the CA file " + *r.ca_file + " is not a regular file";
        return std::nullopt;
    };
    const Surroundings no_idn{.unusable_file = files_fine.unusable_file,
                              .converts_idn = [] { return false; }};
    const Surroundings broken_file{.unusable_file = unusable, .converts_idn = [] { return false; }};
    const std::string no_conversion =
        " is an international domain name, and this build's libcurl has no IDN "
        "support to convert it";
    const struct {
        const char* what;
        std::function<void(Request&)> make;
        const Surroundings& surroundings;
        std::string refusal;
    } cases[] = {
        {"a file that cannot serve, named on one line", [](Request& r) { r.ca_file = "/a\nb"; }, broken_file,
         failed + "the CA file /a b is not a regular file"},
        {"an international host name", [](Request& r) { r.url = "https://b\303\274cher.test:443/"; }, no_idn,
         failed + "the host name b\303\274cher.test" + no_conversion},
        {"an international proxy", [](Request& r) { r.proxy = "http://pr\303\274fer.test:3128"; }, no_idn,
         failed + "the proxy host name pr\303\274fer.test" + no_conversion},
        {"a libcurl that converts", [](Request& r) { r.url = "https://b\303\274cher.test:443/"; }, files_fine,
         ""},
        {"an international host name and a file that cannot serve",
         [](Request& r) {
             r.url = "https://b\303\274cher.test:443/";
             r.ca_file = "/x.pem";
         },
         broken_file, failed + "the CA file /x.pem is not a regular file"},
        {"a client key alone and a file that cannot serve",
         [](Request& r) {
             r.ca_file = "/x.pem";
             r.client_key = "/k.pem";
         },
         broken_file, failed + "client key /k.pem given without a client certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Request r = https_request();
        c.make(r);
        EXPECT_EQ(refusal_from_code(r, c.surroundings), c.refusal);
        EXPECT_EQ(preflight(r, HostNames{"a.test", {}, {}}, c.surroundings).value_or(Refusal{}).text,
                  c.refusal);
    }
}

// How a refusal ends the run: a caller's own request always UNKNOWN; one
// from the options, with a TLS file it cannot use, as a usage error.
TEST(PreflightDeathTest, HowARefusalEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Request r;
    r.url = "http://127.0.0.1:9/";
    r.ca_file = "/ca.pem";
    // The report goes to standard output, which the death test does not see;
    // gtest's own line comes before it.
    EXPECT_EXIT(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            kespplugin::http::HttpPlugin("t").http_request(r);
        },
        testing::ExitedWithCode(3),
        "\nUNKNOWN - HTTP request failed: a CA file or client certificate needs an https:// URL or proxy\n$");
    EXPECT_EXIT(kespplugin::http::HttpPlugin("t").http_call({.hostname = "127.0.0.1", .ca_file = "/ca.pem"}),
                testing::ExitedWithCode(2),
                "\nt: error: argument --ca-file: needs --ssl or an https:// proxy\n$");
}

}  // namespace
