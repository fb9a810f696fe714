/*
 * Tests of GenericPlugin, one plugin built per case. parse_args installs the option set on first
 * use, fills args and runs the class's check of the parsed settings. Each judging call appends its
 * state to exitcodes, and evaluate_exitcode reports the worst of them. Ranges come from a call's
 * own arguments first, then from per-metric range options, then from -w and -c. add_metric also
 * writes one performance line and one long-output line. The death test shares argument memory with
 * its child, so the parent can see what parse_args overwrote before it ended the run.
 */
#include "kespplugin/generic.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <stdexcept>

namespace {

using kespplugin::GenericPlugin;

// With no arguments the default set still answers lookups: -w and -c are absent rather than
// unknown, and -v is a flag that is off.
TEST(GenericPlugin, DefaultOptions) {
    GenericPlugin plugin;
    plugin.parse_args(std::vector<std::string>{}, "prog");
    ASSERT_TRUE(plugin.args);
    EXPECT_FALSE(plugin.args->has("warning"));
    EXPECT_FALSE(plugin.args->has("critical"));
    EXPECT_FALSE(plugin.args->flag("verbose"));
    EXPECT_EQ(plugin.shortname, "PluginSkeleton");
    EXPECT_EQ(plugin.version, "0.1");
    EXPECT_FALSE(plugin.output);
    EXPECT_FALSE(plugin._timeout_set);
    EXPECT_EQ(plugin._timeout_msg, "Plugin timeout exceeded");
}

// parse_args on main's argv overwrites the secret values in it, in place,
// and keeps them as given in args.
TEST(GenericPlugin, ParseArgsOverwritesSecretValuesInArgv) {
    // The three forms of a secret value are a separate argument, one after '=', and one attached
    // to the short flag. The last given, "s3" from "-ss3", is the one args keeps.
    std::vector<std::string> storage = {"prog", "--secret", "s3cr3t", "-w", "5", "--secret=pw", "-ss3"};
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    // Each argv entry points into a storage string, so what parse_args writes through argv lands
    // in storage and is read back through argv below.
    for (auto& arg : storage) argv.push_back(arg.data());
    // A null entry after the last argument, as main's own argv has.
    argv.push_back(nullptr);
    GenericPlugin plugin;
    plugin.add_argument({"-s", "--secret"}, {.help = "Secret", .secret = kespplugin::whole_value});
    plugin.parse_args(static_cast<int>(storage.size()), argv.data());
    // Each argument keeps its length and its place.
    const std::vector<std::string> scrubbed = {"prog", "--secret",    "xxxxxx", "-w",
                                               "5",    "--secret=xx", "-sxx"};
    // "s3cr3t" (6 bytes) becomes "xxxxxx", and "pw" after '=' becomes "xx". The flag part and the
    // unrelated "-w 5" are left as they were.
    for (std::size_t i = 0; i < storage.size(); ++i) EXPECT_STREQ(argv[i], scrubbed[i].c_str());
    // Scrubbing argv does not touch the values args holds.
    EXPECT_EQ(plugin.args->text("secret"), "s3");
    EXPECT_EQ(plugin.args->text("warning"), "5");
}

// A usage error leaves no secret value in argv either: the values read
// before it and that of a misspelt secret option are overwritten before
// the error is written. The argument memory is shared with the child the
// death test forks, which ends inside parse_args.
TEST(GenericPluginDeathTest, AUsageErrorLeavesNoSecretInArgv) {
    // The fast style forks without running the test binary again, so the child uses these very
    // argv pointers into the shared mapping.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::vector<std::string> given = {"prog", "--secret", "s3cr3t", "--secrte=pw", "-w", "5"};
    std::size_t size = 0;
    // Each argument plus its terminating NUL: 5+9+7+12+3+2 = 38 bytes.
    for (const auto& arg : given) size += arg.size() + 1;
    // A shared mapping makes the child's writes visible to the parent once the child has ended;
    // ordinary heap memory would be a private copy.
    void* shared = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    std::vector<char*> argv;
    char* at = static_cast<char*>(shared);
    for (const auto& arg : given) {
        // std::copy returns the end of the copied bytes, so subtracting the length gives where
        // this argument starts.
        argv.push_back(std::copy(arg.begin(), arg.end(), at) - arg.size());
        at += arg.size();
        *at++ = '\0';
    }
    argv.push_back(nullptr);
    // The child ends inside parse_args with code 2. Its message masks the misspelt option's value
    // as *** and suggests the real flag; the backslashes escape regex characters.
    EXPECT_EXIT(
        {
            GenericPlugin plugin;
            plugin.add_argument({"-s", "--secret"}, {.help = "Secret", .secret = kespplugin::whole_value});
            plugin.parse_args(static_cast<int>(given.size()), argv.data());
        },
        testing::ExitedWithCode(2),
        "unrecognized arguments: --secrte=\\*\\*\\* \\(did you mean --secret\\?\\)");
    // Read after the child ended: both the secret value and "pw" after the misspelt flag are
    // overwritten, while "-w 5" is left as given.
    const std::vector<std::string> scrubbed = {"prog", "--secret", "xxxxxx", "--secrte=xx", "-w", "5"};
    for (std::size_t i = 0; i < given.size(); ++i) EXPECT_STREQ(argv[i], scrubbed[i].c_str());
    ::munmap(shared, size);
}

// The check of a class's settings runs once args is there, from every
// form of parse_args.
TEST(GenericPlugin, ParseArgsThenChecksTheParsedSettings) {
    struct Plugin : GenericPlugin {
        // Records what the hook saw and how often it ran, so the test can tell that each
        // parse_args form ran it once, after args was filled.
        void check_parsed_args() override {
            warning = args->text("warning");
            ++calls;
        }
        std::optional<std::string> warning;
        int calls = 0;
    };
    Plugin from_vector;
    from_vector.parse_args(std::vector<std::string>{"-w", "1"}, "prog");
    EXPECT_EQ(from_vector.warning, "1");
    // This form counts the program name in argc, whereas the vector form takes it as a separate
    // argument.
    const char* const const_argv[] = {"prog", "-w", "2"};
    Plugin from_const;
    from_const.parse_args(3, const_argv);
    EXPECT_EQ(from_const.warning, "2");
    std::string w = "-w3";
    std::string prog = "prog";
    // "-w3" attaches the value to the flag, a third way of giving it.
    char* argv[] = {prog.data(), w.data(), nullptr};
    Plugin from_argv;
    from_argv.parse_args(2, argv);
    EXPECT_EQ(from_argv.warning, "3");
    for (const Plugin* plugin : {&from_vector, &from_const, &from_argv}) EXPECT_EQ(plugin->calls, 1);
}

TEST(GenericPlugin, VersionOptionPrintsTheVersionGivenAtConstruction) {
    GenericPlugin plugin("p", "1.2");
    plugin.version = "9.9";  // before the option set is installed on first use
    // parser().parse returns an outcome instead of ending the run, so the text -V would print can
    // be compared.
    const auto out = plugin.parser().parse({"-V"}, "prog");
    EXPECT_EQ(out.kind, kespplugin::ParseOutcome::Kind::version);
    EXPECT_EQ(out.text, "1.2\n");
}

// Each case gives argv, then the warning and critical overrides passed to append_threshold(7).
TEST(GenericPlugin, AppendThresholdFallsBackToTheCommandLine) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> warn, crit;
        int expected;
    };
    // An empty override falls back to -w, but "0" does not: 7 lies outside 0 and gives WARNING.
    // "None" gives OK even with -w 5, so the test treats it as no range and not as a fallback. In
    // the -c case the warning override of 10 passes 7, but the fallback -c 6 does not.
    const Case cases[] = {
        {{"-w", "5"}, std::nullopt, std::nullopt, GenericPlugin::STATE_WARNING},
        {{"-w", "5"}, "10", std::nullopt, GenericPlugin::STATE_OK},
        {{"-w", "5"}, "", std::nullopt, GenericPlugin::STATE_WARNING},
        {{"-c", "6"}, "10", std::nullopt, GenericPlugin::STATE_CRITICAL},
        {{"-w", "100"}, "0", std::nullopt, GenericPlugin::STATE_WARNING},
        {{"-w", "5"}, "None", std::nullopt, GenericPlugin::STATE_OK},
        {{}, std::nullopt, std::nullopt, GenericPlugin::STATE_OK},
    };
    for (const auto& c : cases) {
        GenericPlugin plugin;
        plugin.parse_args(c.argv, "prog");
        EXPECT_EQ(plugin.append_threshold(7, c.warn, c.crit), c.expected) << c.warn.value_or("-");
        // Each call records exactly one state.
        EXPECT_EQ(plugin.exitcodes, std::vector<int>{c.expected});
    }
}

