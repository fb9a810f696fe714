// The user parts of URLs that a failure text repeats are hidden.
#include "kespplugin/http/detail/redact.hpp"

#include <gtest/gtest.h>

namespace {

using kespplugin::http::detail::redact_passwords;
using kespplugin::http::detail::redacted_url;
using kespplugin::http::detail::url_userinfo;

TEST(Redact, ThePasswordOfAUrl) {
    const std::pair<std::string, std::string> table[] = {
        {"htp://user:s3cret@127.0.0.1:1", "htp://***@127.0.0.1:1"},
        {"http://user:s3cret@p:3128/", "http://***@p:3128/"},
        {"user:s3cret@127.0.0.1:1", "***@127.0.0.1:1"},  // no scheme: libcurl guesses one
        {"http://us er:s3 cret@[bad:1", "http://***@[bad:1"},
        {"http://u:p@ss:w@rd@h:1", "http://***@h:1"},  // the last '@' ends the user part
        {"http://u:a/b@h:1", "http://***@h:1"},
        {"socks5h://u:pw@h:1080", "socks5h://***@h:1080"},
        {"http://u:@h:1", "http://***@h:1"},
        {"http://token@h:1", "http://***@h:1"},  // a user name alone too
        {"ftp://s3cr3t@127.0.0.1:1", "ftp://***@127.0.0.1:1"},
        {"u@s3cr3t@127.0.0.1:1", "***@127.0.0.1:1"},
        // No scheme before the first "://": it belongs to the user part.
        {"u:p://w@127.0.0.1:1", "***@127.0.0.1:1"},
        {"u://p:w@h:1", "u://***@h:1"},  // "u" is a scheme
        {"1a://u:p@h:1", "***@h:1"},
        {"://u:p@h:1", "***@h:1"},
        {"http://p:3128", "http://p:3128"},
        {"", ""},
    };
    for (const auto& [url, shown] : table) EXPECT_EQ(redacted_url(url), shown) << url;
}

// What ps stops showing of --proxy: the whole user part, a token alone too.
TEST(Redact, TheUserPartOfAUrl) {
    const std::pair<std::string, std::string> table[] = {
        {"http://u:pw@p:1", "u:pw"},
        {"tok@p:1", "tok"},
        {"http://u:a@b\n@p:1", "u:a@b\n"},
        {"u:p://w@p:1", "u:p://w"},
        {"http://p:1", ""},
        {"http://p:1/a@b", "p:1/a"},  // the last '@' ends it, as redacted_url
        {"", ""},
    };
    for (const auto& [url, part] : table) EXPECT_EQ(url_userinfo(url), part) << url;
}

// Every wording of libcurl's that repeats a URL, with the proxy as given
// and a URL the server sent.
TEST(Redact, EveryUrlInAFailureText) {
    struct Case {
        std::string text;
        std::optional<std::string> proxy;
        std::string shown;
    };
    const std::string odd = "http://us er:s3 cret@[bad:1";
    const Case table[] = {
        {"HTTP request failed: Couldn't connect to server: Unsupported proxy scheme for "
         "'htp://user:s3cret@127.0.0.1:1'",
         "htp://user:s3cret@127.0.0.1:1",
         "HTTP request failed: Couldn't connect to server: Unsupported proxy scheme for "
         "'htp://***@127.0.0.1:1'"},
        {"x: Unsupported proxy syntax in '" + odd + "'", odd,
         "x: Unsupported proxy syntax in 'http://***@[bad:1'"},
        {"x: Unsupported proxy 'https://u:pw@p:1', libcurl is built without the HTTPS-proxy support.",
         "https://u:pw@p:1",
         "x: Unsupported proxy 'https://***@p:1', libcurl is built without the HTTPS-proxy support."},
        {"x: Unsupported proxy syntax in 'u:pw@[bad'", "u:pw@[bad",
         "x: Unsupported proxy syntax in '***@[bad'"},
        // A password with characters that end an authority in a longer
        // text, as the proxy setting gives it and as the one-line failure
        // text repeats it (CR and LF turned into blanks).
        {"x: Unsupported proxy syntax in 'http://u:s3cr3t @127.0.0.1:1'", "http://u:s3cr3t\n@127.0.0.1:1",
         "x: Unsupported proxy syntax in 'http://***@127.0.0.1:1'"},
        {"x: Unsupported proxy syntax in 'http://u:s3  cr3t@[bad:1'", "http://u:s3\r\ncr3t@[bad:1",
         "x: Unsupported proxy syntax in 'http://***@[bad:1'"},
        {"x: Unsupported proxy scheme for 'htp://u:s3 cr3t@h:1'", "htp://u:s3\ncr3t@h:1",
         "x: Unsupported proxy scheme for 'htp://***@h:1'"},
        {"x: Unsupported proxy syntax in 'u:a'b\"c#d?e/f g\th@h:1'", "u:a'b\"c#d?e/f g\th@h:1",
         "x: Unsupported proxy syntax in '***@h:1'"},
        {"x: 'http://u:s3cr3t\n@h:1' and 'http://u:s3cr3t @h:1'", "http://u:s3cr3t\n@h:1",
         "x: 'http://***@h:1' and 'http://***@h:1'"},
        // A proxy without a scheme whose password holds "://", as given
        // and with a scheme put before it.
        {"x: Unsupported proxy syntax in 'u:p://w@127.0.0.1:1'", "u:p://w@127.0.0.1:1",
         "x: Unsupported proxy syntax in '***@127.0.0.1:1'"},
        {"x: Unsupported proxy syntax in 'http://u:p://w@127.0.0.1:1'", "u:p://w@127.0.0.1:1",
         "x: Unsupported proxy syntax in 'http://***@127.0.0.1:1'"},
        // A user part without a password, with '@' in it, without a scheme.
        {"x: Unsupported proxy scheme for 'ftp://s3cr3t@127.0.0.1:1'", "ftp://s3cr3t@127.0.0.1:1",
         "x: Unsupported proxy scheme for 'ftp://***@127.0.0.1:1'"},
        {"x: Unsupported proxy syntax in 'u@s3cr3t@127.0.0.1:1'", "u@s3cr3t@127.0.0.1:1",
         "x: Unsupported proxy syntax in '***@127.0.0.1:1'"},
        {"x: Unsupported proxy syntax in 'http://u@s3cr3t@127.0.0.1:1'", "u@s3cr3t@127.0.0.1:1",
         "x: Unsupported proxy syntax in 'http://***@127.0.0.1:1'"},
        // A URL the proxy setting did not give: a redirect target.
        {"x: bad target 'http://u:pw@h/x?y=z@w' and \"https://v:qq@k\" and ftp://a:b@c",
         {},
         "x: bad target 'http://***@h/x?y=z@w' and \"https://***@k\" and ftp://***@c"},
        {"x: http://u:pw@h:1/ then http://v:qq@k:2/", "http://other:1",
         "x: http://***@h:1/ then http://***@k:2/"},
        // Nothing to hide.
        {"x: Failed to connect to 127.0.0.1 port 1: Couldn't connect to server", "http://u:pw@127.0.0.1:1",
         "x: Failed to connect to 127.0.0.1 port 1: Couldn't connect to server"},
        {"x: see http://h/a@b", {}, "x: see http://h/a@b"},
        {"x: ://@", {}, "x: ://@"},
        {"x: see http://h", {}, "x: see http://h"},
        {"x: token http://tok@h", {}, "x: token http://***@h"},
    };
    for (const auto& c : table) EXPECT_EQ(redact_passwords(c.text, c.proxy), c.shown) << c.text;
}

}  // namespace
