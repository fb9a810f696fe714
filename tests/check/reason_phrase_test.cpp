/*
 * Checks reason_phrase against a table of status codes: each standard code maps to its usual
 * phrase, while zero, negatives, unassigned codes, NGINX's own 444 and 499, and values beyond
 * three digits give an empty phrase.
 */
#include "nginx_status/reason_phrase.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(ReasonPhrase, StandardPhrasesAndNoneForOtherCodes) {
    const struct {
        long status;
        std::string_view phrase;
    } cases[] = {
        {100, "Continue"},
        {200, "OK"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {407, "Proxy Authentication Required"},
        {421, "Misdirected Request"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {511, "Network Authentication Required"},
        // No standard phrase: NGINX's own 444 and 499, unassigned codes.
        {0, ""},
        {-1, ""},
        {99, ""},
        {299, ""},
        {306, ""},
        {418, ""},
        {444, ""},
        {499, ""},
        {599, ""},
        {1000, ""},
    };
    // Streaming the status names the failing row, since every row runs in this one test.
    for (const auto& c : cases) EXPECT_EQ(reason_phrase(c.status), c.phrase) << c.status;
}

}  // namespace