// A subclass's option set without -c: -w still counts, and the missing
// option is nothing to fall back to, not a lookup of an unknown option.
TEST(GenericPlugin, AppendThresholdFallsBackToTheOptionsThereAre) {
    struct WarningOnly : GenericPlugin {
        // This option set replaces the default one entirely, so no -c option exists.
        void add_default_arguments() override { parser().add_argument({"-w", "--warning"}, {.help = "W"}); }
    };
    for (const auto& [argv, expected] :
         {std::pair{std::vector<std::string>{"-w", "5"}, GenericPlugin::STATE_WARNING},
          {std::vector<std::string>{}, GenericPlugin::STATE_OK}}) {
        WarningOnly plugin;
        plugin.parse_args(argv, "prog");
        EXPECT_EQ(plugin.append_threshold(7), expected);
        // An explicit critical range still judges: 7 lies outside 5.
        EXPECT_EQ(plugin.append_threshold(7, std::nullopt, "5"), GenericPlugin::STATE_CRITICAL);
    }
}

TEST(GenericPlugin, ExitcodeIsTheWorstRecordedState) {
    // The worst state is the largest number, so 5 outranks UNKNOWN (3).
    for (const auto& [states, worst] :
         {std::pair{std::vector<int>{0, 2, 1}, 2}, {std::vector<int>{3, 5, 0}, 5}}) {
        GenericPlugin plugin;
        for (const int state : states) plugin.append_threshold_numeric_state(state);
        EXPECT_EQ(plugin.evaluate_exitcode(), worst);
    }
}

