#include "kespplugin/options.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using kespplugin::ArgKind;
using kespplugin::Args;
using kespplugin::ArgumentParser;
using kespplugin::ParseOutcome;

// A parser shaped like the HTTP option set where prefixes matter.
ArgumentParser make_parser() {
    ArgumentParser p;
    p.add_argument({"-H", "--hostname"}, {.help = "Host"});
    p.add_argument({"-p", "--port"}, {.help = "Port", .kind = ArgKind::integer});
    p.add_argument({"--ssl"}, {.help = "TLS", .kind = ArgKind::flag});
    p.add_argument({"--ssl_verify"}, {.help = "Verify", .kind = ArgKind::flag});
    p.add_argument({"--path"}, {.help = "Path", .default_value = "/"});
    p.add_argument({"--header"}, {.help = "Header", .kind = ArgKind::repeatable});
    p.add_argument({"--timeout"}, {.help = "Timeout", .kind = ArgKind::integer, .default_value = 30});
    p.add_argument({"--follow-redirects"}, {.help = "Follow", .kind = ArgKind::flag});
    p.add_argument({"-V", "--version"}, {.kind = ArgKind::version});
    p.add_argument({"-v", "--verbose"}, {.help = "Verbose", .kind = ArgKind::flag});
    p.add_argument({"-w", "--warning"}, {.help = "Warning threshold"});
    p.add_argument({"--warnx"}, {.help = "Per item", .kind = ArgKind::repeatable});
    p.set_version("0.1");
    return p;
}

ParseOutcome parse(const std::vector<std::string>& args) { return make_parser().parse(args, "prog"); }

TEST(Parser, DefaultsAndAbsence) {
    const auto out = parse({});
    ASSERT_EQ(out.kind, ParseOutcome::Kind::args);
    EXPECT_FALSE(out.args.has("hostname"));
    EXPECT_FALSE(out.args.has("header"));  // repeatable and never given: absent, not empty
    EXPECT_FALSE(out.args.has("port"));
    EXPECT_EQ(out.args.text("path"), "/");
    EXPECT_EQ(out.args.integer("timeout"), 30);
    EXPECT_TRUE(out.args.has("ssl"));
    EXPECT_FALSE(out.args.flag("ssl"));
    EXPECT_FALSE(out.args.has("version"));
}

struct ValueCase {
    std::vector<std::string> argv;
    std::string dest;
    std::string expected;
};

TEST(Parser, TakesValuesInEveryForm) {
    const ValueCase cases[] = {
        {{"-w", "10", "-w", "20"}, "warning", "20"},
        {{"--warning=5"}, "warning", "5"},
        {{"--warning", "5"}, "warning", "5"},
        {{"-w5"}, "warning", "5"},
        {{"-w", "-10:10"}, "warning", "-10:10"},
        {{"--warning", "-10:10"}, "warning", "-10:10"},
        {{"--warning=-10:10"}, "warning", "-10:10"},
        {{"-w-10:10"}, "warning", "-10:10"},
        {{"-w", "-"}, "warning", "-"},
        {{"-w", "-5"}, "warning", "-5"},
        // Every digit after '-' makes a value, the first and the last too.
        {{"-w", "-9:"}, "warning", "-9:"},
        {{"--warning", "-0.5:"}, "warning", "-0.5:"},
        // After '=' or attached to a short flag, anything is the value.
        {{"--warning=--hostname"}, "warning", "--hostname"},
        {{"--warning=-x"}, "warning", "-x"},
        {{"-w-x"}, "warning", "-x"},
        {{"-w--ssl"}, "warning", "--ssl"},
        {{"--warning="}, "warning", ""},
        // A short flag followed by '=': the value is what follows it.
        {{"-w=5"}, "warning", "5"},
        {{"-w=-x"}, "warning", "-x"},
        {{"-w=="}, "warning", "="},
        {{"-w="}, "warning", ""},
        {{"-vw=5"}, "warning", "5"},
        {{"-H", ""}, "hostname", ""},
        {{"--host", "h"}, "hostname", "h"},
        {{"--hostname=a=b"}, "hostname", "a=b"},
        {{"--pa", "/x"}, "path", "/x"},
    };
    for (const auto& c : cases) {
        const auto out = parse(c.argv);
        ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << c.argv.front() << ": " << out.text;
        EXPECT_EQ(out.args.text(c.dest), c.expected) << c.argv.front();
    }
}

