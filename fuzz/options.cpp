// Fuzz target: the command-line parser, in-process.
//
// The input is the command line, one argument per line (an empty input is
// an empty command line). The option table is the real one: that of the
// check's plugin, HttpPlugin's options and the check's own. Parsing never
// ends the process.
//
// Checked:
//  - parsing the same command line twice gives the same outcome (the
//    parser keeps no state between calls);
//  - an error is the usage line and one message naming the program; help
//    is the help text; version is the version and a line feed;
//  - parsed options hold a value of their kind (flags always), integers
//    within their bounds, and every text value that is not the default
//    was given on the command line;
//  - the parsed options, written back as a canonical command line (values
//    after "--name=", after "-x=" for an option with a short flag, or as
//    the argument after "--name"), parse to the same;
//  - a value that looks like an option ("-" and more, no digit second) is
//    refused as a separate argument: its option has no value then;
//  - every option's value is read by the lookup of its kind, and by no
//    other; an option's long flag is no destination, and the refusal
//    names the destination;
//  - a flag given the first argument after '=' ("-v=ARG", "--ssl=ARG") is
//    refused, naming the flag and that argument;
//  - every secret part recorded (--password, the user part of --proxy,
//    the value of a misspelt one in a usage error) lies inside its
//    argument, and the parsed password is one of them.
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "invariant.hpp"
#include "kespplugin/options.hpp"
#include "nginx_status/nginx_status_plugin.hpp"

