// Which requests can meet TLS, and so use a CA file or a client
// certificate.
#include "kespplugin/http/tls_reach.hpp"

#include <gtest/gtest.h>

namespace {

using kespplugin::http::Request;
using kespplugin::http::detail::can_reach_tls;

TEST(TlsReach, HttpsUrlHttpsProxyOrRedirects) {
    struct Case {
        std::string url;
        std::optional<std::string> proxy;
        bool follow_redirects;
        bool reaches;
    };
    const Case table[] = {
        {"http://h:80/", {}, false, false},
        {"https://h:443/", {}, false, true},
        {"HTTPS://h:443/", {}, false, true},
        {"http://h:80/", "http://p:3128", false, false},
        {"http://h:80/", "https://p:3128", false, true},
        {"http://h:80/", "HttpS://p:3128", false, true},
        {"http://h:80/", "p:3128", false, false},  // libcurl takes it as http://
        {"http://h:80/", "socks5h://p:1080", false, false},
        {"http://h:80/", "", false, false},
        {"http://h:80/", {}, true, true},  // a redirect may lead to https://
        {"http://h:80/https://", {}, false, false},
        {"", {}, false, false},
        {"https:/", {}, false, false},
    };
    for (const auto& c : table) {
        Request r;
        r.url = c.url;
        r.proxy = c.proxy;
        r.follow_redirects = c.follow_redirects;
        EXPECT_EQ(can_reach_tls(r), c.reaches)
            << c.url << " " << c.proxy.value_or("-") << " " << c.follow_redirects;
    }
}

}  // namespace