// Short flags that are digits (-4, -6) stay flags where an option is
// read, but after an option that takes a value a negative number is that
// value, as it was before the flags existed.
TEST(Parser, DigitFlagsBesideNegativeValues) {
    ArgumentParser p = make_parser();
    p.add_argument({"-4", "--use-ipv4"},
                   {.help = "IPv4", .kind = ArgKind::flag, .yields_abbreviations = true});
    p.add_argument({"-6", "--use-ipv6"},
                   {.help = "IPv6", .kind = ArgKind::flag, .yields_abbreviations = true});
    const struct {
        std::vector<std::string> argv;
        std::optional<std::string> warning;
        bool v4;
        bool v6;
    } cases[] = {
        {{"-w", "-4"}, "-4", false, false},
        {{"-w", "-6"}, "-6", false, false},
        {{"--warning", "-4"}, "-4", false, false},
        {{"--warning=-6"}, "-6", false, false},
        {{"-w-4"}, "-4", false, false},
        {{"-w", "-4:6"}, "-4:6", false, false},
        {{"-4"}, std::nullopt, true, false},
        {{"-6"}, std::nullopt, false, true},
        {{"-46"}, std::nullopt, true, true},
        {{"-w", "-4", "-4"}, "-4", true, false},
        {{"-6", "-w", "-6"}, "-6", false, true},
        {{"-4w", "-6"}, "-6", true, false},
        {{"-v4"}, std::nullopt, true, false},
        {{"--use-ipv4", "--use-ipv6"}, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        const auto out = p.parse(c.argv, "prog");
        ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << c.argv.front() << ": " << out.text;
        EXPECT_EQ(out.args.text("warning"), c.warning) << c.argv.front();
        EXPECT_EQ(out.args.flag("use_ipv4"), c.v4) << c.argv.front();
        EXPECT_EQ(out.args.flag("use_ipv6"), c.v6) << c.argv.front();
    }
    // An integer option's negative value too; and the flags' long names
    // leave the older abbreviations alone.
    const auto out = p.parse({"-p", "-4", "--time", "-6", "--use-ipv6"}, "prog");
    ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << out.text;
    EXPECT_EQ(out.args.integer("port"), -4);
    EXPECT_EQ(out.args.integer("timeout"), -6);
    EXPECT_TRUE(out.args.flag("use_ipv6"));
    const auto ambiguous = p.parse({"--use-ip"}, "prog");
    EXPECT_EQ(ambiguous.kind, ParseOutcome::Kind::error);
}

TEST(Parser, CollectsRepeatableValuesInOrder) {
    const auto out = parse({"--header", "A: 1", "--head=B: 2", "--header", "A: 3"});
    ASSERT_EQ(out.kind, ParseOutcome::Kind::args);
    EXPECT_EQ(out.args.list("header"), (std::vector<std::string>{"A: 1", "B: 2", "A: 3"}));
}

TEST(Parser, FlagsIntegersAndGroups) {
    const auto out = parse({"-vp", "8080", "--ssl", "--follow", "--timeout=-5"});
    ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << out.text;
    EXPECT_TRUE(out.args.flag("verbose"));
    EXPECT_TRUE(out.args.flag("ssl"));
    EXPECT_FALSE(out.args.flag("ssl_verify"));  // the exact name wins over the prefix
    EXPECT_TRUE(out.args.flag("follow_redirects"));
    EXPECT_EQ(out.args.integer("port"), 8080);
    EXPECT_EQ(out.args.integer("timeout"), -5);

    const auto equals = parse({"-p=8080"});
    ASSERT_EQ(equals.kind, ParseOutcome::Kind::args) << equals.text;
    EXPECT_EQ(equals.args.integer("port"), 8080);

    const auto prefix = parse({"--ssl_"});
    ASSERT_EQ(prefix.kind, ParseOutcome::Kind::args);
    EXPECT_TRUE(prefix.args.flag("ssl_verify"));
    EXPECT_FALSE(prefix.args.flag("ssl"));
}

TEST(Parser, HelpAndVersion) {
    const auto version = parse({"-V"});
    EXPECT_EQ(version.kind, ParseOutcome::Kind::version);
    EXPECT_EQ(version.text, "0.1\n");
    EXPECT_EQ(parse({"--vers"}).kind, ParseOutcome::Kind::version);
    const auto help = parse({"--help"});
    ASSERT_EQ(help.kind, ParseOutcome::Kind::help);
    EXPECT_TRUE(help.text.starts_with("usage: prog [-h] [-H HOSTNAME] [-p PORT]")) << help.text;
    const auto options = help.text.find("\noptions:\n");
    const auto h = help.text.find("-h, --help", options);
    const auto host = help.text.find("-H HOSTNAME, --hostname HOSTNAME", options);
    const auto warnx = help.text.find("--warnx WARNX", options);
    ASSERT_NE(h, std::string::npos);
    EXPECT_LT(h, host);
    EXPECT_LT(host, warnx);
    EXPECT_NE(help.text.find("show program's version number and exit"), std::string::npos);
}

// An option added later with yields_abbreviations leaves the earlier
// options every abbreviation they had.
TEST(Parser, YieldingOptionsLeaveAbbreviationsToTheOthers) {
    ArgumentParser p;
    p.add_argument({"-w", "--warning"}, {.help = "Warning"});
    p.add_argument({"--critical"}, {.help = "Critical"});
    p.add_argument({"--ca-file"}, {.help = "CA", .yields_abbreviations = true});
    p.add_argument({"--client-cert"}, {.help = "Cert", .yields_abbreviations = true});
    const struct {
        std::vector<std::string> argv;
        std::string dest;
        std::string value;
    } cases[] = {
        {{"--c", "5"}, "critical", "5"},  // critical was the only option on --c before
        {{"--c=5"}, "critical", "5"},          {{"--cr", "5"}, "critical", "5"},
        {{"--ca", "f"}, "ca_file", "f"},  // fits no earlier option
        {{"--ca-file", "f"}, "ca_file", "f"},  {{"--cl", "f"}, "client_cert", "f"},
        {{"--warning=--c"}, "warning", "--c"},  // a value, not an option
        {{"-w--cl"}, "warning", "--cl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.front());
        const auto out = p.parse(c.argv, "prog");
        ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << out.text;
        EXPECT_EQ(out.args.text(c.dest), c.value);
        EXPECT_EQ(out.args.values().size(), 2u) << "one value besides the help flag";
    }

    // Ambiguous among the earlier options: it stays so, and the message
    // names those alone.
    p.add_argument({"--critx"}, {.help = "Critical x"});
    const auto ambiguous = p.parse({"--c", "5"}, "prog");
    ASSERT_EQ(ambiguous.kind, ParseOutcome::Kind::error);
    EXPECT_NE(ambiguous.text.find("error: ambiguous option: --c could match --critical, --critx\n"),
              std::string::npos)
        << ambiguous.text;
    const auto own = p.parse({"--ca", "f"}, "prog");
    ASSERT_EQ(own.kind, ParseOutcome::Kind::args) << own.text;
    EXPECT_EQ(own.args.text("ca_file"), "f");

    // --ca abbreviates an earlier --cache as well: that one takes it.
    ArgumentParser q;
    q.add_argument({"--cache"}, {.help = "Cache", .kind = ArgKind::flag});
    q.add_argument({"--ca-file"}, {.help = "CA", .yields_abbreviations = true});
    const auto cache = q.parse({"--ca"}, "prog");
    ASSERT_EQ(cache.kind, ParseOutcome::Kind::args) << cache.text;
    EXPECT_TRUE(cache.args.flag("cache"));
    EXPECT_FALSE(cache.args.has("ca_file"));
    EXPECT_EQ(q.parse({"--ca-", "f"}, "prog").args.text("ca_file"), "f");
}

struct ErrorCase {
    std::vector<std::string> argv;
    std::string message;  // part of the error line
};

TEST(Parser, RefusesWhatItCannotAccept) {
    const ErrorCase cases[] = {
        {{"--bogus"}, "unrecognized arguments: --bogus"},
        {{"-x"}, "unrecognized arguments: -x"},
        {{"-vx"}, "unrecognized arguments: -x"},
        {{"--warn", "5"}, "ambiguous option: --warn could match --warning, --warnx"},
        {{"--warn=5"}, "ambiguous option: --warn could match --warning, --warnx"},
        {{"-w"}, "argument -w/--warning: expected one argument"},
        {{"--warning"}, "argument -w/--warning: expected one argument"},
        // A separate argument that looks like an option is never a value:
        // the option before it has none.
        {{"-w", "--ssl_verify"}, "argument -w/--warning: expected one argument"},
        {{"--warning", "--hostname", "h"}, "argument -w/--warning: expected one argument"},
        {{"--path", "--ssl"}, "argument --path: expected one argument"},
        {{"--header", "-v"}, "argument --header: expected one argument"},
        {{"-vw", "--ssl"}, "argument -w/--warning: expected one argument"},
        {{"-w", "-x"}, "argument -w/--warning: expected one argument"},
        {{"-w", "--"}, "argument -w/--warning: expected one argument"},
        {{"-p", "--timeout=5"}, "argument -p/--port: expected one argument"},
        {{"-p=x"}, "argument -p/--port: invalid int value: 'x'"},
        {{"-p", "80x"}, "argument -p/--port: invalid int value: '80x'"},
        {{"-p", ""}, "invalid int value: ''"},
        {{"-p", "+-1"}, "invalid int value: '+-1'"},
        {{"-p", "99999999999999999999"}, "invalid int value"},
        {{"--ssl=yes"}, "argument --ssl: ignored explicit argument 'yes'"},
        // A flag takes no value, after '=' neither: not as a short flag
        // (which a cluster reader could take as "-v", "-=", "-1"), not
        // as an abbreviation, not the help and version options.
        {{"-v=1"}, "argument -v/--verbose: ignored explicit argument '1'"},
        {{"-v="}, "argument -v/--verbose: ignored explicit argument ''"},
        {{"-v=-w"}, "argument -v/--verbose: ignored explicit argument '-w'"},
        {{"-vv=yes"}, "argument -v/--verbose: ignored explicit argument 'yes'"},
        {{"-p", "1", "-v=1"}, "argument -v/--verbose: ignored explicit argument '1'"},
        {{"--verb=1"}, "argument -v/--verbose: ignored explicit argument '1'"},
        {{"--ssl="}, "argument --ssl: ignored explicit argument ''"},
        {{"-V=1"}, "argument -V/--version: ignored explicit argument '1'"},
        {{"--version=1"}, "argument -V/--version: ignored explicit argument '1'"},
        {{"-h=1"}, "argument -h/--help: ignored explicit argument '1'"},
        {{"--hel=1"}, "argument -h/--help: ignored explicit argument '1'"},
        // Nor after the help or version option in a cluster, which would
        // otherwise end the parse before the flag with its value is read.
        {{"-Vv=1"}, "argument -v/--verbose: ignored explicit argument '1'"},
        {{"-hv=1"}, "argument -v/--verbose: ignored explicit argument '1'"},
        {{"-Vvv="}, "argument -v/--verbose: ignored explicit argument ''"},
        {{"-vhV=x"}, "argument -V/--version: ignored explicit argument 'x'"},
        {{"positional"}, "unrecognized arguments: positional"},
        {{"-v", "--", "-w", "1"}, "unrecognized arguments: -w 1"},
        {{"-"}, "unrecognized arguments: -"},
    };
    for (const auto& c : cases) {
        const auto out = parse(c.argv);
        ASSERT_EQ(out.kind, ParseOutcome::Kind::error) << c.argv.front();
        EXPECT_TRUE(out.text.starts_with("usage: prog ")) << out.text;
        EXPECT_NE(out.text.find("\nprog: error: "), std::string::npos) << out.text;
        EXPECT_NE(out.text.find(c.message), std::string::npos) << out.text;
    }
}

// Short flags in one argument, and a value attached to the last one.
TEST(Parser, KeepsClustersOfShortFlags) {
    EXPECT_EQ(parse({"-vV"}).kind, ParseOutcome::Kind::version);
    EXPECT_EQ(parse({"-vh"}).kind, ParseOutcome::Kind::help);
    // The value option after them takes the '=' and the rest.
    EXPECT_EQ(parse({"-Vw=5"}).kind, ParseOutcome::Kind::version);
    EXPECT_EQ(parse({"-hvw=5"}).kind, ParseOutcome::Kind::help);
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"-vvw=5"}, {"-vw5"}, {"-vw", "5"}}) {
        const auto out = parse(argv);
        ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << argv.front() << ": " << out.text;
        EXPECT_TRUE(out.args.flag("verbose"));
        EXPECT_EQ(out.args.text("warning"), "5");
    }
    // After a value option, '=' and whatever follows is its value.
    EXPECT_EQ(parse({"-w5=v"}).args.text("warning"), "5=v");
}

