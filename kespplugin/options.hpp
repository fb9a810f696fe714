// Command-line option table and parser.
//
// The table records options in the order they are added; parsing scans the
// arguments once against it, in the manner of POSIX utilities with GNU long
// options (clusters of short flags, long options by any unique prefix,
// scanning ends at the first argument that is no option), and produces a
// typed `Args` record (args.hpp). Parsing is pure: it returns an outcome
// (arguments, help text, version text or an error) and leaves printing and
// ending the process to the caller.
//
// Destinations: an option stores its value under its destination, the
// first long flag without its dashes, or for an option without long flags
// the letter of its first short flag, with every '-' turned into '_':
// -w/--warning is "warning", --size-warning "size_warning", --ssl_verify
// "ssl_verify", -x alone "x". Version options store nothing. Look a value
// up with the call of its option's kind: text() for ArgKind::value and
// ArgKind::range, integer() for ArgKind::integer, flag() for ArgKind::flag
// and list() for ArgKind::repeatable.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kespplugin/args.hpp"

namespace kespplugin {

// A default for a value or integer option: `.default_value = "x"` or `= 30`.
struct DefaultValue {
    std::variant<std::string, std::int64_t> value;
    DefaultValue(const char* text) : value(std::string(text)) {}
    DefaultValue(std::string text) : value(std::move(text)) {}
    DefaultValue(int number) : value(std::int64_t{number}) {}
    DefaultValue(std::int64_t number) : value(number) {}
};

// The whole numbers an integer option accepts, both ends included.
struct IntegerBounds {
    std::int64_t min;
    std::int64_t max;
};

// The part of an option's value that is secret, as a sub-view of `value`
// (empty: nothing of it is).
using SecretPart = std::string_view (*)(std::string_view value);

// The whole value is secret (a password).
inline std::string_view whole_value(std::string_view value) { return value; }

struct ArgSpec {
    std::string help;
    ArgKind kind = ArgKind::value;
    std::optional<DefaultValue> default_value;
    // Integer options only: a value outside is a usage error.
    std::optional<IntegerBounds> bounds;
    // For an option added to a set that is already in use: an abbreviation
    // that also fits an option without this mark is resolved among those
    // alone, so that it selects what it selected before (or stays
    // ambiguous). The full name, and prefixes that fit no unmarked option,
    // reach it as usual.
    bool yields_abbreviations = false;
    // The placeholder for the value in usage and help ("--rates SECONDS");
    // empty: RANGE for a range option, else the destination in upper case.
    // Options that take a value only.
    std::string metavar = {};
    // An option that must be given: without it, parsing ends in the usage
    // error "the following arguments are required: ..." (help and version
    // still work). The generated usage line shows it without brackets. Not
    // for version options, nor together with a default.
    bool required = false;
    // A value that must not stay visible to other users: what this gives
    // of each value is recorded in ParseOutcome::secrets, and
    // GenericPlugin::parse_args(argc, argv) overwrites it in the process's
    // argument memory, so that ps and /proc/PID/cmdline no longer show it
    // (`.secret = whole_value` for a password). Options that take a value
    // only.
    SecretPart secret = nullptr;
};

struct ParseOutcome {
    enum class Kind { args, help, version, error };
    Kind kind = Kind::args;
    Args args;         // kind == args
    std::string text;  // help or version text (with final line feed), or the error message
    // Where the secret parts of the values given (ArgSpec::secret) lie:
    // `length` bytes at `offset` in arguments[argument], one entry for
    // each value given, in command-line order. For kind == error also the
    // values read before the error, and the value of an option that is no
    // option of the table but looks like a secret one (a misspelling
    // such as --pasword, which the error message shows as "***" too).
    struct SecretSpan {
        std::size_t argument;
        std::size_t offset;
        std::size_t length;
    };
    std::vector<SecretSpan> secrets;
};

class ArgumentParser {
public:
    // An empty `usage` generates the usage line from the options; an empty
    // `description` shows none.
    explicit ArgumentParser(std::string usage = {}, std::string description = {});

    // Adds one option. `flags` holds short ("-w") and long ("--warning")
    // flags; the first long one names the destination (see the top of this
    // file). Throws std::logic_error when a flag is malformed or already
    // defined, or the settings do not fit the kind: that is a programming
    // error of the check, caught at once.
    void add_argument(const std::vector<std::string>& flags, ArgSpec settings);

    // Replaces the default of the option whose destination is `dest`, for
    // a check that tunes an option it inherits (--path, --timeout, -p, ...).
    // The help shows the new default: where the option's help says
    // "(Default: OLD", OLD is replaced by it, else " (Default: NEW)" is
    // appended. Throws std::logic_error for a destination no option has, or
    // a default add_argument would refuse for the option (a text for an
    // integer option, a number outside its bounds, a range that is not
    // valid_range, any default for a flag, a list or a required option).
    void set_default(std::string_view dest, DefaultValue value);

    // Sets the text that version options print (without line feed).
    void set_version(std::string version) { version_ = std::move(version); }

    // Parses `arguments` (without the program name). `prog` is the name shown
    // in usage and help. Pure: no state outside the returned outcome. Each
    // argument is read up to a NUL byte in it, as a process's argv would be.
    // An option without a value given one after '=' ("-v=1", "--ssl=yes",
    // also inside a cluster of short flags) is an error.
    ParseOutcome parse(const std::vector<std::string>& arguments, std::string_view prog) const;

    std::string format_usage(std::string_view prog) const;
    // A usage error as parse() reports it: the usage line, then
    // "PROG: error: MESSAGE" and a line feed.
    std::string format_error(std::string_view prog, std::string_view message) const;
    std::string format_help(std::string_view prog) const;

    struct Option {
        std::vector<std::string> short_flags;  // without the dash, one letter each
        std::vector<std::string> long_flags;   // without the dashes
        std::string dest;                      // empty for version options
        ArgSpec settings;
    };
    const std::vector<Option>& options() const { return options_; }

private:
    friend class Args;

    std::string usage_;
    std::string description_;
    std::string version_;
    std::vector<Option> options_;  // options_[0] is -h/--help
    // What an Args needs to know of options_; every Args parsed shares it.
    std::shared_ptr<const detail::ArgTable> table_;
    // The flags in use, for the check against a second definition that
    // every added option makes: each short letter, and a hash of each long
    // flag (a hash seen before is compared in full).
    std::array<bool, 256> short_in_use_{};
    std::vector<std::uint64_t> long_hashes_;
};

// The base name of the path by which the program was started.
std::string program_name(std::string_view argv0);

}  // namespace kespplugin
