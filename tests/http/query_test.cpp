// Query parameters: form encoding and appending to a URL's query.
#include "kespplugin/http/query.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kespplugin::http;

TEST(FormEncode, UnreservedStaySpaceIsPlusRestIsPercent) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a+b"},
        {"a+b&c=d", "a%2Bb%26c%3Dd"},
        {"/?#%", "%2F%3F%23%25"},
        {"\xC3\xA4", "%C3%A4"},
        {std::string("\0\xFF", 2), "%00%FF"},
        {"\r\n", "%0D%0A"},
    };
    for (const auto& [text, encoded] : table) EXPECT_EQ(form_encode(text), encoded) << text;
}

TEST(AppendQuery, InOrderToWhateverQueryIsThere) {
    const Params ab = {{"a", "1"}, {"b c", "x&y"}};
    const std::vector<std::pair<std::string, std::string>> table = {
        {"http://h:80/", "http://h:80/?a=1&b+c=x%26y"},
        {"http://h:80/p?q=0", "http://h:80/p?q=0&a=1&b+c=x%26y"},
        {"http://h:80/p?q=0&", "http://h:80/p?q=0&a=1&b+c=x%26y"},
        {"http://h:80/p?", "http://h:80/p?a=1&b+c=x%26y"},
        {"http://h:80/p#f", "http://h:80/p?a=1&b+c=x%26y#f"},
        {"http://h:80/p?q#f?g", "http://h:80/p?q&a=1&b+c=x%26y#f?g"},
        {"http://h:80", "http://h:80?a=1&b+c=x%26y"},
    };
    for (const auto& [url, expected] : table) EXPECT_EQ(append_query(url, ab), expected) << url;
    EXPECT_EQ(append_query("http://h:80/p?q#f", {}), "http://h:80/p?q#f");
    EXPECT_EQ(append_query("http://h:80/", {{"", ""}}), "http://h:80/?=");
}

}  // namespace