TEST(Parser, AcceptsPlusSignAndTrailingDoubleDash) {
    const auto out = parse({"-p", "+8", "--"});
    ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << out.text;
    EXPECT_EQ(out.args.integer("port"), 8);
}

TEST(Parser, RefusesFlagsDefinedTwiceOrMalformed) {
    auto p = make_parser();
    EXPECT_THROW(p.add_argument({"-w", "--other"}, {}), std::logic_error);
    EXPECT_THROW(p.add_argument({"--warning"}, {}), std::logic_error);
    EXPECT_THROW(p.add_argument({"-h"}, {}), std::logic_error);
    EXPECT_THROW(p.add_argument({"warning"}, {}), std::logic_error);
    EXPECT_THROW(p.add_argument({"-:"}, {}), std::logic_error);
    EXPECT_THROW(p.add_argument({"--x=y"}, {}), std::logic_error);
    EXPECT_THROW(p.add_argument({"-="}, {}), std::logic_error);  // "-v=1" must stay a flag given a value
    EXPECT_THROW(p.add_argument({"--n"}, {.kind = ArgKind::integer, .default_value = "x"}), std::logic_error);
    EXPECT_NO_THROW(p.add_argument({"--warnings"}, {}));
    // A refused option takes none of its flags: they stay free, and taken
    // ones stay taken, however many options come between.
    EXPECT_THROW(p.add_argument({"-q", "--quiet", "-w"}, {}), std::logic_error);
    EXPECT_NO_THROW(p.add_argument({"-q", "--quiet"}, {.kind = ArgKind::flag}));
    for (int i = 0; i < 40; ++i) p.add_argument({"--filler-" + std::to_string(i)}, {});
    for (const char* taken : {"-q", "--quiet", "--warnings", "--filler-7", "-w", "--warning"})
        EXPECT_THROW(p.add_argument({taken}, {}), std::logic_error) << taken;
    EXPECT_NO_THROW(p.add_argument({"-Q", "--filler-40"}, {}));
}

