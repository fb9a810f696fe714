// The pure parts of the libcurl wrapper: failure text, header lines and
// the texts it refuses to hand to libcurl.
#include "kespplugin/http/curl_easy.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace {

using namespace kespplugin::http::detail;

TEST(FailureText, DescriptionAndDetailOnOneLine) {
    EXPECT_EQ(failure_text(CURLE_COULDNT_CONNECT, ""), "HTTP request failed: Couldn't connect to server");
    EXPECT_EQ(failure_text(CURLE_COULDNT_CONNECT, "Couldn't connect to server"),
              "HTTP request failed: Couldn't connect to server");
    EXPECT_EQ(failure_text(CURLE_OPERATION_TIMEDOUT, "Operation timed out after 1000 milliseconds\n"),
              "HTTP request failed: Timeout was reached: Operation timed out after 1000 milliseconds");
    EXPECT_EQ(failure_text(CURLE_URL_MALFORMAT, "bad\r\nport"),
              "HTTP request failed: URL using bad/illegal format or missing URL: bad  port");
}

TEST(HeaderLines, FinalResponseLowerCasedLastValueWins) {
    std::map<std::string, std::string> headers;
    std::string last;
    for (const char* line :
         {"HTTP/1.1 301 Moved\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
          "Content-Type:  text/plain \r\n", "X-A: 1\r\n", "x-a: 2\r\n", "X-Long: a\r\n", "\t b\r\n",
          "X-Empty:\r\n", "no colon\r\n", " orphan\r\n", ": nameless\r\n", "\r\n"})
        take_header_line(headers, last, line);
    const std::map<std::string, std::string> expected = {
        {"content-type", "text/plain"}, {"x-a", "2"}, {"x-long", "a b"}, {"x-empty", ""}};
    EXPECT_EQ(headers, expected);
}

TEST(HeaderLines, FinalStatusLinesCountResponses) {
    for (const char* line :
         {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 401 Unauthorized\r\n", "HTTP/2 302\r\n", "HTTP/1.0 500\r\n"})
        EXPECT_TRUE(is_final_status_line(line)) << line;
    for (const char* line : {"HTTP/1.1 100 Continue\r\n", "HTTP/2 103\r\n", "Location: HTTP/1.1 200\r\n",
                             "\r\n", "X-HTTP/1.1: 200\r\n"})
        EXPECT_FALSE(is_final_status_line(line)) << line;
}

using kespplugin::http::AuthScheme;
using kespplugin::http::Request;
using namespace std::string_literals;

Request clean_request() {
    Request r;
    r.url = "http://127.0.0.1:9/status";
    r.method = "GET";
    r.headers = {{"X-A", "1"}};
    r.proxy = "http://127.0.0.1:9";
    r.auth = {AuthScheme::basic, "user", "secret"};
    return r;
}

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
        CurlEasy easy;
        const auto result = easy.perform(r);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.field;
        const auto& text = std::get<std::string>(result);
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
        CurlEasy easy;
        const auto result = easy.perform(r);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.shown;
        EXPECT_EQ(std::get<std::string>(result),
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
        CurlEasy easy;
        const auto result = easy.perform(r);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.field;
        const auto& text = std::get<std::string>(result);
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
    const auto result = CurlEasy().perform(r);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result),
              "HTTP request failed: client key /etc/k.pem X given without a client certificate");
}