namespace {

using kespplugin::ArgKind;
using kespplugin::Args;
using kespplugin::ArgumentParser;
using kespplugin::ParseOutcome;

constexpr std::string_view prog = "check_kesp_nginx_status";

// The check's own plugin declares its options: the table fuzzed is the one
// the check parses with.
const ArgumentParser& check_parser() {
    static NginxStatusPlugin plugin;
    return plugin.parser();
}

bool same(const ParseOutcome& a, const ParseOutcome& b) {
    return a.kind == b.kind && a.text == b.text && a.args.values() == b.args.values();
}

bool given_somewhere(const std::vector<std::string>& arguments, const std::string& value) {
    for (const auto& a : arguments)
        if (a.find(value) != std::string::npos) return true;
    return false;
}

bool is_default(const ArgumentParser::Option& o, const Args::Value& v) {
    if (!o.settings.default_value) return false;
    return std::visit(
        [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            const auto* held = std::get_if<D>(&v);
            return held && *held == d;
        },
        o.settings.default_value->value);
}

// Kind and origin of every parsed value.
void check_values(const ArgumentParser& parser, const std::vector<std::string>& arguments, const Args& args) {
    for (const auto& o : parser.options()) {
        if (o.dest.empty()) continue;
        const auto it = args.values().find(o.dest);
        if (o.settings.kind == ArgKind::flag) {
            FUZZ_CHECK(it != args.values().end() && std::holds_alternative<bool>(it->second));
            continue;
        }
        if (it == args.values().end()) {
            FUZZ_CHECK(!o.settings.default_value);
            continue;
        }
        const auto& v = it->second;
        switch (o.settings.kind) {
            case ArgKind::value:
            case ArgKind::range:
                FUZZ_CHECK(std::holds_alternative<std::string>(v));
                FUZZ_CHECK(is_default(o, v) || given_somewhere(arguments, std::get<std::string>(v)));
                break;
            case ArgKind::integer:
                FUZZ_CHECK(std::holds_alternative<std::int64_t>(v));
                if (const auto& bounds = o.settings.bounds)
                    FUZZ_CHECK(std::get<std::int64_t>(v) >= bounds->min &&
                               std::get<std::int64_t>(v) <= bounds->max);
                break;
            case ArgKind::repeatable:
                FUZZ_CHECK(std::holds_alternative<std::vector<std::string>>(v));
                FUZZ_CHECK(!std::get<std::vector<std::string>>(v).empty());
                for (const auto& item : std::get<std::vector<std::string>>(v))
                    FUZZ_CHECK(given_somewhere(arguments, item));
                break;
            default:
                FUZZ_CHECK(false);
        }
    }
    // Nothing but the options' destinations.
    for (const auto& [dest, value] : args.values()) {
        bool known = false;
        for (const auto& o : parser.options()) known |= o.dest == dest;
        FUZZ_CHECK(known);
    }
}

bool looks_like_option(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// The parsed options as a command line; values take turns between
// "--name=value", "--name" "value" and "-x=value" (the last only for an
// option with a short flag, the middle one only for a value that does not
// look like an option: "--name=value" stands in for either).
std::vector<std::string> write_back(const ArgumentParser& parser, const Args& args) {
    std::vector<std::string> line;
    unsigned turn = 0;
    const auto put = [&](const ArgumentParser::Option& o, const std::string& value) {
        const std::string& name = o.long_flags.front();
        switch (turn++ % 3) {
            case 1:
                if (!looks_like_option(value)) {
                    line.push_back("--" + name);
                    line.push_back(value);
                    return;
                }
                break;
            case 2:
                if (!o.short_flags.empty()) {
                    line.push_back("-" + o.short_flags.front() + "=" + value);
                    return;
                }
                break;
        }
        line.push_back("--" + name + "=" + value);
    };
    for (const auto& o : parser.options()) {
        const auto it = args.values().find(o.dest);
        if (o.dest.empty() || it == args.values().end()) continue;
        const auto& v = it->second;
        if (const auto* b = std::get_if<bool>(&v)) {
            if (*b) line.push_back("--" + o.long_flags.front());
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            put(o, *s);
        } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
            put(o, std::to_string(*n));
        } else {
            for (const auto& item : std::get<std::vector<std::string>>(v)) put(o, item);
        }
    }
    return line;
}

// A text value that looks like an option, given as the argument after its
// option, leaves that option without a value.
void check_option_like_values(const ArgumentParser& parser, const Args& args) {
    for (const auto& o : parser.options()) {
        const auto it = args.values().find(o.dest);
        if (o.dest.empty() || it == args.values().end()) continue;
        const auto* s = std::get_if<std::string>(&it->second);
        if (!s || !looks_like_option(*s)) continue;
        const ParseOutcome refused = parser.parse({"--" + o.long_flags.front(), *s}, prog);
        FUZZ_CHECK(refused.kind == ParseOutcome::Kind::error);
        FUZZ_CHECK(refused.text.find(": expected one argument\n") != std::string::npos);
    }
}

enum class Lookup { flag, text, integer, list };

// The value that the lookup reads, as a Value; nothing when it throws.
std::optional<Args::Value> look_up(const Args& args, Lookup lookup, const std::string& name) {
    try {
        switch (lookup) {
            case Lookup::flag:
                return args.flag(name);
            case Lookup::text:
                if (auto v = args.text(name)) return *v;
                return Args::Value{};
            case Lookup::integer:
                if (auto v = args.integer(name)) return *v;
                return Args::Value{};
            case Lookup::list:
                if (auto v = args.list(name)) return *v;
                return Args::Value{};
        }
    } catch (const std::logic_error&) {
    }
    return std::nullopt;
}

Lookup lookup_of(ArgKind kind) {
    switch (kind) {
        case ArgKind::flag:
            return Lookup::flag;
        case ArgKind::integer:
            return Lookup::integer;
        case ArgKind::repeatable:
            return Lookup::list;
        default:
            return Lookup::text;
    }
}

std::string names_of(const ArgumentParser::Option& o) {
    std::string names;
    for (const auto& s : o.short_flags) names += (names.empty() ? "-" : "/-") + s;
    for (const auto& l : o.long_flags) names += (names.empty() ? "--" : "/--") + l;
    return names;
}

void check_lookups(const ArgumentParser& parser, const Args& args) {
    for (const auto& o : parser.options()) {
        if (o.dest.empty() || o.long_flags.empty()) continue;
        for (const Lookup lookup : {Lookup::flag, Lookup::text, Lookup::integer, Lookup::list}) {
            const auto read = look_up(args, lookup, o.dest);
            if (lookup != lookup_of(o.settings.kind)) {
                FUZZ_CHECK(!read);
                continue;
            }
            FUZZ_CHECK(read.has_value());
            const auto it = args.values().find(o.dest);
            // A value not given reads as nothing (a flag as false); the
            // default-constructed Value (false) stands for nothing here.
            FUZZ_CHECK(it != args.values().end() ? *read == it->second : *read == Args::Value{});
        }
        const std::string spelled = "--" + o.long_flags.front();
        try {
            (void)args.text(spelled);
            FUZZ_CHECK(false);
        } catch (const std::logic_error& e) {
            FUZZ_CHECK(std::string_view(e.what()).ends_with("; the destination of " + names_of(o) + " is " +
                                                            o.dest));
        }
    }
}

// A flag given the first argument after '=' is refused.
void check_flags_refuse_values(const ArgumentParser& parser, const std::vector<std::string>& arguments) {
    // A command line carries no NUL: the parser would read up to it.
    if (arguments.empty() || arguments.front().find('\0') != std::string::npos) return;
    for (const auto& o : parser.options()) {
        if ((o.settings.kind != ArgKind::flag && o.settings.kind != ArgKind::version) || o.long_flags.empty())
            continue;
        std::vector<std::string> spellings{"--" + o.long_flags.front() + "=" + arguments.front()};
        if (!o.short_flags.empty())
            spellings.push_back("-" + o.short_flags.front() + "=" + arguments.front());
        for (const auto& spelling : spellings) {
            const ParseOutcome refused = parser.parse({spelling}, prog);
            FUZZ_CHECK(refused.kind == ParseOutcome::Kind::error);
            FUZZ_CHECK(refused.text.ends_with(": error: argument " + names_of(o) +
                                              ": ignored explicit argument '" + arguments.front() + "'\n"));
        }
    }
}

}  // namespace

