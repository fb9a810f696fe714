/*
 * Builds a table of command-line options and parses arguments against it with getopt_long,
 * producing typed Args, help text, version text or a usage error. add_argument validates each
 * option's flags and settings, derives its destination and appends it to options_, while keeping a
 * shared detail::ArgTable in step. Each Args made by parse holds that table and checks every
 * lookup's destination and kind against it. parse copies the arguments into a mutable argv, builds
 * getopt's short-option string and long-option arrays, then seeds Args with false flags and
 * defaults. Its loop turns each getopt_long result into a stored value or a usage error, and help
 * (options_[0]) or a version option ends it early. format_usage and format_help wrap their text at
 * 80 columns, with help aligned at column 24.
 */
#include "kespplugin/options.hpp"

#include <getopt.h>

#include <charconv>
#include <set>
#include <stdexcept>

namespace kespplugin {

// ---------------------------------------------------------------- Args

namespace detail {

// What Args needs to know of an option table.
struct ArgTable {
    // One added option as Args error messages need it: `names` is the slash-joined label, and
    // `flags` holds each flag with its dashes, short ones before long ones.
    struct Entry {
        std::string dest;  // empty for version options
        ArgKind kind;
        std::string names;               // "-w/--warning"
        std::vector<std::string> flags;  // with their dashes
    };
    std::vector<Entry> entries;

    // Linear scan in add order. Version entries have an empty destination and are skipped, so they
    // are never found.
    const Entry* find(std::string_view dest) const {
        for (const auto& e : entries)
            if (!e.dest.empty() && e.dest == dest) return &e;
        return nullptr;
    }