TEST(Parser, KeepsBoundedIntegersWithinTheirBounds) {
    ArgumentParser p;
    p.add_argument({"--rates"}, {.help = "Seconds", .kind = ArgKind::integer, .bounds = {{1, 60}}});
    p.add_argument({"--other"}, {.help = "Unbounded", .kind = ArgKind::integer});
    for (const auto& [value, expected] : {std::pair{"1", 1}, {"60", 60}, {"+7", 7}}) {
        const auto out = p.parse({"--rates", value}, "prog");
        ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << value << out.text;
        EXPECT_EQ(out.args.integer("rates"), expected);
    }
    EXPECT_FALSE(p.parse({}, "prog").args.has("rates"));
    EXPECT_EQ(p.parse({"--other", "0"}, "prog").args.integer("other"), 0);
    for (const std::string value : {"0", "61", "-1", "1.5", "", "x", "99999999999999999999"}) {
        const auto out = p.parse({"--rates=" + value}, "prog");
        ASSERT_EQ(out.kind, ParseOutcome::Kind::error) << value;
        EXPECT_NE(
            out.text.find("\nprog: error: argument --rates: must be a whole number from 1 to 60, not '" +
                          value + "'\n"),
            std::string::npos)
            << out.text;
    }
}

TEST(Parser, RefusesBoundsThatCannotHold) {
    ArgumentParser p;
    EXPECT_THROW(p.add_argument({"--a"}, {.kind = ArgKind::value, .bounds = {{1, 2}}}), std::logic_error);
    EXPECT_THROW(p.add_argument({"--b"}, {.kind = ArgKind::integer, .bounds = {{2, 1}}}), std::logic_error);
    EXPECT_THROW(p.add_argument({"--c"}, {.kind = ArgKind::integer, .default_value = 0, .bounds = {{1, 2}}}),
                 std::logic_error);
    EXPECT_NO_THROW(
        p.add_argument({"--d"}, {.kind = ArgKind::integer, .default_value = 2, .bounds = {{1, 2}}}));
}

TEST(Parser, ShowsTheMetavarOfAnOption) {
    ArgumentParser p;
    p.add_argument({"--rates"}, {.help = "Seconds", .kind = ArgKind::integer, .metavar = "SECONDS"});
    p.add_argument({"-k", "--key"}, {.help = "Key", .kind = ArgKind::repeatable, .metavar = "NAME=VALUE"});
    p.add_argument({"--other"}, {.help = "Other"});
    const std::string help = p.format_help("prog");
    EXPECT_TRUE(help.starts_with("usage: prog [-h] [--rates SECONDS] [-k NAME=VALUE] [--other OTHER]\n"))
        << help;
    EXPECT_NE(help.find("\n  --rates SECONDS       Seconds\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\n  -k NAME=VALUE, --key NAME=VALUE\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --other OTHER         Other\n"), std::string::npos) << help;
    // The value is still stored under the destination.
    EXPECT_EQ(p.parse({"--rates", "5"}, "prog").args.integer("rates"), 5);

    EXPECT_THROW(p.add_argument({"--flag"}, {.kind = ArgKind::flag, .metavar = "X"}), std::logic_error);
    EXPECT_THROW(p.add_argument({"--version"}, {.kind = ArgKind::version, .metavar = "X"}), std::logic_error);
}

TEST(Parser, RefusesACommandLineWithoutItsRequiredOptions) {
    ArgumentParser p;
    p.add_argument({"-f", "--file"}, {.help = "File", .required = true});
    p.add_argument({"--size"}, {.help = "Size", .kind = ArgKind::integer, .required = true});
    p.add_argument({"--all"}, {.help = "All", .kind = ArgKind::flag, .required = true});
    p.add_argument({"--name"}, {.help = "Name", .kind = ArgKind::repeatable, .required = true});
    p.add_argument({"-q"}, {.help = "Quiet", .kind = ArgKind::flag});
    p.add_argument({"-V", "--version"}, {.kind = ArgKind::version});
    EXPECT_TRUE(p.format_usage("prog").starts_with(
        "usage: prog [-h] -f FILE --size SIZE --all --name NAME [-q] [-V]\n"))
        << p.format_usage("prog");

    const std::vector<std::string> all = {"-f", "x", "--size", "1", "--all", "--name", "n"};
    const auto given = p.parse(all, "prog");
    ASSERT_EQ(given.kind, ParseOutcome::Kind::args) << given.text;
    EXPECT_EQ(given.args.text("file"), "x");
    // Given in any form, an empty value too, counts as given.
    const auto abbreviated = p.parse({"-fx", "--si=1", "--al", "--na="}, "prog");
    ASSERT_EQ(abbreviated.kind, ParseOutcome::Kind::args) << abbreviated.text;
    EXPECT_EQ(abbreviated.args.list("name"), std::vector<std::string>{""});

    const ErrorCase cases[] = {
        {{}, "the following arguments are required: -f/--file, --size, --all, --name\n"},
        {{"-q", "-f", "x", "--all"}, "the following arguments are required: --size, --name\n"},
        {{"--file=x", "--size", "1", "--all"}, "the following arguments are required: --name\n"},
        // What cannot be parsed is named first: the options after it were
        // never read.
        {{"x", "-f", "x"}, "unrecognized arguments: x -f x\n"},
        {{"--size", "x"}, "argument --size: invalid int value: 'x'\n"},
    };
    for (const auto& c : cases) {
        const auto out = p.parse(c.argv, "prog");
        ASSERT_EQ(out.kind, ParseOutcome::Kind::error) << testing::PrintToString(c.argv);
        EXPECT_TRUE(out.text.ends_with("\nprog: error: " + c.message)) << out.text;
    }
    // Help and version need none of them.
    EXPECT_EQ(p.parse({"-h"}, "prog").kind, ParseOutcome::Kind::help);
    EXPECT_EQ(p.parse({"-q", "-V"}, "prog").kind, ParseOutcome::Kind::version);

    // An option that could never be missing cannot be required.
    EXPECT_THROW(p.add_argument({"--v2"}, {.kind = ArgKind::version, .required = true}), std::logic_error);
    EXPECT_THROW(p.add_argument({"--d"}, {.default_value = "x", .required = true}), std::logic_error);
}

