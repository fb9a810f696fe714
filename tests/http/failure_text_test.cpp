// The text of a failed request: libcurl's words and detail on one line,
// and the files the failure concerns named.
#include "kespplugin/http/detail/failure_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kespplugin::http::Request;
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

// libcurl's description is said once, before the detail, also where the
// error buffer repeats it at its end or its start.
TEST(FailureText, TheDescriptionOnce) {
    const struct {
        CURLcode code;
        std::string detail;
        std::string text;
    } cases[] = {
        {CURLE_COULDNT_CONNECT,
         "Failed to connect to 127.0.0.1 port 41575 after 1 ms: Couldn't connect to server",
         "HTTP request failed: Couldn't connect to server: Failed to connect to 127.0.0.1 port 41575 after 1 ms"},
        {CURLE_COULDNT_CONNECT, "Couldn't connect to server: no route",
         "HTTP request failed: Couldn't connect to server: no route"},
        {CURLE_COULDNT_CONNECT, "Failed: Couldn't connect to server\n",
         "HTTP request failed: Couldn't connect to server: Failed"},
        // Said inside the detail, it is part of it.
        {CURLE_COULDNT_CONNECT, "Couldn't connect to servers: none left",
         "HTTP request failed: Couldn't connect to server: Couldn't connect to servers: none left"},
        {CURLE_COULDNT_CONNECT, ": Couldn't connect to server",
         "HTTP request failed: Couldn't connect to server"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_text(c.code, c.detail), c.text) << c.detail;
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

}  // namespace