TEST(GenericPlugin, RecordsStatesAndLines) {
    GenericPlugin plugin;
    // With nothing recorded the exit code is OK.
    EXPECT_EQ(plugin.evaluate_exitcode(), GenericPlugin::STATE_OK);
    EXPECT_EQ(plugin.append_threshold_string_state("WARNING"), 1);
    // State names are matched with case: "warning" is refused.
    EXPECT_THROW(plugin.append_threshold_string_state("warning"), std::invalid_argument);
    // A number outside 0..3 is recorded as given.
    EXPECT_EQ(plugin.append_threshold_numeric_state(7), 7);
    EXPECT_EQ(plugin.exitcodes, (std::vector<int>{1, 7}));
    // A number with no name, such as 7, is shown as UNKNOWN in the long output.
    plugin.add_longoutput_with_state("odd", 7);
    plugin.add_longoutput_with_state("fine", 0);
    EXPECT_EQ(plugin.longoutput, (std::vector<std::string>{"UNKNOWN - odd", "OK - fine"}));
    EXPECT_EQ(plugin.exitcodes.size(), 2u);  // showing a state records nothing
    plugin.add_perfdata("x", 5);
    // With only a value, the warning, critical, min and max fields stay empty but keep their
    // separators.
    EXPECT_EQ(plugin.perfdata, std::vector<std::string>{"x=5;;;;"});
}

TEST(GenericPlugin, StateTables) {
    // Both tables are indexed by the state number, 2 being CRITICAL and 3 UNKNOWN.
    EXPECT_EQ(GenericPlugin::state_string_to_numeric[2].first, "CRITICAL");
    EXPECT_EQ(GenericPlugin::state_string_to_numeric[2].second, 2);
    EXPECT_EQ(GenericPlugin::state_numeric_to_string[3].second, "UNKNOWN");
}