// The part after "://" up to the last '@', as a proxy's credentials.
std::string_view credentials(std::string_view url) {
    const auto start = url.find("://") == std::string_view::npos ? 0 : url.find("://") + 3;
    const auto at = url.rfind('@');
    return at == std::string_view::npos || at < start ? std::string_view{} : url.substr(start, at - start);
}

TEST(Parser, RecordsWhereSecretValuesLie) {
    ArgumentParser p;
    p.add_argument({"-P", "--password"}, {.help = "Password", .secret = kespplugin::whole_value});
    p.add_argument({"--proxy"}, {.help = "Proxy", .secret = credentials});
    p.add_argument({"--key"},
                   {.help = "Keys", .kind = ArgKind::repeatable, .secret = kespplugin::whole_value});
    p.add_argument({"-v"}, {.help = "Verbose", .kind = ArgKind::flag});
    p.add_argument({"--path"}, {.help = "Path"});
    using Span = ParseOutcome::SecretSpan;
    struct Case {
        std::vector<std::string> argv;
        std::vector<Span> spans;  // argument, offset, length
    };
    const Case cases[] = {
        {{"--password", "s3cr3t"}, {{1, 0, 6}}},
        {{"--password=s3cr3t"}, {{0, 11, 6}}},
        {{"--pass", "s3cr3t", "--path", "s3cr3t"}, {{1, 0, 6}}},  // an abbreviation; --path is no secret
        {{"--pa=x"}, {}},                                         // ambiguous: an error, nothing recorded
        {{"-P", "pw"}, {{1, 0, 2}}},
        {{"-Ppw"}, {{0, 2, 2}}},
        {{"-vP=pw"}, {{0, 4, 2}}},
        {{"-vP", "-5"}, {{1, 0, 2}}},
        {{"--password", "a", "-P", "bb"}, {{1, 0, 1}, {3, 0, 2}}},  // every value, not just the last
        {{"--password="}, {}},                                      // an empty value hides nothing
        {{"--key", "k1", "--key=k22"}, {{1, 0, 2}, {2, 6, 3}}},
        {{"--proxy", "http://u:pw@h:1"}, {{1, 7, 4}}},
        {{"--proxy=tok@h:1"}, {{0, 8, 3}}},
        {{"--proxy", "http://h:1"}, {}},
    };
    for (const auto& c : cases) {
        const auto out = p.parse(c.argv, "prog");
        ASSERT_EQ(out.secrets.size(), c.spans.size()) << testing::PrintToString(c.argv);
        for (std::size_t i = 0; i < c.spans.size(); ++i) {
            EXPECT_EQ(out.secrets[i].argument, c.spans[i].argument) << testing::PrintToString(c.argv);
            EXPECT_EQ(out.secrets[i].offset, c.spans[i].offset) << testing::PrintToString(c.argv);
            EXPECT_EQ(out.secrets[i].length, c.spans[i].length) << testing::PrintToString(c.argv);
        }
    }
    // Only an option with a value can have a secret one; a part that is
    // not of the value is the check's programming error.
    EXPECT_THROW(p.add_argument({"--f"}, {.kind = ArgKind::flag, .secret = kespplugin::whole_value}),
                 std::logic_error);
    p.add_argument({"--odd"}, {.secret = [](std::string_view) { return std::string_view("elsewhere"); }});
    EXPECT_THROW((void)p.parse({"--odd", "x"}, "prog"), std::logic_error);
    // Left over, its value is hidden all the same.
    const auto left = p.parse({"stray", "--odd", "x"}, "prog");
    EXPECT_TRUE(left.text.ends_with("error: unrecognized arguments: stray --odd ***\n")) << left.text;
}

