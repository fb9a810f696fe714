// The scan of a command line against the option table: one pass over the
// arguments, argument list in, outcome out, no state outside the call.
//
// What it reads, in the manner of POSIX utilities with GNU long options:
//  - "--name", "--name=VALUE" and "--name VALUE", where the name may be cut
//    to any prefix that fits one option only (the full name of an option
//    always selects it; yields_abbreviations narrows what a prefix fits);
//  - "-x", clusters of short flags ("-vl"), and a value after the last one
//    of them, attached ("-w5", "-vw=5": what follows one '=' is the value)
//    or as the next argument;
//  - scanning ends at "--" (dropped), at "-" and at the first argument that
//    is no option; whatever is left then is unrecognized.
// A value given as the next argument must not look like an option ("-x",
// "--name"; negative numbers do not): the option then has no value.
#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kespplugin/detail/arg_table.hpp"
#include "kespplugin/options.hpp"
#include "kespplugin/text.hpp"

namespace kespplugin {

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

// An argument that begins with '-', is longer than "-" and whose second
// character is not a digit: "-x", "--name", "--". A negative number
// ("-5", "-10:10") and a lone "-" are values.
bool looks_like_option(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A long option name that a mistyped secret option most likely is: at most
// this many letters inserted, dropped or replaced ("pasword", "proxxy").
constexpr std::size_t lookalike_distance = 2;

// A long option name lower-cased and with '_' turned into '-': the form
// in which names are compared with each other.
std::string folded_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = c == '_' ? '-' : lower_ascii(c);
    return out;
}

// The edit distance of two long option names in their folded form;
// anything above lookalike_distance counts as one more.
std::size_t name_distance(std::string_view a, std::string_view b) {
    return edit_distance(folded_name(a), folded_name(b), lookalike_distance);
}

// How a scan ends: with the parsed record (kept by the caller), help,
// version, or a usage error.
struct Scanned {
    ParseOutcome::Kind kind = ParseOutcome::Kind::args;
    std::string error;  // kind == error: the message
};

class Scan {
public:
    Scan(const std::vector<ArgumentParser::Option>& options, const detail::ArgTable& table,
         const std::vector<std::string>& arguments, Args& args,
         std::vector<ParseOutcome::SecretSpan>& secrets)
        : options_(options),
          table_(table),
          arguments_(arguments),
          args_(args),
          secrets_(secrets),
          given_(options.size()) {}

    Scanned run();

private:
    // What reading one option leads to.
    enum class Step {
        read_on,  // the next option
        stop,     // scanning ends before arguments_[next_]
        done,     // the scan's outcome is in result_
    };

    // Argument `i` as a process's argv would hold it: up to a NUL byte.
    std::string_view argument(std::size_t i) const {
        const std::string_view arg = arguments_[i];
        return arg.substr(0, arg.find('\0'));
    }
    std::size_t find_short(char letter) const;
    // Whether prefix `name` fits an option without yields_abbreviations:
    // it is then resolved among those alone.
    bool fits_unyielding(std::string_view name) const;
    // The option that long option name `name` selects; none when it fits
    // none; with `ambiguous` set when it is a prefix of several.
    std::size_t find_long(std::string_view name, bool& ambiguous) const;

    Step long_option(std::string_view arg);
    Step short_cluster(std::string_view arg);
    // Records option `index` given with `value` (a separate argument when
    // `separate`); ends the scan for help and version.
    Step accept(std::size_t index, std::string_view value, bool separate);

    // Records where the secret part of `value`, a view into the argument
    // read last, lies in it.
    void note_secret(const ArgumentParser::Option& o, std::string_view value);

    // The secret option (ArgSpec::secret) that long option name `name`
    // (without dashes) selects or may be a misspelling of: within
    // lookalike_distance of one of its long flags, or beginning with one
    // ("--passwords"), or a prefix of one, letter case ignored and '_'
    // taken for '-' ("--PROXY-USER"). Null when none.
    const ArgumentParser::Option* secret_lookalike(std::string_view name) const;
    // Argument `i` as an error message may show it: the secret part of the
    // value of a secret option of the table (by its own rule), or all of
    // the value of an option that looks like one, written as "***" and
    // recorded as secret. `value_next` is set to the rule when the value
    // is the next argument.
    std::string shown_argument(std::size_t i, SecretPart& value_next);
    // Argument `i` with the part that `secret` finds in its value (from
    // `offset` on) written as "***" and recorded as secret.
    std::string shown_value(std::size_t i, std::size_t offset, SecretPart secret);
    // Records all of argument `i` from `offset` on as secret.
    void note_secret_from(std::size_t i, std::size_t offset);

