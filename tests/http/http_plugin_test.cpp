// What HttpPlugin decides before any request: the host rule, and -4/-6
// of add_ip_version_arguments. Each refusal ends the process, so these
// are death tests; the report goes to standard output, which gtest does
// not see, and is sent to standard error.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kespplugin/http.hpp"

namespace {

using kespplugin::http::CallOverrides;
using kespplugin::http::HttpPlugin;

// A CA file without TLS is the first usage error of a request that passed
// the host rule: exit status 2 shows that the rule let it through.
TEST(HttpPluginDeathTest, NoHostEndsTheRunBeforeAnythingElse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string no_host = "\nUNKNOWN - no host name given \\(-H\\)\n$";
    const std::string passed = "\nt: error: argument --ca-file: needs --ssl or an https:// proxy\n$";
    struct Case {
        std::vector<std::string> argv;
        CallOverrides overrides;
        int exit_status;
        std::string output;
    };
    const Case cases[] = {
        {{}, {.ca_file = "/ca.pem"}, 3, no_host},
        {{"-H", ""}, {.ca_file = "/ca.pem"}, 3, no_host},  // empty is not given
        // Before the password source is read: the file does not exist.
        {{"--password-file", "/nonexistent/password"}, {}, 3, no_host},
        {{"-H", "127.0.0.1"}, {.ca_file = "/ca.pem"}, 2, passed},
        {{"--servername", "a.test"}, {.ca_file = "/ca.pem"}, 2, passed},
        {{"--socket", "/nonexistent.sock"}, {.ca_file = "/ca.pem"}, 2, passed},
        {{}, {.hostname = "127.0.0.1", .ca_file = "/ca.pem"}, 2, passed},  // the caller's host counts
        {{}, {.ca_file = "/ca.pem", .servername = "a.test"}, 2, passed},
        {{}, {.ca_file = "/ca.pem", .socket = "/nonexistent.sock"}, 2, passed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        EXPECT_EXIT(
            {
                ::dup2(STDERR_FILENO, STDOUT_FILENO);
                HttpPlugin plugin("t");
                plugin.add_password_source_arguments();
                plugin.parse_args(c.argv, "t");
                plugin.http_call(c.overrides);
            },
            testing::ExitedWithCode(c.exit_status), c.output);
    }
}

TEST(HttpPluginDeathTest, IpVersionArgumentsRefuseBoth) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& argv : std::vector<std::vector<std::string>>{{"-4", "-6"},
                                                                  {"-6", "-4"},
                                                                  {"-46"},
                                                                  {"--use-ipv4", "--use-ipv6"},
                                                                  {"--use-ipv6", "--use-ipv4"}}) {
        SCOPED_TRACE(testing::PrintToString(argv));
        EXPECT_EXIT(
            {
                HttpPlugin plugin("t");
                plugin.add_ip_version_arguments();
                plugin.parse_args(argv, "t");
            },
            testing::ExitedWithCode(2),
            "\nt: error: argument -6/--use-ipv6: not allowed with argument -4/--use-ipv4\n$");
    }
}

TEST(HttpPlugin, IpVersionArgumentsAreFlagsAfterTheOthers) {
    HttpPlugin plugin("t");
    plugin.add_password_source_arguments();
    plugin.add_ip_version_arguments();
    for (const auto& [argv, v4, v6] : {std::tuple{std::vector<std::string>{"-4"}, true, false},
                                       {std::vector<std::string>{"-6"}, false, true},
                                       {std::vector<std::string>{}, false, false}}) {
        SCOPED_TRACE(testing::PrintToString(argv));
        const auto out = plugin.parser().parse(argv, "t");
        ASSERT_EQ(out.kind, kespplugin::ParseOutcome::Kind::args) << out.text;
        EXPECT_EQ(out.args.flag("use_ipv4"), v4);
        EXPECT_EQ(out.args.flag("use_ipv6"), v6);
    }
    const auto& options = plugin.parser().options();
    ASSERT_GE(options.size(), 2u);
    EXPECT_EQ(options[options.size() - 2].long_flags, std::vector<std::string>{"use-ipv4"});
    EXPECT_EQ(options.back().long_flags, std::vector<std::string>{"use-ipv6"});
}

}  // namespace
