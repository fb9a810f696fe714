// The libcurl driver: the header lines it reads, and the failures of
// requests it makes, with the proxy's password hidden and the socket named.
#include "kespplugin/http/detail/curl_easy.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include <map>
#include <string>
#include <variant>

#include "clean_request.hpp"

namespace {

using namespace kespplugin::http::detail;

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

using kespplugin::http::Request;

using kesp_test::clean_request;

// libcurl's own wordings that repeat the proxy, as the request gives them:
// its user part (user name, password) never reaches the report.
TEST(Passwords, HiddenInEveryFailureThatRepeatsTheProxy) {
    const struct {
        std::string proxy;
        std::string shown;
    } cases[] = {
        {"htp://user:s3cret@127.0.0.1:1", "Unsupported proxy scheme for 'htp://***@127.0.0.1:1'"},
        {"http://user:s3cret@[bad:1", "Unsupported proxy syntax in 'http://***@[bad:1'"},
        {"http://us er:s3 cret@127.0.0.1:1", "Unsupported proxy syntax in 'http://***@127.0.0.1:1'"},
        {"http://user:s3cret@127.0.0.1:99999", "Unsupported proxy syntax in 'http://***@127.0.0.1:99999'"},
        // A user name alone, and '@' in the user part without a scheme.
        {"ftp://s3cret@127.0.0.1:1", "Unsupported proxy scheme for 'ftp://***@127.0.0.1:1'"},
        {"u@s3cret@127.0.0.1:1", "Unsupported proxy syntax in '***@127.0.0.1:1'"},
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

// A time limit of 0 or below is none, and one longer than libcurl takes
// is its longest: never libcurl's "bad argument". The port is bound and
// not listening, so the connection is refused at once.
TEST(TimeLimit, OutsideWhatLibcurlTakesStillSends) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    for (const std::int64_t timeout : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{2147484},
                                       std::numeric_limits<std::int64_t>::max()}) {
        Request r = kesp_test::clean_request();
        r.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
        r.proxy = "";
        r.timeout = timeout;
        const auto result = CurlEasy().perform(r);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << timeout;
        EXPECT_TRUE(
            std::get<std::string>(result).starts_with("HTTP request failed: Couldn't connect to server"))
            << timeout << ": " << std::get<std::string>(result);
    }
    ::close(fd);
}

// A caller that drives the driver itself gets the preflight's refusals:
// nothing is sent (the address would only time out, port 9 discards).
TEST(Refusals, BrokenRequestIsNotSent) {
    const struct {
        void (*spoil)(Request&);
        std::string text;
    } cases[] = {
        {[](Request& r) {
             r.headers = {{"X-A", "a\r\nInjected: 1"}};
         },
         "HTTP request failed: the header 'X-A' contains a line break (CR or LF)"},
        {[](Request& r) { r.method = "GET\r\nX"; },
         "HTTP request failed: the method contains a line break (CR or LF)"},
        {[](Request& r) { r.url.insert(10, 1, '\0'); }, "HTTP request failed: the URL contains a NUL byte"},
    };
    for (const auto& c : cases) {
        Request r = clean_request();
        r.proxy = "";
        r.timeout = 1;
        c.spoil(r);
        const auto result = CurlEasy().perform(r);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.text;
        EXPECT_EQ(std::get<std::string>(result), c.text);
    }
}

}  // namespace
