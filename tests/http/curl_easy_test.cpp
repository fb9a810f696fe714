// The pure parts of the libcurl wrapper: failure text, header lines and
// the texts it refuses to hand to libcurl.
#include "kespplugin/http/curl_easy.hpp"

#include <gtest/gtest.h>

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

}  // namespace
