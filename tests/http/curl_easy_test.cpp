// The pure parts of the libcurl wrapper: failure text and header lines.
#include "kespplugin/http/curl_easy.hpp"

#include <gtest/gtest.h>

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
    for (const char* line : {"HTTP/1.1 301 Moved\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                             "Content-Type:  text/plain \r\n", "X-A: 1\r\n", "x-a: 2\r\n", "X-Long: a\r\n",
                             "\t b\r\n", "X-Empty:\r\n", "no colon\r\n", " orphan\r\n", ": nameless\r\n",
                             "\r\n"})
        take_header_line(headers, last, line);
    const std::map<std::string, std::string> expected = {
        {"content-type", "text/plain"}, {"x-a", "2"}, {"x-long", "a b"}, {"x-empty", ""}};
    EXPECT_EQ(headers, expected);
}

}  // namespace