    // The option that `name` most likely means when it is no destination:
    // one of its flags, with or without the dashes ("--size-warning",
    // "size-warning", "w"), or its destination written with '-' for '_'.
    const Entry* meant(std::string_view name) const {
        std::string_view bare = name;
        // Strips at most two leading dashes: "--w" becomes "w", and "---x" becomes "-x".
        for (int i = 0; i < 2 && bare.starts_with('-'); ++i) bare.remove_prefix(1);
        // Flags are tried first, in add order, so the first entry with a matching flag wins before
        // the destination form is tried.
        for (const auto& e : entries)
            for (const auto& flag : e.flags)
                if (std::string_view(flag).substr(flag.size() > 2 ? 2 : 1) == bare) return &e;
        // Destination form: "size-warning" becomes "size_warning", the way add_argument derives
        // destinations.
        std::string underscored(bare);
        for (char& c : underscored)
            if (c == '-') c = '_';
        return find(underscored);
    }
};

}  // namespace detail

namespace {

// What an option of `kind` holds, and the lookup that reads it.
std::string_view held(ArgKind kind) {
    // Used only in require()'s kind-mismatch message. Value and version kinds fall through to the
    // text() wording.
    switch (kind) {
        case ArgKind::flag:
            return "a flag, which flag() looks up";
        case ArgKind::integer:
            return "an integer, which integer() looks up";
        case ArgKind::repeatable:
            return "a list of values, which list() looks up";
        case ArgKind::value:
        case ArgKind::version:
            break;
    }
    return "a text value, which text() looks up";
}

ArgKind kind_of(const Args::Value& value) {
    // Maps the variant index to a kind, assuming Args::Value holds bool, int64, string, then list,
    // in that order. set() relies on this mapping to check the kind of what it stores.
    switch (value.index()) {
        case 0:
            return ArgKind::flag;
        case 1:
            return ArgKind::integer;
        case 2:
            return ArgKind::value;
        default:
            return ArgKind::repeatable;
    }
}

}  // namespace

// Args shares the parser's table pointer. add_argument copies the table when it is shared, so this
// Args keeps the options as they were when it was made.
Args::Args(const ArgumentParser& parser) : table_(parser.table_) {}

void Args::require(std::string_view call, std::string_view dest, ArgKind kind) const {
    // An Args made without a parser has no table and skips every check.
    if (!table_) return;
    std::string message = "Args::";
    message.append(call).append("(\"").append(dest).append("\"): ");
    const detail::ArgTable::Entry* entry = table_->find(dest);
    if (!entry) {
        message.append("no option has the destination '").append(dest).append("'");
        // Suggests the option meant. For example, text("size-warning") fails to find the
        // destination, meant() matches the flag "--size-warning", and the message ends "; the
        // destination of --size-warning is size_warning".
        if (const auto* meant = table_->meant(dest)) {
            // An empty destination is a version option, which stores nothing.
            if (meant->dest.empty())
                message.append("; ").append(meant->names).append(" holds no value");
            else
                message.append("; the destination of ")
                    .append(meant->names)
                    .append(" is ")
                    .append(meant->dest);
        }
        throw std::logic_error(message);
    }
    if (entry->kind != kind) {
        // For example, text("warning") on an integer option gives "-w/--warning holds an integer,
        // which integer() looks up".
        message.append(entry->names).append(" holds ").append(held(entry->kind));
        throw std::logic_error(message);
    }
}

// Reports presence in values_, not whether the option was given. parse() seeds every flag and
// every default, so has() is true for those even when absent from the command line.
bool Args::has(std::string_view dest) const { return values_.find(dest) != values_.end(); }

bool Args::flag(std::string_view dest) const {
    require("flag", dest, ArgKind::flag);
    auto it = values_.find(dest);
    // A flag never stored reads as false.
    if (it == values_.end()) return false;
    const bool* v = std::get_if<bool>(&it->second);
    return v && *v;
}

std::optional<std::string> Args::text(std::string_view dest) const {
    require("text", dest, ArgKind::value);
    auto it = values_.find(dest);
    // Absent, or holding another alternative, reads as nullopt. require() has already matched the
    // option's declared kind.
    if (it == values_.end()) return std::nullopt;
    if (const auto* v = std::get_if<std::string>(&it->second)) return *v;
    return std::nullopt;
}

std::optional<std::int64_t> Args::integer(std::string_view dest) const {
    require("integer", dest, ArgKind::integer);
    auto it = values_.find(dest);
    if (it == values_.end()) return std::nullopt;
    if (const auto* v = std::get_if<std::int64_t>(&it->second)) return *v;
    return std::nullopt;
}

std::optional<std::vector<std::string>> Args::list(std::string_view dest) const {
    require("list", dest, ArgKind::repeatable);
    auto it = values_.find(dest);
    if (it == values_.end()) return std::nullopt;
    if (const auto* v = std::get_if<std::vector<std::string>>(&it->second)) return *v;
    return std::nullopt;
}

// The kind comes from the variant, so storing an int64 under a text option throws through
// require().
void Args::set(std::string dest, Value value) {
    require("set", dest, kind_of(value));
    // Overwrites a seeded default or an earlier value; the last occurrence of a value option wins.
    values_.insert_or_assign(std::move(dest), std::move(value));
}

void Args::append(std::string_view dest, std::string value) {
    require("append", dest, ArgKind::repeatable);
    auto it = values_.find(dest);
    // The first value creates a one-element list. Lists get no defaults from add_argument, so this
    // is the usual start.
    if (it == values_.end()) {
        values_.emplace(std::string(dest), std::vector<std::string>{std::move(value)});
        return;
    }
    if (auto* list = std::get_if<std::vector<std::string>>(&it->second)) {
        list->push_back(std::move(value));
        return;
    }
    // A non-list value under a list destination is replaced by a fresh list.
    it->second = std::vector<std::string>{std::move(value)};
}

// ---------------------------------------------------------------- helpers

namespace {

// Long options return vals at 1000 and up, above every short-option character (below 256).
// find_val can then index options_ directly: option 3 returns 1003.
constexpr int long_val_base = 1000;  // getopt_long val of option i: base + i
constexpr std::size_t help_column = 24;
constexpr std::size_t line_width = 80;

bool takes_value(ArgKind kind) {
    // Flags and version options are registered with getopt as taking no argument.
    return kind == ArgKind::value || kind == ArgKind::repeatable || kind == ArgKind::integer;
}

std::string to_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string metavar(const ArgumentParser::Option& o) {
    // Destination "rates" with no metavar gives "RATES".
    return o.settings.metavar.empty() ? to_upper(o.dest) : o.settings.metavar;
}

std::string option_label(const ArgumentParser::Option& o) {
    // Prefers the first long flag, falling back to the first short one. add_argument's error
    // messages use this before the destination exists.
    if (!o.long_flags.empty()) return "--" + o.long_flags.front();
    return "-" + o.short_flags.front();
}

// "-w/--warning": every flag of the option, as error messages name it.
std::string option_names(const ArgumentParser::Option& o) {
    std::string names;
    // Short flags always come first, whatever the order given: {"--warning", "-w"} gives
    // "-w/--warning".
    for (const auto& s : o.short_flags) names += (names.empty() ? "-" : "/-") + s;
    for (const auto& l : o.long_flags) names += (names.empty() ? "--" : "/--") + l;
    return names;
}

// An argument that begins with '-', is longer than "-" and whose second
// character is not a digit: "-x", "--name", "--". A negative number
// ("-5", "-10:10") and a lone "-" are values.
bool looks_like_option(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    // std::from_chars rejects a leading '+', so it is stripped first. "+-5" is refused because
    // from_chars would accept the '-' after it.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text ("42x") and overflow (result_out_of_range) both give nullopt; "+42" gives 42.
    if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Appends `words` to `out`, wrapped at line_width, continuation lines
// indented by `indent` columns. `column` is the column `out` ends at.
void append_wrapped(std::string& out, std::size_t column, std::size_t indent,
                    const std::vector<std::string>& words) {
    bool first = true;
    for (const auto& word : words) {
        // The first word is never preceded by a break or space, even when it alone passes the
        // width. A later word that would end past column 80 starts a new line at `indent`.
        if (!first && column + 1 + word.size() > line_width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    // Only spaces separate words. Runs of spaces collapse, and tabs or line feeds stay inside a
    // word.
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) words.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

std::string help_text(const ArgumentParser::Option& o) {
    if (!o.settings.help.empty()) return o.settings.help;
    // Version options get a stock help text when none is set; other options without help show only
    // their flags.
    if (o.settings.kind == ArgKind::version) return "show program's version number and exit";
    return {};
}

}  // namespace

std::string program_name(std::string_view argv0) {
    const auto slash = argv0.rfind('/');
    // "/usr/lib/check_x" gives "check_x"; a path without '/' is returned whole.
    return std::string(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
}

// ---------------------------------------------------------------- parser

ArgumentParser::ArgumentParser(std::string usage, std::string description)
    : usage_(std::move(usage)), description_(std::move(description)) {
    // Added first, so options_[0] is always -h/--help; parse() recognises help by that address.
    add_argument({"-h", "--help"}, {.help = "show this help message and exit", .kind = ArgKind::flag});
}

void ArgumentParser::add_argument(const std::vector<std::string>& flags, ArgSpec settings) {
    Option option;
    for (const auto& flag : flags) {
        // A long flag is over two characters, starts with "--" and has no '='. A short flag is
        // exactly two characters whose letter is above space and is none of the characters that
        // getopt's option string or parse() treat specially.
        if (flag.size() > 2 && flag.starts_with("--") && flag.find('=') == std::string::npos) {
            option.long_flags.push_back(flag.substr(2));
        } else if (flag.size() == 2 && flag[0] == '-' &&
                   std::string_view("-:?+;=").find(flag[1]) == std::string_view::npos &&
                   static_cast<unsigned char>(flag[1]) > ' ') {
            option.short_flags.push_back(flag.substr(1));
        } else {
            throw std::logic_error("malformed option flag: '" + flag + "'");
        }
    }
    // Checked after the loop, which does nothing for an empty list.
    if (flags.empty()) throw std::logic_error("an option needs at least one flag");
    // Compares against every earlier option and throws on the first clash, before anything is
    // stored.
    for (const auto& existing : options_) {
        for (const auto& s : option.short_flags)
            for (const auto& e : existing.short_flags)
                if (s == e) throw std::logic_error("conflicting option string: -" + s);
        for (const auto& l : option.long_flags)
            for (const auto& e : existing.long_flags)
                if (l == e) throw std::logic_error("conflicting option string: --" + l);
    }
    if (settings.kind != ArgKind::version) {
        // -w/--warning gives "warning", and -x alone gives "x".
        option.dest = option.long_flags.empty() ? option.short_flags.front() : option.long_flags.front();
        for (char& c : option.dest)
            if (c == '-') c = '_';
    }
    if (settings.default_value) {
        const bool is_text = std::holds_alternative<std::string>(settings.default_value->value);
        // A default fits only an integer option (as an int64) or a value option (as text). Any
        // default for a flag, list or version option is refused.
        const bool fits = settings.kind == ArgKind::integer ? !is_text
                          : settings.kind == ArgKind::value ? is_text
                                                            : false;
        if (!fits) throw std::logic_error("default of the wrong kind for " + option_label(option));
    }
    if (const auto& bounds = settings.bounds) {
        // Bounds only for integer options, with min <= max.
        if (settings.kind != ArgKind::integer || bounds->min > bounds->max)
            throw std::logic_error("bounds that cannot hold for " + option_label(option));
        if (settings.default_value) {
            // std::get is safe here: the check above already required an int64 default for an
            // integer option.
            const auto value = std::get<std::int64_t>(settings.default_value->value);
            if (value < bounds->min || value > bounds->max)
                throw std::logic_error("default outside the bounds of " + option_label(option));
        }
    }
    if (!settings.metavar.empty() && !takes_value(settings.kind))
        throw std::logic_error("a metavar for " + option_label(option) + ", which takes no value");
    // A version option ends the parse, and a defaulted one always has a value, so a required check
    // could never fail for them.
    if (settings.required && (settings.kind == ArgKind::version || settings.default_value))
        throw std::logic_error("a required option that can never be missing: " + option_label(option));
    option.settings = std::move(settings);

    // Parsed Args share the table as it was when they were made; the table
    // is copied only when one shares it, so that adding the options of a
    // check one by one stays linear.
    std::shared_ptr<detail::ArgTable> table;
    // On the first call (the help option from the constructor), table_ is null and an empty table
    // is started.
    if (table_ && table_.use_count() == 1)
        table = std::const_pointer_cast<detail::ArgTable>(table_);
    else
        table = std::make_shared<detail::ArgTable>(table_ ? *table_ : detail::ArgTable{});
    // Flags are kept with their dashes, short before long, for meant() to strip.
    detail::ArgTable::Entry entry{
        .dest = option.dest, .kind = option.settings.kind, .names = option_names(option), .flags = {}};
    for (const auto& s : option.short_flags) entry.flags.push_back("-" + s);
    for (const auto& l : option.long_flags) entry.flags.push_back("--" + l);
    table->entries.push_back(std::move(entry));
    // Table entries and options_ grow together, so entry i describes options_[i].
    table_ = std::move(table);
    options_.push_back(std::move(option));
}

std::string ArgumentParser::format_usage(std::string_view prog) const {
    std::string out = "usage: ";
    // A usage text given to the constructor replaces the generated line completely.
    if (!usage_.empty()) {
        out += usage_;
        out += '\n';
        return out;
    }
    // Each option shows its first short flag, or else its first long one, with its metavar if it
    // takes a value. Optional ones are bracketed.
    std::vector<std::string> words{std::string(prog)};
    for (const auto& o : options_) {
        std::string word = o.short_flags.empty() ? "--" : "-";
        word += o.short_flags.empty() ? o.long_flags.front() : o.short_flags.front();
        if (takes_value(o.settings.kind)) word.append(" ").append(metavar(o));
        words.push_back(o.settings.required ? word : "[" + word + "]");
    }
    // "usage: " takes 7 columns, so continuation lines align after the program name, capped at
    // column 40: prog "check_x" gives 15.
    const std::size_t indent = std::min<std::size_t>(7 + prog.size() + 1, 40);
    append_wrapped(out, 7, indent, words);
    out += '\n';
    return out;
}

std::string ArgumentParser::format_help(std::string_view prog) const {
    std::string out = format_usage(prog);
    if (!description_.empty()) out.append("\n").append(description_).append("\n");
    out += "\noptions:\n";
    for (const auto& o : options_) {
        std::string invocation;
        const std::string value = takes_value(o.settings.kind) ? metavar(o) : "";
        // Every flag is listed with the metavar: "-w WARNING, --warning WARNING".
        const auto add = [&](std::string_view dashes, const std::string& flag) {
            if (!invocation.empty()) invocation += ", ";
            invocation.append(dashes).append(flag);
            if (!value.empty()) invocation.append(" ").append(value);
        };
        for (const auto& s : o.short_flags) add("-", s);
        for (const auto& l : o.long_flags) add("--", l);
        std::string line = "  " + invocation;
        const std::string help = help_text(o);
        if (help.empty()) {
            out += line + "\n";
            continue;
        }
        // The help starts at column 24 on the same line when the invocation plus two spaces fits.
        // "  -h, --help" is 12 characters and gets 12 spaces; a longer one moves the help to the
        // next line.
        if (line.size() + 2 <= help_column) {
            line += std::string(help_column - line.size(), ' ');
        } else {
            line += '\n';
            line.append(help_column, ' ');
        }
        // Help words wrap to column 80 with continuation lines also at column 24.
        append_wrapped(line, help_column, help_column, split_words(help));
        out += line + "\n";
    }
    return out;
}

std::string ArgumentParser::format_error(std::string_view prog, std::string_view message) const {
    return format_usage(prog).append(prog).append(": error: ").append(message).append("\n");
}

ParseOutcome ArgumentParser::parse(const std::vector<std::string>& arguments, std::string_view prog) const {
    // Error outcomes carry the message with the usage line; their args stay default.
    const auto fail = [&](const std::string& message) {
        ParseOutcome outcome;
        outcome.kind = ParseOutcome::Kind::error;
        outcome.text = format_error(prog, message);
        return outcome;
    };

    // getopt_long works on mutable C strings; keep private copies.
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    // argv[0] is the program name, as getopt_long expects. Each argument is read only up to its
    // first NUL byte.
    storage.emplace_back(prog);
    for (const auto& a : arguments) storage.push_back(a);
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (auto& s : storage) argv.push_back(s.data());
    // getopt_long needs argv null-terminated; argc below excludes this pointer.
    argv.push_back(nullptr);

    // "+": stop at the first non-option; ":": report a missing value as ':'.
    std::string optstring = "+:";
    std::vector<option> longopts;
    std::vector<option> unyielding;  // the same without the options that yield abbreviations
    for (std::size_t i = 0; i < options_.size(); ++i) {
        const auto& o = options_[i];
        const bool value = takes_value(o.settings.kind);
        // Each short letter is followed by ':' when it takes a value.
        for (const auto& s : o.short_flags) optstring += s + (value ? ":" : "");
        for (const auto& l : o.long_flags) {
            // A null flag pointer makes getopt_long return the val itself.
            const option entry{l.c_str(), value ? required_argument : no_argument, nullptr,
                               long_val_base + static_cast<int>(i)};
            longopts.push_back(entry);
            if (!o.settings.yields_abbreviations) unyielding.push_back(entry);
        }
    }
    // Both arrays end with the all-zero entry getopt_long requires.
    longopts.push_back({nullptr, 0, nullptr, 0});
    unyielding.push_back({nullptr, 0, nullptr, 0});

    const auto find_short = [&](int c) -> const Option* {
        for (const auto& o : options_)
            for (const auto& s : o.short_flags)
                if (static_cast<unsigned char>(s[0]) == c) return &o;
        return nullptr;
    };
    // Vals from 1000 up index options_; anything lower is a short letter. For errors, optopt holds
    // the same kind of value.
    const auto find_val = [&](int val) -> const Option* {
        if (val >= long_val_base && val < long_val_base + static_cast<int>(options_.size()))
            return &options_[static_cast<std::size_t>(val - long_val_base)];
        return find_short(val);
    };
    // True when `arg` ("--name" or "--name=value") is no full option name
    // but abbreviates an option that does not yield abbreviations: it is
    // then resolved among those alone.
    const auto only_unyielding = [&](std::string_view arg) {
        std::string_view name = arg.substr(2);
        name = name.substr(0, name.find('='));
        bool unyielding_match = false;
        for (const auto& o : options_)
            for (const auto& l : o.long_flags) {
                if (l == name) return false;
                if (!o.settings.yields_abbreviations && std::string_view(l).starts_with(name))
                    unyielding_match = true;
            }
        return unyielding_match;
    };
    // Long options that `arg` ("--name" or "--name=value") abbreviates.
    const auto long_matches = [&](std::string_view arg) {
        // Applies the same filter as the getopt call, so the ambiguity message lists what
        // getopt_long chose among.
        const bool unyielding_only = only_unyielding(arg);
        std::string_view name = arg.substr(2);
        name = name.substr(0, name.find('='));
        std::vector<std::string> matches;
        for (const auto& o : options_)
            for (const auto& l : o.long_flags)
                if (std::string_view(l).starts_with(name) &&
                    !(unyielding_only && o.settings.yields_abbreviations))
                    matches.push_back("--" + l);
        return matches;
    };

    ParseOutcome outcome;
    outcome.args = Args(*this);
    Args& args = outcome.args;
    // Records options actually given, because values_ also holds seeded defaults. The
    // required-options check reads it.
    std::vector<bool> given(options_.size(), false);
    for (const auto& o : options_) {
        // Flags start false so flag() and has() see every flag. Defaults are stored through set(),
        // which checks their kind.
        if (o.settings.kind == ArgKind::flag) args.set(o.dest, false);
        if (o.settings.default_value) {
            std::visit([&](const auto& v) { args.set(o.dest, v); }, o.settings.default_value->value);
        }
    }

    const int argc = static_cast<int>(argv.size() - 1);
    optind = 0;  // full reinitialisation of glibc's scanner
    // Silences getopt's own messages; every error is formatted here instead.
    opterr = 0;
    // The cluster of short options ("-vw5") that getopt_long reads, and
    // the position in it of the option it returned last. Inside a cluster
    // optind stays on it; it moves on after the cluster's last option.
    int cluster = -1;
    std::size_t cluster_pos = 0;
    for (;;) {
        // The element getopt_long takes up next, unless it is inside a
        // cluster of short options (which never starts with "--").
        const int next = optind == 0 ? 1 : optind;
        // The long-option array is chosen per argument, before the call that reads it.
        const bool unyielding_only =
            next < argc && std::string_view(argv[next]).starts_with("--") && only_unyielding(argv[next]);
        const int c = getopt_long(argc, argv.data(), optstring.c_str(),
                                  unyielding_only ? unyielding.data() : longopts.data(), nullptr);
        // -1 at the end of arguments, at the first non-option ("+" mode), or after "--".
        if (c == -1) break;
        // The leading ':' in optstring makes a missing value return ':'. optopt is then the short
        // letter or the long option's val.
        if (c == ':') {
            const Option* o = find_val(optopt);
            return fail("argument " + (o ? option_names(*o) : std::string("?")) + ": expected one argument");
        }
        if (c == '?') {
            // optopt 0 is an unknown or ambiguous long option; the code reads the offending
            // argument at argv[optind - 1].
            if (optopt == 0) {
                const std::string arg = argv[optind - 1];
                const auto matches = long_matches(arg);
                // "--s" with --size and --ssl gives "ambiguous option: --s could match --size,
                // --ssl".
                if (matches.size() > 1) {
                    std::string list;
                    for (const auto& m : matches) list += (list.empty() ? "" : ", ") + m;
                    return fail("ambiguous option: " + arg.substr(0, arg.find('=')) + " could match " + list);
                }
                return fail("unrecognized arguments: " + arg);
            }
            // A long option that takes no value was given "=value". The message quotes what
            // follows the '='.
            if (optopt >= long_val_base) {
                const Option* o = find_val(optopt);
                const std::string arg = argv[optind - 1];
                return fail("argument " + option_names(*o) + ": ignored explicit argument '" +
                            arg.substr(arg.find('=') + 1) + "'");
            }
            return fail("unrecognized arguments: -" + std::string(1, static_cast<char>(optopt)));
        }
        const Option* o = find_val(c);
        if (!o) return fail("internal option error");  // unreachable: every val is ours
        if (c < long_val_base) {
            // Counts options read from the same element, the first at position 1 after the dash.
            // In "-vw5", v is at 1 and w at 2, and w takes "5".
            cluster_pos = next == cluster ? cluster_pos + 1 : 1;
            cluster = next;
            // "-v=1": getopt_long would read '=' as the next option of the
            // cluster; a flag takes no value, so this is the value refused.
            const std::string_view element = argv[static_cast<std::size_t>(next)];
            // "-v=1": element[1] is 'v' and element[2] is '=', so the error quotes "1". Comparing
            // element[cluster_pos] with c confirms the position.
            if (!takes_value(o->settings.kind) && cluster_pos + 1 < element.size() &&
                static_cast<unsigned char>(element[cluster_pos]) == c && element[cluster_pos + 1] == '=')
                return fail("argument " + option_names(*o) + ": ignored explicit argument '" +
                            std::string(element.substr(cluster_pos + 2)) + "'");
        }
        // The index comes from the pointer difference into options_.
        given[static_cast<std::size_t>(o - options_.data())] = true;
        const char* value = nullptr;
        if (takes_value(o->settings.kind)) {
            // getopt_long takes whatever argument comes next as the value.
            // A separate argument that looks like an option is none: the
            // option before it then has no value. After '=' or attached to
            // a short flag, the text is the value whatever it begins with.
            value = optarg;
            // The value is separate when optarg is the start of the following element. "-w -5"
            // keeps -5, but "-w --x" is refused.
            const bool separate = value == argv[static_cast<std::size_t>(optind - 1)];
            if (separate && looks_like_option(value))
                return fail("argument " + option_names(*o) + ": expected one argument");
            // "-w=5": the value of a short flag is what follows the '='.
            if (!separate && c < long_val_base && value[0] == '=') ++value;
        }
        // The help and version options end the parse, but not before a
        // flag after them in the same cluster that is given a value
        // ("-Vv=1"): that is refused as it would be on its own.
        if ((o == &options_.front() || o->settings.kind == ArgKind::version) && c < long_val_base) {
            const std::string_view element = argv[static_cast<std::size_t>(next)];
            // Scans the letters after help or version in the cluster and stops at the first
            // unknown or value-taking one. "-hv=1" is refused about -v.
            for (std::size_t at = cluster_pos + 1; at < element.size(); ++at) {
                const Option* flag = find_short(static_cast<unsigned char>(element[at]));
                if (!flag || takes_value(flag->settings.kind)) break;
                if (at + 1 < element.size() && element[at + 1] == '=')
                    return fail("argument " + option_names(*flag) + ": ignored explicit argument '" +
                                std::string(element.substr(at + 2)) + "'");
            }
        }
        // Help ends the parse at once; later arguments and required options are not checked.
        if (o == &options_.front()) {
            outcome.kind = ParseOutcome::Kind::help;
            outcome.text = format_help(prog);
            return outcome;
        }
        switch (o->settings.kind) {
            case ArgKind::version:
                outcome.kind = ParseOutcome::Kind::version;
                // Empty plus a line feed when set_version was never called.
                outcome.text = version_ + "\n";
                return outcome;
            case ArgKind::flag:
                args.set(o->dest, true);
                break;
            case ArgKind::value:
                // A value is always set here, because takes_value held above.
                args.set(o->dest, std::string(value));
                break;
            case ArgKind::repeatable:
                args.append(o->dest, value);
                break;
            case ArgKind::integer: {
                const auto number = parse_integer(value);
                // Bounds are checked first, so a non-number for a bounded option gets the bounds
                // message. With bounds 0 to 100, "abc" gives "must be a whole number from 0 to
                // 100, not 'abc'"; without bounds it gives "invalid int value".
                if (const auto& bounds = o->settings.bounds;
                    bounds && (!number || *number < bounds->min || *number > bounds->max))
                    return fail("argument " + option_names(*o) + ": must be a whole number from " +
                                std::to_string(bounds->min) + " to " + std::to_string(bounds->max) +
                                ", not '" + value + "'");
                if (!number)
                    return fail("argument " + option_names(*o) + ": invalid int value: '" + value + "'");
                args.set(o->dest, *number);
                break;
            }
        }
    }
    // The "+" mode stops at the first non-option and leaves optind there. Everything from there
    // on, including what follows "--", is unrecognized.
    if (optind < argc) {
        std::string rest;
        for (int i = optind; i < argc; ++i) {
            if (!rest.empty()) rest += ' ';
            rest += argv[i];
        }
        return fail("unrecognized arguments: " + rest);
    }
    std::string missing;
    // Required options are checked only after a full scan, so help and version still work without
    // them.
    for (std::size_t i = 0; i < options_.size(); ++i)
        if (options_[i].settings.required && !given[i])
            missing += (missing.empty() ? "" : ", ") + option_names(options_[i]);
    if (!missing.empty()) return fail("the following arguments are required: " + missing);
    return outcome;
}

}  // namespace kespplugin