    Step fail(std::string message) {
        result_ = {ParseOutcome::Kind::error, std::move(message)};
        return Step::done;
    }
    Step fail_on(std::size_t index, std::string_view problem) {
        return fail("argument " + (index == none ? std::string("?") : table_.entries[index].names) + ": " +
                    std::string(problem));
    }
    Step expected_one(std::size_t index) { return fail_on(index, "expected one argument"); }
    Step ignored(std::size_t index, std::string_view value) {
        return fail_on(index, "ignored explicit argument '" + std::string(value) + "'");
    }

    const std::vector<ArgumentParser::Option>& options_;
    const detail::ArgTable& table_;  // entries[i] names options_[i] in messages
    const std::vector<std::string>& arguments_;
    Args& args_;
    std::vector<ParseOutcome::SecretSpan>& secrets_;
    std::vector<bool> given_;  // per option
    std::size_t next_ = 0;     // the argument to read next
    Scanned result_;
};

Scanned Scan::run() {
    while (next_ < arguments_.size()) {
        const std::string_view arg = argument(next_);
        if (arg == "--") {
            ++next_;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;
        ++next_;
        const Step step = arg[1] == '-' ? long_option(arg) : short_cluster(arg);
        if (step == Step::done) return result_;
        if (step == Step::stop) break;
    }
    if (next_ < arguments_.size()) {
        std::string rest;
        SecretPart value_next = nullptr;
        for (std::size_t i = next_; i < arguments_.size(); ++i) {
            if (!rest.empty()) rest += ' ';
            if (value_next && !looks_like_option(argument(i))) {
                // The value of a secret option: its secret part neither
                // shown nor left.
                rest += shown_value(i, 0, value_next);
                value_next = nullptr;
                continue;
            }
            rest += shown_argument(i, value_next);
        }
        fail("unrecognized arguments: " + rest);
        return result_;
    }
    std::string missing;
    for (std::size_t i = 0; i < options_.size(); ++i)
        if (options_[i].settings.required && !given_[i])
            missing += (missing.empty() ? "" : ", ") + table_.entries[i].names;
    if (!missing.empty()) fail("the following arguments are required: " + missing);
    return result_;
}

std::size_t Scan::find_short(char letter) const {
    for (std::size_t i = 0; i < options_.size(); ++i)
        for (const auto& s : options_[i].short_flags)
            if (s[0] == letter) return i;
    return none;
}

bool Scan::fits_unyielding(std::string_view name) const {
    for (const auto& o : options_)
        if (!o.settings.yields_abbreviations)
            for (const auto& l : o.long_flags)
                if (l.starts_with(name)) return true;
    return false;
}

std::size_t Scan::find_long(std::string_view name, bool& ambiguous) const {
    ambiguous = false;
    for (std::size_t i = 0; i < options_.size(); ++i)
        for (const auto& l : options_[i].long_flags)
            if (l == name) return i;
    const bool unyielding_only = fits_unyielding(name);
    std::size_t found = none;
    for (std::size_t i = 0; i < options_.size(); ++i) {
        if (unyielding_only && options_[i].settings.yields_abbreviations) continue;
        for (const auto& l : options_[i].long_flags)
            if (l.starts_with(name)) {
                ambiguous |= found != none && found != i;
                if (found == none) found = i;
            }
    }
    return found;
}

Scan::Step Scan::long_option(std::string_view arg) {
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(2, eq == std::string_view::npos ? eq : eq - 2);
    bool ambiguous = false;
    const std::size_t index = find_long(name, ambiguous);
    if (ambiguous) {
        const bool unyielding_only = fits_unyielding(name);
        std::string list;  // every long flag the prefix fits, as find_long() counted them
        for (const auto& o : options_)
            if (!(unyielding_only && o.settings.yields_abbreviations))
                for (const auto& l : o.long_flags)
                    if (l.starts_with(name)) list.append(list.empty() ? "--" : ", --").append(l);
        return fail("ambiguous option: " + std::string(arg.substr(0, eq)) + " could match " + list);
    }
    if (index == none) {
        // A misspelt secret option: its value is no more shown or left in
        // the argument memory than that of the option it was meant to be.
        if (const auto* meant = secret_lookalike(name)) {
            std::string shown(arg.substr(0, eq));
            if (eq != std::string_view::npos) {
                shown += "=***";
                note_secret_from(next_ - 1, eq + 1);
            } else if (next_ < arguments_.size() && !looks_like_option(argument(next_))) {
                note_secret_from(next_, 0);
            }
            // The closest option is named, which need not be the secret one
            // ("--password-fiel" is --password-file); the secret one on a tie.
            std::string_view suggestion = meant->long_flags.front();
            std::size_t closest = name_distance(name, suggestion);
            for (const auto& o : options_)
                for (const auto& flag : o.long_flags)
                    if (const std::size_t d = name_distance(name, flag); d < closest) {
                        closest = d;
                        suggestion = flag;
                    }
            return fail("unrecognized arguments: " + shown + " (did you mean --" + std::string(suggestion) +
                        "?)");
        }
        return fail("unrecognized arguments: " + std::string(arg));
    }
    const bool value = detail::takes_value(options_[index].settings.kind);
    if (eq != std::string_view::npos) {
        if (!value) return ignored(index, arg.substr(eq + 1));
        return accept(index, arg.substr(eq + 1), false);
    }
    if (!value) return accept(index, {}, false);
    if (next_ == arguments_.size()) return expected_one(index);
    return accept(index, argument(next_++), true);
}

Scan::Step Scan::short_cluster(std::string_view arg) {
    for (std::size_t pos = 1; pos < arg.size(); ++pos) {
        const std::size_t index = find_short(arg[pos]);
        if (index == none) return fail("unrecognized arguments: -" + std::string(1, arg[pos]));
        const bool value = detail::takes_value(options_[index].settings.kind);
        const bool last = pos + 1 == arg.size();
        std::string_view text;
        bool separate = false;
        if (value && !last) {
            text = arg.substr(pos + 1);
        } else if (value) {
            // A letter above 0x7f cannot name the option in the message.
            if (next_ == arguments_.size()) return expected_one(arg[pos] < 0 ? none : index);
            text = argument(next_++);
            separate = true;
        }
        // Where char is signed, a letter above 0x7f has always been taken
        // for no option of the table once its value was read, and 0xff for
        // the end of the options.
        if (arg[pos] < 0) {
            if (arg[pos] != '\xff') return fail("internal option error");
            if (!value && !last) --next_;  // the rest of this cluster is left over
            return Step::stop;
        }
        if (!value && !last && arg[pos + 1] == '=') return ignored(index, arg.substr(pos + 2));
        if (value && !separate && text.starts_with('=')) text.remove_prefix(1);
        // Help and version end the scan, but not before a flag after them
        // in the same cluster that is given a value ("-Vv=1"): that is
        // refused as it would be on its own.
        if (index == 0 || options_[index].settings.kind == ArgKind::version) {
            for (std::size_t at = pos + 1; at < arg.size(); ++at) {
                const std::size_t flag = find_short(arg[at]);
                if (flag == none || detail::takes_value(options_[flag].settings.kind)) break;
                if (at + 1 < arg.size() && arg[at + 1] == '=') return ignored(flag, arg.substr(at + 2));
            }
        }
        const Step step = accept(index, text, separate);
        if (step != Step::read_on || value) return step;
    }
    return Step::read_on;
}

void Scan::note_secret(const ArgumentParser::Option& o, std::string_view value) {
    if (!o.settings.secret || next_ == 0) return;
    const std::string& arg = arguments_[next_ - 1];
    const std::string_view part = o.settings.secret(value);
    if (part.empty()) return;
    // Both views lie in the argument, or the option's SecretPart is wrong.
    const auto inside = [&](std::string_view view) {
        return std::less_equal<>()(arg.data(), view.data()) &&
               std::less_equal<>()(view.data() + view.size(), arg.data() + arg.size());
    };
    if (!inside(value) || !inside(part) || part.data() < value.data() ||
        part.data() + part.size() > value.data() + value.size())
        throw std::logic_error("the secret part of " + table_.entries[&o - options_.data()].names +
                               " is no part of its value");
    secrets_.push_back({.argument = next_ - 1,
                        .offset = static_cast<std::size_t>(part.data() - arg.data()),
                        .length = part.size()});
}

const ArgumentParser::Option* Scan::secret_lookalike(std::string_view name) const {
    if (name.empty()) return nullptr;
    const std::string folded = folded_name(name);
    for (const auto& o : options_) {
        if (!o.settings.secret) continue;
        for (const auto& flag : o.long_flags) {
            const std::string folded_flag = folded_name(flag);
            if (edit_distance(folded, folded_flag, lookalike_distance) <= lookalike_distance ||
                folded.starts_with(folded_flag) || folded_flag.starts_with(folded))
                return &o;
        }
    }
    return nullptr;
}

void Scan::note_secret_from(std::size_t i, std::size_t offset) {
    const std::size_t length = argument(i).size();
    if (offset < length) secrets_.push_back({.argument = i, .offset = offset, .length = length - offset});
}

std::string Scan::shown_value(std::size_t i, std::size_t offset, SecretPart secret) {
    const std::string_view arg = argument(i);
    const std::string_view value = arg.substr(offset);
    std::string_view part = secret ? secret(value) : std::string_view();
    if (part.empty()) return std::string(arg);
    // A part that is not of the value (the check's programming error, which
    // parsing the option reports): all of the value is hidden.
    if (std::less<>()(part.data(), value.data()) ||
        std::less<>()(value.data() + value.size(), part.data() + part.size()))
        part = value;
    const auto at = static_cast<std::size_t>(part.data() - arg.data());
    secrets_.push_back({.argument = i, .offset = at, .length = part.size()});
    return std::string(arg.substr(0, at)).append("***").append(arg.substr(at + part.size()));
}

std::string Scan::shown_argument(std::size_t i, SecretPart& value_next) {
    const std::string_view arg = argument(i);
    value_next = nullptr;
    if (arg.starts_with("--") && arg.size() > 2) {
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(2, eq == std::string_view::npos ? eq : eq - 2);
        // An option of the table keeps to its own rule ("--password-file"
        // holds no secret, "--proxy" only its user part); a name that fits
        // none is judged by the secret option it may be a misspelling of.
        bool ambiguous = false;
        const std::size_t index = find_long(name, ambiguous);
        SecretPart secret = nullptr;
        if (index != none && !ambiguous) {
            if (!detail::takes_value(options_[index].settings.kind)) return std::string(arg);
            secret = options_[index].settings.secret;
        } else if (secret_lookalike(name)) {
            secret = whole_value;
        }
        if (!secret) return std::string(arg);
        if (eq == std::string_view::npos) {
            value_next = secret;
            return std::string(arg);
        }
        return shown_value(i, eq + 1, secret);
    }
    if (!looks_like_option(arg)) return std::string(arg);
    // A cluster of short flags: the value of its first letter that takes
    // one follows that letter or is the next argument.
    for (std::size_t pos = 1; pos < arg.size(); ++pos) {
        const std::size_t index = find_short(arg[pos]);
        if (index == none || !detail::takes_value(options_[index].settings.kind)) continue;
        const SecretPart secret = options_[index].settings.secret;
        if (!secret) break;
        if (pos + 1 == arg.size()) {
            value_next = secret;
            break;
        }
        return shown_value(i, arg[pos + 1] == '=' ? pos + 2 : pos + 1, secret);
    }
    return std::string(arg);
}

Scan::Step Scan::accept(std::size_t index, std::string_view value, bool separate) {
    const ArgumentParser::Option& o = options_[index];
    given_[index] = true;
    if (separate && looks_like_option(value)) return expected_one(index);
    if (detail::takes_value(o.settings.kind)) note_secret(o, value);
    if (index == 0) {
        result_.kind = ParseOutcome::Kind::help;
        return Step::done;
    }
    switch (o.settings.kind) {
        case ArgKind::version:
            result_.kind = ParseOutcome::Kind::version;
            return Step::done;
        case ArgKind::flag:
            args_.set(o.dest, true);
            break;
        case ArgKind::value:
        case ArgKind::range:  // judged by GenericPlugin::parse_args, which reports a bad one
            args_.set(o.dest, std::string(value));
            break;
        case ArgKind::repeatable:
            args_.append(o.dest, std::string(value));
            break;
        case ArgKind::integer: {
            const auto number = parse_integer(value);
            if (const auto& bounds = o.settings.bounds;
                bounds && (!number || *number < bounds->min || *number > bounds->max))
                return fail_on(index, "must be a whole number from " + std::to_string(bounds->min) + " to " +
                                          std::to_string(bounds->max) + ", not '" + std::string(value) + "'");
            if (!number) return fail_on(index, "invalid int value: '" + std::string(value) + "'");
            args_.set(o.dest, *number);
            break;
        }
    }
    return Step::read_on;
}

}  // namespace

ParseOutcome ArgumentParser::parse(const std::vector<std::string>& arguments, std::string_view prog) const {
    ParseOutcome outcome;
    outcome.args = Args(*this);
    for (const auto& o : options_) {
        if (o.settings.kind == ArgKind::flag) outcome.args.set(o.dest, false);
        if (o.settings.default_value)
            std::visit([&](const auto& v) { outcome.args.set(o.dest, v); }, o.settings.default_value->value);
    }
    const Scanned scanned = Scan(options_, *table_, arguments, outcome.args, outcome.secrets).run();
    switch (scanned.kind) {
        case ParseOutcome::Kind::error: {
            ParseOutcome error;  // with an empty record
            error.kind = ParseOutcome::Kind::error;
            error.text = format_error(prog, scanned.error);
            error.secrets = std::move(outcome.secrets);
            return error;
        }
        case ParseOutcome::Kind::help:
            outcome.text = format_help(prog);
            break;
        case ParseOutcome::Kind::version:
            outcome.text = version_ + "\n";
            break;
        case ParseOutcome::Kind::args:
            break;
    }
    outcome.kind = scanned.kind;
    return outcome;
}

}  // namespace kespplugin
