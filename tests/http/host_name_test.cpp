// What -H and --servername accept: host names and addresses, nothing that
// would end the host part of the URL.
#include "kespplugin/http/host_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kespplugin/http/http.hpp"
#include "kespplugin/http/request.hpp"

namespace {

using namespace kespplugin::http;
using namespace std::string_literals;

// Octal escapes: a hex escape would run into the letters after it.
TEST(HostName, NamesAndAddressesPass) {
    // clang-format off
    const std::vector<std::string> table = {
        "a.test", "localhost", "status-1.example.com", "_srv.a.test", "a.test:8080",
        "127.0.0.1", "::1", "[::1]", "fe80::1%eth0", "[fe80::1%25eth0]",
        "xn--bcher-kva.test", "b\303\274cher.test",
    };
    // clang-format on
    for (const auto& host : table) EXPECT_TRUE(is_host_name_or_address(host)) << host;
}

TEST(HostName, WhatEndsTheHostPartIsRefused) {
    // clang-format off
    const std::vector<std::string> table = {
        "user@a.test", "user:pw@a.test", "a.test/evil?x=", "a.test?x", "a.test#x", "a.test\\evil",
        "a test", "a\ttest", " a.test", "a.test\n", "a\rb", "a\001b", "a\177b", "a\0b"s,
        "a\302\205b",      // NEL
        "a\302\240b",      // no-break space
        "a\342\200\203b",  // em space
        "a\302\233b",      // C1 control
    };
    // clang-format on
    for (const auto& host : table) EXPECT_FALSE(is_host_name_or_address(host)) << host;
}

// The values build_request takes, from the option or the caller.
TEST(HostName, RefusedHostIsTheFirstResolvedValueThatIsNone) {
    struct Case {
        std::vector<std::string> argv;
        CallOverrides overrides;
        std::optional<std::string> refused;
    };
    const std::vector<Case> table = {
        {{"-H", "a.test", "--servername", "b.test"}, {}, {}},
        {{"-H", "fe80::1%eth0", "--servername", "[::1]"}, {}, {}},
        {{"-H", "user@a.test"}, {}, "user@a.test"},
        {{"--servername", "user@a.test"}, {}, "user@a.test"},
        {{"-H", "a.test", "--servername", "a.test/evil?x="}, {}, "a.test/evil?x="},
        {{"-H", "a b", "--servername", "c/d"}, {}, "a b"},
        // Over a socket or through a proxy -H is still a host name.
        {{"-H", "x@y", "--socket", "/run/s"}, {}, "x@y"},
        {{"-H", "x@y", "--servername", "s", "--proxy", "http://p:1"}, {}, "x@y"},
        // The caller's value counts where it wins, and only there.
        {{"-H", "x@y"}, {.hostname = "a.test"}, {}},
        {{"-H", "a.test"}, {.hostname = "x@y"}, "x@y"},
        {{"--servername", "a.test"}, {.servername = "s#x"}, "s#x"},
        // Not given: nothing to refuse.
        {{"-H", "", "--servername", ""}, {}, {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        HttpPlugin plugin("t");
        const auto outcome = plugin.parser().parse(c.argv, "t");
        ASSERT_EQ(outcome.kind, kespplugin::ParseOutcome::Kind::args) << outcome.text;
        EXPECT_EQ(refused_host(outcome.args, c.overrides), c.refused);
    }
}

}  // namespace