// Unless regex is set, the pattern must match the whole text. The anchors are added around the
// bare pattern, so in an alternation they bind only to its first and last alternatives.
TEST(CheckText, AnchorsUnlessRegex) {
    struct Case {
        const char* text;
        const char* pattern;
        bool regex;
        int expected;
    };
    // A pattern that fails to compile gives UNKNOWN in both modes.
    const Case cases[] = {
        {"abc", "abc", false, GenericPlugin::STATE_OK},
        {"abc", "b", false, GenericPlugin::STATE_CRITICAL},
        {"abc", "b", true, GenericPlugin::STATE_OK},
        {"abc", "a|x", false, GenericPlugin::STATE_OK},  // first alternative tied to the start only
        {"xbc", "a|c", false, GenericPlugin::STATE_OK},  // last alternative tied to the end only
        {"xbx", "a|c", false, GenericPlugin::STATE_CRITICAL},
        {"abc\n", "abc", false, GenericPlugin::STATE_CRITICAL},  // end of text, not before a final newline
        {"abc", "(", false, GenericPlugin::STATE_UNKNOWN},       // does not compile
        {"abc", "(", true, GenericPlugin::STATE_UNKNOWN},
    };
    const GenericPlugin plugin;
    for (const auto& c : cases)
        EXPECT_EQ(plugin.check_text(c.text, c.pattern, c.regex), c.expected) << c.text << " ~ " << c.pattern;
}

TEST(CheckText, EndsCatastrophicBacktracking) {
    const GenericPlugin plugin;
    const std::string text(64, 'a');
    // "(a|aa)+$" against 64 a's and a final "!" takes exponential backtracking to fail. The test
    // expects check_text to end with UNKNOWN rather than run on.
    EXPECT_EQ(plugin.check_text(text + "!", "(a|aa)+$", true), GenericPlugin::STATE_UNKNOWN);
}

TEST(AppendStringCheck, RecordsTheState) {
    GenericPlugin plugin;
    // The unanchored "b" does not cover the whole "abc", so the check is CRITICAL and also
    // recorded.
    EXPECT_EQ(plugin.append_string_check("abc", "b"), GenericPlugin::STATE_CRITICAL);
    EXPECT_EQ(plugin.exitcodes, std::vector<int>{GenericPlugin::STATE_CRITICAL});
}

TEST(GenericPlugin, AddMetricJudgesRecordsAndShowsTheRangesItUsed) {
    using kespplugin::Metric;
    struct Case {
        std::vector<std::string> argv;
        Metric metric;
        int state;
        std::string perfdata, longoutput;
    };
    // Performance data is label=value plus unit, then warning, critical, min and max. A label
    // holding a space is quoted, and NaN and infinities are written as U. Infinite values are
    // still judged against the ranges: inf passes "10:" and "@0:10", and -inf fails "10:" but
    // passes "~:10".
    const Case cases[] = {
        {{}, {.label = "answer", .value = 42}, 0, "answer=42;;;;", "OK - 42"},
        // The fallback to -w and -c shows in the performance data.
        {{"-w", "40"},
         {.label = "answer", .value = 42, .text = "The answer: "},
         1,
         "answer=42;40;;;",
         "WARNING - The answer: 42"},
        {{"-w", "40", "-c", "41"}, {.label = "answer", .value = 42}, 2, "answer=42;40;41;;", "CRITICAL - 42"},
        // Its own ranges win; an empty one falls back.
        {{"-w", "40", "-c", "41"},
         {.label = "a", .value = 42, .warning = "50", .critical = "60"},
         0,
         "a=42;50;60;;",
         "OK - 42"},
        {{"-w", "40"}, {.label = "a", .value = 42, .warning = ""}, 1, "a=42;40;;;", "WARNING - 42"},
        {{}, {.label = "a", .value = 42, .warning = "@40:50"}, 1, "a=42;@40:50;;;", "WARNING - 42"},
        {{},
         {.label = "listen queue", .value = 2.5, .uom = "%", .min = 0, .max = 100, .text = "Queue: "},
         0,
         "'listen queue'=2.5%;;;0;100",
         "OK - Queue: 2.5%"},
        // A NaN cannot be judged: UNKNOWN with its reason, ranges or not.
        {{"-c", "10"},
         {.label = "t", .value = std::nan(""), .uom = "s", .text = "Time: "},
         3,
         "t=Us;;10;;",
         "UNKNOWN - Time: NaN (not a number: it cannot be judged)"},
        {{},
         {.label = "t", .value = std::nan("")},
         3,
         "t=U;;;;",
         "UNKNOWN - NaN (not a number: it cannot be judged)"},
        // An infinity lies beyond every finite bound.
        {{"-c", "10"}, {.label = "t", .value = HUGE_VAL, .uom = "%"}, 2, "t=U%;;10;;", "CRITICAL - inf%"},
        {{"-c", "10:"}, {.label = "t", .value = HUGE_VAL}, 0, "t=U;;10:;;", "OK - inf"},
        {{"-c", "@0:10"}, {.label = "t", .value = HUGE_VAL}, 0, "t=U;;@0:10;;", "OK - inf"},
        {{"-c", "10:"}, {.label = "t", .value = -HUGE_VAL}, 2, "t=U;;10:;;", "CRITICAL - -inf"},
        {{"-c", "~:10"}, {.label = "t", .value = -HUGE_VAL}, 0, "t=U;;~:10;;", "OK - -inf"},
    };
    for (const auto& c : cases) {
        GenericPlugin plugin;
        plugin.parse_args(c.argv, "prog");
        // One call yields one state, one performance line and one long-output line.
        EXPECT_EQ(plugin.add_metric(c.metric), c.state) << c.perfdata;
        EXPECT_EQ(plugin.exitcodes, std::vector<int>{c.state});
        EXPECT_EQ(plugin.perfdata, std::vector<std::string>{c.perfdata});
        EXPECT_EQ(plugin.longoutput, std::vector<std::string>{c.longoutput});
    }
}

