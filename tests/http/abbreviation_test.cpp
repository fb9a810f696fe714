// Abbreviations of long options that work with HttpPlugin's option set
// (and with the NGINX check's options added to it) keep their meaning as
// options are added: every prefix is checked against the option list
// below, which is the one checks were written against and must not change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kespplugin/http/http.hpp"

namespace {

using kespplugin::ArgKind;
using kespplugin::Args;
using kespplugin::ParseOutcome;
using kespplugin::http::HttpPlugin;

struct Known {
    std::string name;  // long option without the dashes
    std::string dest;
    ArgKind kind;
};

// NOLINTNEXTLINE(cert-err58-cpp): a test's fixture; running out of memory at start-up may end the test.
const std::vector<Known> http_options = {
    {"help", "help", ArgKind::flag},
    {"hostname", "hostname", ArgKind::value},
    {"port", "port", ArgKind::integer},
    {"ssl", "ssl", ArgKind::flag},
    {"path", "path", ArgKind::value},
    {"method", "method", ArgKind::value},
    {"auth_method", "auth_method", ArgKind::value},
    {"data", "data", ArgKind::value},
    {"header", "header", ArgKind::repeatable},
    {"timeout", "timeout", ArgKind::integer},
    {"ssl_verify", "ssl_verify", ArgKind::flag},
    {"proxy", "proxy", ArgKind::value},
    {"username", "username", ArgKind::value},
    {"password", "password", ArgKind::value},
    {"follow-redirects", "follow_redirects", ArgKind::flag},
    {"param", "param", ArgKind::repeatable},
    {"version", "", ArgKind::version},
    {"verbose", "verbose", ArgKind::flag},
    {"list", "list", ArgKind::flag},
    {"warning", "warning", ArgKind::value},
    {"critical", "critical", ArgKind::value},
};

// What check_kesp_nginx_status adds.
// NOLINTNEXTLINE(cert-err58-cpp): a test's fixture, as above.
const std::vector<Known> check_options = {
    {"mode", "mode", ArgKind::value},
    {"warnx", "warnx", ArgKind::repeatable},
    {"critx", "critx", ArgKind::repeatable},
};

void add_check_options(HttpPlugin& plugin) {
    plugin.add_argument({"-m", "--mode"}, {.help = "Mode", .default_value = "scoreboard"});
    plugin.add_argument({"--warnx"}, {.help = "Warning levels", .kind = ArgKind::repeatable});
    plugin.add_argument({"--critx"}, {.help = "Critical levels", .kind = ArgKind::repeatable});
    // Options the check added later, which must not take these prefixes:
    // no prefix of --password may change.
    plugin.add_password_source_arguments();
    plugin.add_ip_version_arguments();
    plugin.add_argument({"--perfdata-thresholds"},
                        {.help = "Thresholds", .kind = ArgKind::flag, .yields_abbreviations = true});
}

// The arguments that give option `o` through `flag`, and the parsed values
// expected: the defaults with o's value set.
std::vector<std::string> give(const Known& o, const std::string& flag, Args& expected) {
    switch (o.kind) {
        case ArgKind::flag:
            expected.set(o.dest, true);
            return {flag};
        case ArgKind::integer:
            expected.set(o.dest, std::int64_t{7});
            return {flag, "7"};
        case ArgKind::repeatable:
            expected.set(o.dest, std::vector<std::string>{"7"});
            return {flag, "7"};
        case ArgKind::value:
        case ArgKind::range:
            expected.set(o.dest, std::string("7"));
            return {flag, "7"};
        case ArgKind::version:
            return {flag};
    }
    return {flag};
}

void check_every_prefix(bool check) {
    std::vector<Known> known = http_options;
    if (check) known.insert(known.end(), check_options.begin(), check_options.end());
    HttpPlugin plugin("t");
    if (check) add_check_options(plugin);
    const Args defaults = plugin.parser().parse({}, "t").args;
    for (const auto& option : known) {
        for (std::size_t length = 1; length <= option.name.size(); ++length) {
            const std::string prefix = option.name.substr(0, length);
            SCOPED_TRACE("--" + prefix);
            std::vector<const Known*> matches;
            for (const auto& k : known) {
                if (k.name == prefix) {
                    matches = {&k};
                    break;
                }
                if (k.name.starts_with(prefix)) matches.push_back(&k);
            }
            if (matches.size() > 1) {
                const ParseOutcome out = plugin.parser().parse({"--" + prefix}, "t");
                ASSERT_EQ(out.kind, ParseOutcome::Kind::error);
                std::string list;
                for (const auto* m : matches) {
                    list += list.empty() ? "--" : ", --";
                    list += m->name;
                }
                std::string message = "ambiguous option: --";
                message.append(prefix).append(" could match ").append(list);
                EXPECT_NE(out.text.find(message + "\n"), std::string::npos) << out.text;
                continue;
            }
            const Known& selected = *matches.front();
            Args expected = defaults;
            const ParseOutcome out = plugin.parser().parse(give(selected, "--" + prefix, expected), "t");
            if (selected.name == "help") {
                EXPECT_EQ(out.kind, ParseOutcome::Kind::help);
            } else if (selected.kind == ArgKind::version) {
                EXPECT_EQ(out.kind, ParseOutcome::Kind::version);
            } else {
                ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << out.text;
                EXPECT_EQ(out.args.values(), expected.values())
                    << "selected another option than --" << selected.name;
            }
        }
    }
}

TEST(Abbreviations, EveryPrefixOfTheHttpOptionsKeepsItsMeaning) { check_every_prefix(false); }

TEST(Abbreviations, EveryPrefixOfTheNginxCheckOptionsKeepsItsMeaning) { check_every_prefix(true); }

TEST(Abbreviations, LaterOptionsByTheirOwnPrefixes) {
    HttpPlugin plugin("t");
    add_check_options(plugin);
    const struct {
        std::vector<std::string> argv;
        std::string dest;
    } cases[] = {
        {{"--se", "v"}, "servername"},
        {{"--ca", "f"}, "ca_file"},
        {{"--ca-file=f"}, "ca_file"},
        {{"--client-c", "f"}, "client_cert"},
        {{"--client-k", "f"}, "client_key"},
        {{"--so", "/s"}, "socket"},
        {{"--password-e", "N"}, "password_env"},
        {{"--password-f=f"}, "password_file"},
        {{"--use-ipv4"}, "use_ipv4"},
        {{"--use-ipv6"}, "use_ipv6"},
        {{"--pe"}, "perfdata_thresholds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.front());
        const ParseOutcome out = plugin.parser().parse(c.argv, "t");
        ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << out.text;
        EXPECT_TRUE(out.args.has(c.dest));
        if (out.args.has(c.dest) &&
            (c.dest == "use_ipv4" || c.dest == "use_ipv6" || c.dest == "perfdata_thresholds")) {
            EXPECT_TRUE(out.args.flag(c.dest));
        }
    }
    // --use and shorter still select --username, which they did before.
    const ParseOutcome user = plugin.parser().parse({"--use", "u"}, "t");
    ASSERT_EQ(user.kind, ParseOutcome::Kind::args) << user.text;
    EXPECT_EQ(user.args.text("username"), "u");
    EXPECT_FALSE(user.args.flag("use_ipv4"));
    const std::pair<std::string, std::string> ambiguous[] = {
        {"--cl", "ambiguous option: --cl could match --client-cert, --client-key\n"},
        {"--password-", "ambiguous option: --password- could match --password-env, --password-file\n"},
    };
    for (const auto& [prefix, message] : ambiguous) {
        const ParseOutcome out = plugin.parser().parse({prefix, "f"}, "t");
        ASSERT_EQ(out.kind, ParseOutcome::Kind::error);
        EXPECT_NE(out.text.find(message), std::string::npos) << out.text;
    }
}

}  // namespace