// A usage error shows no secret value: not of an option that is no option
// of the table but looks like a secret one (a misspelling, within two
// letters, or a longer name), not of a secret option among the arguments
// left over; and such a value is recorded for the argument memory as the
// values read before the error are.
TEST(Parser, ShowsNoSecretValueInAUsageError) {
    ArgumentParser p;
    p.add_argument({"-P", "--password"}, {.help = "Password", .secret = kespplugin::whole_value});
    p.add_argument({"--proxy"}, {.help = "Proxy", .secret = credentials});
    p.add_argument({"-v"}, {.help = "Verbose", .kind = ArgKind::flag});
    p.add_argument({"--path"}, {.help = "Path"});
    p.add_argument({"--password-file"}, {.help = "File"});
    using Span = ParseOutcome::SecretSpan;
    struct Case {
        std::vector<std::string> argv;
        std::string message;      // the error line's text after "error: "
        std::vector<Span> spans;  // argument, offset, length
    };
    const Case cases[] = {
        {{"--pasword=s3cr3t"},
         "unrecognized arguments: --pasword=*** (did you mean --password?)",
         {{0, 10, 6}}},
        {{"--pasword", "s3cr3t"},
         "unrecognized arguments: --pasword (did you mean --password?)",
         {{1, 0, 6}}},
        {{"--pasword", "-v"}, "unrecognized arguments: --pasword (did you mean --password?)", {}},
        {{"--passwd=s3cr3t"}, "unrecognized arguments: --passwd=*** (did you mean --password?)", {{0, 9, 6}}},
        {{"--PASSWROD=s3cr3t"},
         "unrecognized arguments: --PASSWROD=*** (did you mean --password?)",
         {{0, 11, 6}}},
        {{"--passwords=s3cr3t"},
         "unrecognized arguments: --passwords=*** (did you mean --password?)",
         {{0, 12, 6}}},
        {{"--porxy=http://u:s3cr3t@h"},
         "unrecognized arguments: --porxy=*** (did you mean --proxy?)",
         {{0, 8, 17}}},
        {{"--proxy_url=u:s3cr3t@h"},
         "unrecognized arguments: --proxy_url=*** (did you mean --proxy?)",
         {{0, 12, 10}}},
        // The closest option is named, the value hidden all the same.
        {{"--password-fiel=s3cr3t"},
         "unrecognized arguments: --password-fiel=*** (did you mean --password-file?)",
         {{0, 16, 6}}},
        // Values read before the error are recorded as well.
        {{"-P", "s3cr3t", "--pasword="},
         "unrecognized arguments: --pasword=*** (did you mean --password?)",
         {{1, 0, 6}}},
        // Nothing like a secret option: shown as before.
        {{"--bogus=shown"}, "unrecognized arguments: --bogus=shown", {}},
        {{"--paths=/x"}, "unrecognized arguments: --paths=/x", {}},
        // Left over after the first argument that is no option.
        {{"stray", "--password=s3cr3t", "--path=/x"},
         "unrecognized arguments: stray --password=*** --path=/x",
         {{1, 11, 6}}},
        {{"stray", "--password", "s3cr3t"}, "unrecognized arguments: stray --password ***", {{2, 0, 6}}},
        {{"stray", "--pass", "-v"}, "unrecognized arguments: stray --pass -v", {}},
        {{"stray", "--pasword", "s3cr3t", "x"}, "unrecognized arguments: stray --pasword *** x", {{2, 0, 6}}},
        {{"stray", "-vPs3cr3t", "-P", "pw"},
         "unrecognized arguments: stray -vP*** -P ***",
         {{1, 3, 6}, {3, 0, 2}}},
        // A left-over option of the table hides what its own rule does:
        // a proxy's user part, all of a password (named by a prefix too).
        {{"-v", "--", "--proxy=u:s3cr3t@h"}, "unrecognized arguments: --proxy=***@h", {{2, 8, 8}}},
        {{"stray", "--proxy", "http://s3cr3t@h:1"},
         "unrecognized arguments: stray --proxy http://***@h:1",
         {{2, 7, 6}}},
        {{"stray", "--pass", "s3cr3t"}, "unrecognized arguments: stray --pass ***", {{2, 0, 6}}},
        {{"stray", "--Proxy-User", "u:s3cr3t"},
         "unrecognized arguments: stray --Proxy-User ***",
         {{2, 0, 8}}},
    };
    for (const auto& c : cases) {
        const auto out = p.parse(c.argv, "prog");
        ASSERT_EQ(out.kind, ParseOutcome::Kind::error) << testing::PrintToString(c.argv);
        EXPECT_TRUE(out.text.ends_with("\nprog: error: " + c.message + "\n")) << out.text;
        EXPECT_EQ(out.text.find("s3cr3t"), std::string::npos) << out.text;
        ASSERT_EQ(out.secrets.size(), c.spans.size()) << testing::PrintToString(c.argv);
        for (std::size_t i = 0; i < c.spans.size(); ++i) {
            EXPECT_EQ(out.secrets[i].argument, c.spans[i].argument) << testing::PrintToString(c.argv);
            EXPECT_EQ(out.secrets[i].offset, c.spans[i].offset) << testing::PrintToString(c.argv);
            EXPECT_EQ(out.secrets[i].length, c.spans[i].length) << testing::PrintToString(c.argv);
        }
    }
}

// Letter case is ignored in telling a secret lookalike, for a longer name
// too; and an option of the table that holds no secret keeps its value in
// the message when it is left over, as it always did.
TEST(Parser, SecretLookalikesIgnoreCaseAndOtherValuesStayShown) {
    ArgumentParser p;
    p.add_argument({"--password"}, {.help = "Password", .secret = kespplugin::whole_value});
    p.add_argument({"--proxy"}, {.help = "Proxy", .secret = credentials});
    p.add_argument({"--password-file"}, {.help = "File"});
    const struct {
        std::vector<std::string> argv;
        std::string message;
    } cases[] = {
        {{"--PROXY-USER=u:s3cr3t"}, "unrecognized arguments: --PROXY-USER=*** (did you mean --proxy?)"},
        {{"--Password-Of-Proxy=s3cr3t"},
         "unrecognized arguments: --Password-Of-Proxy=*** (did you mean --password?)"},
        {{"stray", "--password-file", "/etc/pw"}, "unrecognized arguments: stray --password-file /etc/pw"},
        {{"stray", "--proxy", "http://h:3128"}, "unrecognized arguments: stray --proxy http://h:3128"},
    };
    for (const auto& c : cases) {
        const auto out = p.parse(c.argv, "prog");
        ASSERT_EQ(out.kind, ParseOutcome::Kind::error) << testing::PrintToString(c.argv);
        EXPECT_TRUE(out.text.ends_with("\nprog: error: " + c.message + "\n")) << out.text;
    }
}

