// Which requests can meet TLS: they may use a CA file or a client
// certificate, and they get OpenSSL's full start-up with the system's
// crypto policy.
#include "kespplugin/http/detail/tls_reach.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using kespplugin::http::Request;
using kespplugin::http::detail::can_reach_tls;

TEST(CanReachTls, ByUrlProxyAndRedirects) {
    const struct {
        const char* url;
        std::optional<std::string> proxy;
        bool follow_redirects;
        bool tls;
    } cases[] = {
        {"http://127.0.0.1:80/nginx_status", std::nullopt, false, false},
        {"HTTP://host/", std::nullopt, false, false},
        {"http://h:80/https://", std::nullopt, false, false},
        {"https://127.0.0.1:443/nginx_status", std::nullopt, false, true},
        {"HTTPS://host/", std::nullopt, false, true},
        // The scheme as libcurl reads it: guessed where it is missing,
        // one slash enough.
        {"host/path", std::nullopt, false, false},
        {"http:/host/", std::nullopt, false, false},
        {"https:/127.0.0.1:1/", std::nullopt, false, true},
        {"https:///host/", std::nullopt, false, true},
        {"ftp://host/", std::nullopt, false, true},
        // What libcurl cannot parse is judged by how it begins.
        {"", std::nullopt, false, true},
        {"https:/", std::nullopt, false, true},
        {"http:host:80/", std::nullopt, false, true},
        {"http://:80/", std::nullopt, false, false},
        {"https://:443/", std::nullopt, false, true},
        // A redirect may lead anywhere.
        {"http://host/", std::nullopt, true, true},
        // The proxy: none, plain HTTP (with or without the scheme), SOCKS
        // or TLS.
        {"http://host/", "", false, false},
        {"http://host/", "http://proxy:3128", false, false},
        {"http://host/", "Http://proxy:3128", false, false},
        {"http://host/", "proxy:3128", false, false},
        {"http://host/", "user:pw@proxy:3128", false, false},
        {"http://host/", "socks5://proxy:1080", false, false},
        {"http://host/", "socks5h://proxy:1080", false, false},
        {"http://host/", "https://proxy:3129", false, true},
        {"http://host/", "HTTPS://proxy:3129", false, true},
        {"http://host/", "HttpS://p:3128", false, true},
        {"http://host/", "https:/127.0.0.1:1", false, true},
        {"http://host/", "HTTPS:/proxy:3129", false, true},
        {"http://host/", "https:///proxy:3129", false, true},
        {"http://host/", "[::1]:3128", false, false},
        {"http://host/", "http:/proxy:3128", false, false},
        // A host name that libcurl takes a scheme from is still no TLS.
        {"http://host/", "ftp.example.com:3128", false, false},
        {"http://host/", "https:proxy", false, false},
        {"http://host/", "https://[bad:1", false, true},
        {"http://host/", "http://[bad:1", false, false},
        {"https://host/", "http://proxy:3128", false, true},
    };
    for (const auto& c : cases) {
        Request r;
        r.url = c.url;
        r.proxy = c.proxy;
        r.follow_redirects = c.follow_redirects;
        EXPECT_EQ(can_reach_tls(r), c.tls)
            << c.url << " proxy " << c.proxy.value_or("(none)") << " redirects " << c.follow_redirects;
    }
}

// Settings that concern TLS do not open a TLS connection by themselves.
TEST(CanReachTls, TlsFilesAloneOverPlainHttp) {
    Request r;
    r.url = "http://host/";
    r.ssl_verify = true;
    r.ca_file = "/ca.pem";
    r.client_cert = "/c.pem";
    r.unix_socket = "/run/s";
    EXPECT_FALSE(can_reach_tls(r));
    r.url = "https://host/";
    EXPECT_TRUE(can_reach_tls(r));
}

}  // namespace