// Where the secret values lie: inside their arguments, and the password
// parsed is one of them.
void check_secrets(const std::vector<std::string>& arguments, const ParseOutcome& outcome) {
    for (const auto& span : outcome.secrets) {
        FUZZ_CHECK(span.argument < arguments.size());
        FUZZ_CHECK(span.length > 0);
        FUZZ_CHECK(span.offset + span.length <= arguments[span.argument].size());
    }
    const auto password = outcome.args.text("password");
    if (!password || password->empty()) return;
    bool found = false;
    for (const auto& span : outcome.secrets)
        found |= arguments[span.argument].compare(span.offset, span.length, *password) == 0;
    FUZZ_CHECK(found);
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const ArgumentParser& parser = check_parser();
    std::vector<std::string> arguments;
    if (size > 0) arguments = fuzz::split(fuzz::as_text(data, size), '\n');

    const ParseOutcome outcome = parser.parse(arguments, prog);
    FUZZ_CHECK(same(outcome, parser.parse(arguments, prog)));
    check_flags_refuse_values(parser, arguments);

    switch (outcome.kind) {
        case ParseOutcome::Kind::error:
            FUZZ_CHECK(outcome.text.starts_with(parser.format_usage(prog) + std::string(prog) + ": error: "));
            FUZZ_CHECK(outcome.text.ends_with("\n"));
            check_secrets(arguments, outcome);  // recorded for a usage error too
            break;
        case ParseOutcome::Kind::help:
            FUZZ_CHECK(outcome.text == parser.format_help(prog));
            FUZZ_CHECK(outcome.text.starts_with("usage: "));
            break;
        case ParseOutcome::Kind::version:
            FUZZ_CHECK(outcome.text == "0.1\n");
            break;
        case ParseOutcome::Kind::args: {
            check_values(parser, arguments, outcome.args);
            check_option_like_values(parser, outcome.args);
            check_lookups(parser, outcome.args);
            check_secrets(arguments, outcome);
            const auto canonical = write_back(parser, outcome.args);
            const ParseOutcome again = parser.parse(canonical, prog);
            FUZZ_CHECK(again.kind == ParseOutcome::Kind::args);
            FUZZ_CHECK(again.args.values() == outcome.args.values());
            break;
        }
    }
    return 0;
}