TEST(Parser, RangeOptionsHoldTheirTextAsGiven) {
    // The parser stores a range as text, whatever it holds: GenericPlugin
    // judges it (and reports a bad one), the parser stays a pure scan.
    ArgumentParser p;
    p.add_argument({"-w", "--warning"}, {.help = "Warning"});
    p.add_argument({"-r", "--busy-warning"}, {.help = "Busy", .kind = ArgKind::range});
    p.add_argument({"--idle-warning"}, {.help = "Idle", .kind = ArgKind::range, .default_value = "5:"});
    const auto out = p.parse({"-r-10:10", "--w", "abc"}, "prog");
    ASSERT_EQ(out.kind, ParseOutcome::Kind::args) << out.text;
    EXPECT_EQ(out.args.text("busy_warning"), "-10:10");
    EXPECT_EQ(out.args.text("idle_warning"), "5:");
    EXPECT_EQ(p.parse({"--busy-warning", "x y"}, "prog").args.text("busy_warning"), "x y");
    EXPECT_EQ(p.parse({"--busy-warning"}, "prog").kind, ParseOutcome::Kind::error);
    EXPECT_THROW((void)out.args.list("busy_warning"), std::logic_error);

    const std::string help = p.format_help("prog");
    EXPECT_NE(help.find("  -r RANGE, --busy-warning RANGE\n"), std::string::npos) << help;
    EXPECT_NE(help.find("  --idle-warning RANGE  Idle\n"), std::string::npos) << help;

    // A default must be a range that can be judged by, or empty.
    EXPECT_NO_THROW(p.add_argument({"--a"}, {.kind = ArgKind::range, .default_value = ""}));
    for (const char* bad : {"abc", "10:5", "5;"})
        EXPECT_THROW(p.add_argument({"--b"}, {.kind = ArgKind::range, .default_value = bad}),
                     std::logic_error)
            << bad;
    EXPECT_THROW(p.add_argument({"--c"}, {.kind = ArgKind::range, .default_value = 5}), std::logic_error);
}

TEST(Parser, SetDefaultReplacesTheDefaultAndShowsItInTheHelp) {
    ArgumentParser p = make_parser();
    p.set_default("path", "/status");
    p.set_default("timeout", 10);
    p.set_default("port", 8080);
    p.set_default("hostname", "localhost");
    const auto out = p.parse({}, "prog");
    EXPECT_EQ(out.args.text("path"), "/status");
    EXPECT_EQ(out.args.integer("timeout"), 10);
    EXPECT_EQ(out.args.integer("port"), 8080);
    EXPECT_EQ(p.parse({"--path", "/x"}, "prog").args.text("path"), "/x");  // the user's option still wins

    // A "(Default: OLD" in the help shows the new one; a help without it
    // gets it appended.
    ArgumentParser q;
    q.add_argument({"--path"}, {.help = "Path to check (Default: /)", .default_value = "/"});
    q.add_argument({"--timeout"},
                   {.help = "Timeout (Default: 30s)", .kind = ArgKind::integer, .default_value = 30});
    q.add_argument({"--method"}, {.help = "HTTP method", .default_value = "GET"});
    q.add_argument({"--port"}, {.kind = ArgKind::integer});
    q.add_argument({"--mode"}, {.help = "Mode (Default: keep)", .default_value = "fast"});
    q.add_argument({"--prefix"}, {.help = "Prefix"});
    q.set_default("prefix", "");  // set twice: the second replaces the first, empty as it is
    q.set_default("prefix", "/x");
    q.set_default("path", "/status");
    q.set_default("timeout", 10);
    q.set_default("method", "POST");
    q.set_default("port", 8080);
    q.set_default("mode", "slow");
    const std::string help = q.format_help("prog");
    for (const char* shown : {"Path to check (Default: /status)\n", "Timeout (Default: 10s)\n",
                              "HTTP method (Default: POST)\n", "--port PORT           (Default: 8080)\n",
                              "Mode (Default: keep) (Default: slow)\n", "Prefix (Default: /x)\n"})
        EXPECT_NE(help.find(shown), std::string::npos) << shown << "\n" << help;

    // What add_argument would refuse, set_default refuses.
    EXPECT_THROW(p.set_default("no_such", "x"), std::logic_error);
    EXPECT_THROW(p.set_default("--path", "x"), std::logic_error);  // a flag, not the destination
    EXPECT_THROW(p.set_default("path", 5), std::logic_error);
    EXPECT_THROW(p.set_default("timeout", "10"), std::logic_error);
    EXPECT_THROW(p.set_default("ssl", "x"), std::logic_error);
    EXPECT_THROW(p.set_default("header", "x"), std::logic_error);
    ArgumentParser r;
    r.add_argument({"--rates"}, {.kind = ArgKind::integer, .bounds = {{1, 60}}});
    r.add_argument({"--file"}, {.required = true});
    r.add_argument({"--range"}, {.kind = ArgKind::range});
    EXPECT_THROW(r.set_default("rates", 61), std::logic_error);
    EXPECT_THROW(r.set_default("file", "x"), std::logic_error);
    EXPECT_THROW(r.set_default("range", "abc"), std::logic_error);
    EXPECT_NO_THROW(r.set_default("range", "~:5"));
    EXPECT_EQ(r.parse({"--file", "f"}, "prog").args.text("range"), "~:5");
}

enum class Lookup { flag, text, integer, list };

// Calls the lookup; what it returns is of no interest here.
void look_up(const Args& args, Lookup lookup, std::string_view name) {
    switch (lookup) {
        case Lookup::flag:
            (void)args.flag(name);
            return;
        case Lookup::text:
            (void)args.text(name);
            return;
        case Lookup::integer:
            (void)args.integer(name);
            return;
        case Lookup::list:
            (void)args.list(name);
            return;
    }
}