// A failure that concerns a file or the socket names it, once, when
// libcurl's text does not.
TEST(NameFiles, AddsWhatTheFailureConcernsAndDoesNotName) {
    Request files;
    files.ca_file = "/ca.pem";
    files.client_cert = "/c.pem";
    files.client_key = "/k.pem";
    files.unix_socket = "/run/s";
    Request combined;  // certificate and key in one file
    combined.client_cert = "/ck.pem";
    combined.client_key = "/ck.pem";
    const struct {
        CURLcode code;
        std::string text;
        const Request& request;
        std::string expected;
        std::string socket_reason;
    } cases[] = {
        {CURLE_SSL_CACERT_BADFILE, "x: error setting certificate file: /ca.pem", files,
         "x: error setting certificate file: /ca.pem"},
        {CURLE_PEER_FAILED_VERIFICATION, "x: unable to get local issuer certificate", files,
         "x: unable to get local issuer certificate (CA file /ca.pem)"},
        {CURLE_SSL_CERTPROBLEM, "x: unable to set private key file: '/k.pem' type PEM", files,
         "x: unable to set private key file: '/k.pem' type PEM (client certificate /c.pem)"},
        {CURLE_SSL_CERTPROBLEM, "x: mismatch", files,
         "x: mismatch (client certificate /c.pem, client key /k.pem)"},
        {CURLE_SSL_CERTPROBLEM, "x: mismatch", combined, "x: mismatch (client certificate /ck.pem)"},
        {CURLE_COULDNT_CONNECT, "x: Couldn't connect", files, "x: Couldn't connect (socket /run/s)"},
        {CURLE_COULDNT_CONNECT, "x: Couldn't connect", files,
         "x: Couldn't connect (socket /run/s: not a socket)", "not a socket"},
        {CURLE_COULDNT_CONNECT, "x: Couldn't connect", combined, "x: Couldn't connect"},
        {CURLE_OPERATION_TIMEDOUT, "x: Timeout", files, "x: Timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(name_files(c.text, c.code, c.request, c.socket_reason), c.expected);
    }
    Request odd;
    odd.unix_socket = "/run/a\nb";
    EXPECT_EQ(name_files("x", CURLE_COULDNT_CONNECT, odd), "x (socket /run/a b)");
    odd.ca_file = "/a\nb.pem";
    EXPECT_EQ(name_files("x: error setting certificate file: /a b.pem", CURLE_SSL_CACERT_BADFILE, odd),
              "x: error setting certificate file: /a b.pem");
}

// An empty CA file name stands for the system store: no file to name.
TEST(NameFiles, NotTheSystemStore) {
    Request r;
    r.ca_file = "";
    EXPECT_EQ(name_files("x: unable to get local issuer certificate", CURLE_PEER_FAILED_VERIFICATION, r),
              "x: unable to get local issuer certificate");
}

// A short relative name that occurs inside libcurl's text is no mention of
// the file: it is named all the same.
TEST(NameFiles, AShortNameInsideAWordIsNamed) {
    Request r;
    r.ca_file = "ca";
    r.unix_socket = "server";
    r.client_cert = "cert";
    r.client_key = "cert";
    EXPECT_EQ(name_files("x: unable to get local issuer certificate", CURLE_PEER_FAILED_VERIFICATION, r),
              "x: unable to get local issuer certificate (CA file ca)");
    EXPECT_EQ(name_files("x: Couldn't connect to server", CURLE_COULDNT_CONNECT, r),
              "x: Couldn't connect to server (socket server)");
    EXPECT_EQ(name_files("x: could not load PEM client certificate from cert, OpenSSL error",
                         CURLE_SSL_CERTPROBLEM, r),
              "x: could not load PEM client certificate from cert, OpenSSL error");
    EXPECT_EQ(name_files("x: unable to set private key file: 'cert' type PEM", CURLE_SSL_CERTPROBLEM, r),
              "x: unable to set private key file: 'cert' type PEM");
    EXPECT_EQ(name_files("x: certificate mismatch", CURLE_SSL_CERTPROBLEM, r),
              "x: certificate mismatch (client certificate cert)");
}

// A CA file or client certificate that no TLS of the request could use
// is refused before anything is sent; where TLS may come, the request is
// made (and fails here for want of a server).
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
            const auto result = CurlEasy().perform(r);
            ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.url;
            EXPECT_EQ(std::get<std::string>(result) == refusal, c.refused) << std::get<std::string>(result);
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
        const auto result = CurlEasy().perform(r);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.what;
        EXPECT_EQ(std::get<std::string>(result), "HTTP request failed: the " + c.what + " " +
                                                     (r.client_cert == "/dev/null" ? "/dev/null" : fifo) +
                                                     " is not a regular file");
    }
    std::filesystem::remove_all(dir);
}

// libcurl's own wordings that repeat the proxy, as the request gives them:
// the password never reaches the report.
TEST(Passwords, HiddenInEveryFailureThatRepeatsTheProxy) {
    const struct {
        std::string proxy;
        std::string shown;
    } cases[] = {
        {"htp://user:s3cret@127.0.0.1:1", "Unsupported proxy scheme for 'htp://user:***@127.0.0.1:1'"},
        {"http://user:s3cret@[bad:1", "Unsupported proxy syntax in 'http://user:***@[bad:1'"},
        {"http://us er:s3 cret@127.0.0.1:1", "Unsupported proxy syntax in 'http://us er:***@127.0.0.1:1'"},
        {"http://user:s3cret@127.0.0.1:99999",
         "Unsupported proxy syntax in 'http://user:***@127.0.0.1:99999'"},
    };
    for (const auto& c : cases) {
        Request r = clean_request();
        r.proxy = c.proxy;
        const auto result = CurlEasy().perform(r);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.proxy;
        const auto& text = std::get<std::string>(result);
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        EXPECT_EQ(text.find("cret"), std::string::npos) << text;
    }
}

// A socket that cannot be reached is named with the system's reason.
TEST(Socket, FailureNamesTheReason) {
    Request r;
    r.url = "http://localhost:80/";
    r.unix_socket = "/nonexistent-kesp-dir/s.sock";
    const auto result = CurlEasy().perform(r);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_TRUE(std::get<std::string>(result).ends_with(
        " (socket /nonexistent-kesp-dir/s.sock: No such file or directory)"))
        << std::get<std::string>(result);
}

}  // namespace