// check_value gives UNKNOWN for a NaN whatever the ranges, and so
// append_threshold records it.
TEST(GenericPlugin, ANaNIsUnknown) {
    GenericPlugin plugin;
    plugin.parse_args(std::vector<std::string>{"-w", "5"}, "prog");
    EXPECT_EQ(plugin.check_value(std::nan(""), std::nullopt, std::nullopt), GenericPlugin::STATE_UNKNOWN);
    // Even ranges that alert on everything else cannot make a NaN anything but UNKNOWN.
    EXPECT_EQ(plugin.check_value(std::nan(""), "@0:0", "~:0"), GenericPlugin::STATE_UNKNOWN);
    EXPECT_EQ(plugin.append_threshold(std::nan("")), GenericPlugin::STATE_UNKNOWN);
    EXPECT_EQ(plugin.exitcodes, std::vector<int>{GenericPlugin::STATE_UNKNOWN});
}

TEST(GenericPlugin, AddMetricRefusesBadLabelsAndUnitsAndRecordsNothing) {
    GenericPlugin plugin;
    plugin.parse_args(std::vector<std::string>{"-c", "1"}, "prog");
    // An empty label and a unit starting with a digit are refused. The checks below show that
    // refusal happens before anything is recorded.
    EXPECT_THROW(plugin.add_metric({.label = "", .value = 5}), std::invalid_argument);
    EXPECT_THROW(plugin.add_metric({.label = "x", .value = 5, .uom = "1s"}), std::invalid_argument);
    EXPECT_TRUE(plugin.exitcodes.empty());
    EXPECT_TRUE(plugin.perfdata.empty());
    EXPECT_TRUE(plugin.longoutput.empty());
}

TEST(GenericPlugin, FallbackNeedsTheOptionsOfTheSet) {
    // An option set without -w and -c: a metric is judged by its own
    // ranges alone, and nothing is looked up that the set does not have.
    class NoThresholds : public GenericPlugin {
    public:
        void add_default_arguments() override {
            // Here -w is an integer option, not a range. The expected results show it is not used
            // as a fallback: 5 against a warning range of 1 would be WARNING.
            parser().add_argument({"-w", "--warning"}, {.kind = kespplugin::ArgKind::integer});
        }
    };
    NoThresholds plugin;
    plugin.parse_args(std::vector<std::string>{"-w", "1"}, "prog");
    EXPECT_EQ(plugin.add_metric({.label = "x", .value = 5}), GenericPlugin::STATE_OK);
    EXPECT_EQ(plugin.append_threshold(5), GenericPlugin::STATE_OK);
    EXPECT_EQ(plugin.perfdata, std::vector<std::string>{"x=5;;;;"});
}