std::string thrown_by(const Args& args, Lookup lookup, std::string_view name) {
    try {
        look_up(args, lookup, name);
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

TEST(Args, LooksUpTheOptionsOfItsTableOnly) {
    const auto parsed = parse({"-H", "h", "--header", "A: 1"});
    ASSERT_EQ(parsed.kind, ParseOutcome::Kind::args);
    const Args& args = parsed.args;
    const struct {
        Lookup lookup;
        std::string name;
        std::string message;  // empty: no exception
    } cases[] = {
        {Lookup::text, "hostname", ""},
        {Lookup::list, "header", ""},
        // Options that were not given: nothing, no exception.
        {Lookup::text, "warning", ""},
        {Lookup::integer, "port", ""},
        {Lookup::list, "warnx", ""},
        {Lookup::flag, "ssl", ""},
        {Lookup::flag, "help", ""},
        // An option's flag instead of its destination.
        {Lookup::flag, "follow-redirects",
         "Args::flag(\"follow-redirects\"): no option has the destination 'follow-redirects'; the "
         "destination of --follow-redirects is follow_redirects"},
        {Lookup::flag, "--follow-redirects",
         "Args::flag(\"--follow-redirects\"): no option has the destination '--follow-redirects'; the "
         "destination of --follow-redirects is follow_redirects"},
        {Lookup::text, "-H",
         "Args::text(\"-H\"): no option has the destination '-H'; the destination of -H/--hostname is "
         "hostname"},
        {Lookup::text, "w",
         "Args::text(\"w\"): no option has the destination 'w'; the destination of -w/--warning is warning"},
        {Lookup::flag, "ssl-verify",
         "Args::flag(\"ssl-verify\"): no option has the destination 'ssl-verify'; the destination of "
         "--ssl_verify is ssl_verify"},
        {Lookup::flag, "version",
         "Args::flag(\"version\"): no option has the destination 'version'; -V/--version holds no value"},
        {Lookup::text, "size_warning",
         "Args::text(\"size_warning\"): no option has the destination 'size_warning'"},
        {Lookup::text, "", "Args::text(\"\"): no option has the destination ''"},
        {Lookup::text, "Hostname", "Args::text(\"Hostname\"): no option has the destination 'Hostname'"},
        // The lookup of another kind.
        {Lookup::integer, "path",
         "Args::integer(\"path\"): --path holds a text value, which text() looks up"},
        {Lookup::text, "port", "Args::text(\"port\"): -p/--port holds an integer, which integer() looks up"},
        {Lookup::text, "header",
         "Args::text(\"header\"): --header holds a list of values, which list() looks up"},
        {Lookup::list, "hostname",
         "Args::list(\"hostname\"): -H/--hostname holds a text value, which text() looks up"},
        {Lookup::text, "verbose",
         "Args::text(\"verbose\"): -v/--verbose holds a flag, which flag() looks up"},
        {Lookup::flag, "timeout",
         "Args::flag(\"timeout\"): --timeout holds an integer, which integer() looks up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrown_by(args, c.lookup, c.name), c.message);
    }
    EXPECT_EQ(args.text("hostname"), "h");
    EXPECT_FALSE(args.text("warning"));
    EXPECT_FALSE(args.integer("port"));
    // has() answers for any name.
    EXPECT_FALSE(args.has("size_warning"));
    EXPECT_TRUE(args.has("hostname"));
}

TEST(Args, RecordsOnlyWhatItsTableAllows) {
    const ArgumentParser parser = make_parser();
    Args args(parser);
    args.set("port", std::int64_t{8080});
    args.set("hostname", std::string("h"));
    args.append("header", "A: 1");
    args.set("ssl", true);
    EXPECT_EQ(args.integer("port"), 8080);
    EXPECT_EQ(args.text("hostname"), "h");
    EXPECT_EQ(args.list("header"), std::vector<std::string>{"A: 1"});
    EXPECT_TRUE(args.flag("ssl"));
    EXPECT_FALSE(args.text("warning"));
    EXPECT_THROW(args.text("bogus"), std::logic_error);

    EXPECT_THROW(args.set("port", std::string("8080")), std::logic_error);
    EXPECT_THROW(args.set("ssl", std::string("yes")), std::logic_error);
    EXPECT_THROW(args.set("header", std::string("A: 1")), std::logic_error);
    EXPECT_THROW(args.set("bogus", true), std::logic_error);
    EXPECT_THROW(args.set("version", true), std::logic_error);
    EXPECT_THROW(args.append("hostname", "h"), std::logic_error);
    EXPECT_EQ(args.integer("port"), 8080);  // a refused set() leaves the value as it was

    // Copies keep the table.
    const Args copy = args;
    EXPECT_THROW(copy.integer("path"), std::logic_error);
}

// The table grows in place while nothing shares it; an Args made before
// an option was added keeps the table it was made with, and neither the
// parser nor its copies see options added to the other.
TEST(Args, KeepsTheTableItWasMadeWith) {
    ArgumentParser parser;
    parser.add_argument({"--first"}, {.help = "first"});
    const Args before(parser);
    ArgumentParser copy = parser;
    parser.add_argument({"--second"}, {.help = "second"});
    copy.add_argument({"--third"}, {.help = "third"});

    EXPECT_FALSE(before.text("first"));
    EXPECT_THROW(before.text("second"), std::logic_error);
    const Args after(parser);
    EXPECT_FALSE(after.text("second"));
    EXPECT_THROW(after.text("third"), std::logic_error);
    const Args of_copy(copy);
    EXPECT_FALSE(of_copy.text("third"));
    EXPECT_THROW(of_copy.text("second"), std::logic_error);
}

TEST(Args, WithoutATableAcceptsEveryName) {
    Args args;
    args.set("size-warning", std::string("5"));
    args.set("n", std::int64_t{3});
    args.append("items", "a");
    EXPECT_EQ(args.text("size-warning"), "5");
    EXPECT_EQ(args.integer("n"), 3);
    EXPECT_EQ(args.list("items"), std::vector<std::string>{"a"});
    EXPECT_FALSE(args.text("n"));  // held, but no text
    EXPECT_FALSE(args.text("missing"));
    EXPECT_FALSE(args.flag("missing"));
}

TEST(ProgramName, IsTheBaseName) {
    EXPECT_EQ(kespplugin::program_name("/usr/lib/nagios/plugins/check_x"), "check_x");
    EXPECT_EQ(kespplugin::program_name("check_x"), "check_x");
}

}  // namespace