TEST(GenericPlugin, ThresholdArgumentsAreRangeOptionsFoundByTheLabel) {
    GenericPlugin plugin;
    // Each name gives a warning and a critical range option. Spaces become '-' in the flag and '_'
    // in the dest.
    plugin.add_threshold_arguments({"busy", "listen-queue", "accepted conn"});
    std::vector<std::string> flags;
    for (const auto& o : plugin.parser().options())
        if (o.settings.kind == kespplugin::ArgKind::range) flags.push_back(o.long_flags.at(0) + "=" + o.dest);
    EXPECT_EQ(flags, (std::vector<std::string>{"busy-warning=busy_warning", "busy-critical=busy_critical",
                                               "listen-queue-warning=listen_queue_warning",
                                               "listen-queue-critical=listen_queue_critical",
                                               "accepted-conn-warning=accepted_conn_warning",
                                               "accepted-conn-critical=accepted_conn_critical"}));
    const std::string help = plugin.parser().format_help("prog");
    // The generated help names the label and says which general option it stands in for.
    EXPECT_NE(help.find("  --busy-warning RANGE  Warning threshold for busy (instead of -w)\n"),
              std::string::npos)
        << help;

    plugin.parse_args(
        std::vector<std::string>{"-w", "1", "-c", "2", "--busy-critical", "10", "--listen-queue-warning",
                                 "~:3", "--accepted-conn-critical", "9"},
        "prog");
    struct Case {
        kespplugin::Metric metric;
        std::string perfdata;
    };
    const Case cases[] = {
        // Its option stands in for -c only; -w still applies.
        {{.label = "busy", .value = 5}, "busy=5;1;10;;"},
        // Its own ranges win over its options.
        {{.label = "busy", .value = 5, .critical = "20"}, "busy=5;1;20;;"},
        // The label finds the option with '-' or '_' alike.
        {{.label = "listen-queue", .value = 5}, "listen-queue=5;~:3;2;;"},
        {{.label = "listen_queue", .value = 5}, "listen_queue=5;~:3;2;;"},
        {{.label = "accepted conn", .value = 5}, "'accepted conn'=5;1;9;;"},
        // No option for the label: -w and -c.
        {{.label = "idle", .value = 5}, "idle=5;1;2;;"},
    };
    for (const auto& c : cases) {
        // The same plugin is reused, so each metric's line is the last one appended.
        plugin.add_metric(c.metric);
        EXPECT_EQ(plugin.perfdata.back(), c.perfdata);
    }
}

TEST(GenericPlugin, ThresholdArgumentsNeedANameAnOptionCanHave) {
    GenericPlugin plugin;
    // A name must be non-empty and have no leading or trailing space, '=', tab or line break. An
    // inner space, as in "accepted conn", is accepted.
    for (const char* name : {"", " a", "a ", "a=b", "a\tb", "a\nb"})
        EXPECT_THROW(plugin.add_threshold_arguments({name}), std::logic_error) << name;
    plugin.add_threshold_arguments({"busy"});
    EXPECT_THROW(plugin.add_threshold_arguments({"busy"}), std::logic_error);  // defined twice
}

TEST(GenericPlugin, AHandDeclaredValueOptionIsNoPerMetricRange) {
    // Only range options are found by the label: a check that declared
    // --x-warning as a plain value option before keeps its own handling.
    GenericPlugin plugin;
    // A plain value option, not a range option, so its "1" is ignored and -w 10 judges the metric.
    plugin.add_argument({"--x-warning"}, {.help = "x"});
    plugin.parse_args(std::vector<std::string>{"--x-warning", "1", "-w", "10"}, "prog");
    EXPECT_EQ(plugin.add_metric({.label = "x", .value = 5}), GenericPlugin::STATE_OK);
    EXPECT_EQ(plugin.perfdata, std::vector<std::string>{"x=5;10;;;"});
}

TEST(GenericPlugin, SetDefaultTunesAnInheritedOptionBeforeParsing) {
    GenericPlugin plugin;
    // Works only before parsing, and only on an option of the installed set that takes a value.
    plugin.set_default("warning", "5");
    plugin.parse_args(std::vector<std::string>{}, "prog");
    EXPECT_EQ(plugin.args->text("warning"), "5");
    // The default of 5 judges 7 like a given -w 5.
    EXPECT_EQ(plugin.append_threshold(7), GenericPlugin::STATE_WARNING);
    EXPECT_THROW(plugin.set_default("warning", "6"), std::logic_error);  // too late: parsed
    // "verbose" is a flag, and a flag takes no text default.
    EXPECT_THROW(GenericPlugin().set_default("verbose", "x"), std::logic_error);
    EXPECT_THROW(GenericPlugin().set_default("path", "/"), std::logic_error);  // not in this set
}

}  // namespace
