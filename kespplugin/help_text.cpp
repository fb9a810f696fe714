// The texts the option table gives: the usage line, the help and a usage
// error, laid out for an 80-column terminal.
#include <algorithm>
#include <string_view>

#include "kespplugin/detail/arg_table.hpp"
#include "kespplugin/options.hpp"

namespace kespplugin {

namespace {

// Help text starts at this column. An invocation leaves at least two spaces before it, or the help
// moves to the next line at this column.
constexpr std::size_t help_column = 24;
constexpr std::size_t line_width = 80;

std::string to_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// An explicit metavar wins. Otherwise range options show RANGE and others show their dest
// upper-cased, so dest "timeout" shows TIMEOUT.
std::string metavar(const ArgumentParser::Option& o) {
    if (!o.settings.metavar.empty()) return o.settings.metavar;
    return o.settings.kind == ArgKind::range ? "RANGE" : to_upper(o.dest);
}

// Appends `words` to `out`, wrapped at line_width, continuation lines
// indented by `indent` columns. `column` is the column `out` ends at.
void append_wrapped(std::string& out, std::size_t column, std::size_t indent,
                    const std::vector<std::string>& words) {
    // The first word is never wrapped, so a word wider than the line still stays on the current
    // line. Example: at column 75, the 5-character word "[--x]" needs 75+1+5=81 columns, which
    // exceeds 80, so it goes to a new line at `indent`.
    bool first = true;
    for (const auto& word : words) {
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

// Only spaces separate words. Runs of spaces collapse, and tabs or newlines stay inside a word.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) words.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

// An empty result makes format_help print the invocation alone, with no help column.
std::string help_text(const ArgumentParser::Option& o) {
    if (!o.settings.help.empty()) return o.settings.help;
    if (o.settings.kind == ArgKind::version) return "show program's version number and exit";
    return {};
}

}  // namespace

// Keeps the text after the last slash, so "/usr/lib/check" gives "check". Text with no slash is
// kept whole.
std::string program_name(std::string_view argv0) {
    const auto slash = argv0.rfind('/');
    return std::string(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
}

std::string ArgumentParser::format_usage(std::string_view prog) const {
    std::string out = "usage: ";
    // A set usage text replaces the generated one and is not wrapped.
    if (!usage_.empty()) {
        out += usage_;
        out += '\n';
        return out;
    }
    std::vector<std::string> words{std::string(prog)};
    for (const auto& o : options_) {
        // The first short flag is preferred; the first long flag is used only when the option has
        // no short flag.
        std::string word = o.short_flags.empty() ? "--" : "-";
        word += o.short_flags.empty() ? o.long_flags.front() : o.short_flags.front();
        if (detail::takes_value(o.settings.kind)) word.append(" ").append(metavar(o));
        // Optional options are bracketed, for example "[-t TIMEOUT]".
        words.push_back(o.settings.required ? word : "[" + word + "]");
    }
    // The 7 is the width of "usage: ". Continuation lines line up after the program name and a
    // space, capped at 40 columns: a 10-character name gives 18.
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
        const std::string value = detail::takes_value(o.settings.kind) ? metavar(o) : "";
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
        // "  -t TIMEOUT" (12 columns) is padded to 24. "  -t TIMEOUT, --timeout TIMEOUT" (32
        // columns) sends the help to the next line.
        if (line.size() + 2 <= help_column) {
            line += std::string(help_column - line.size(), ' ');
        } else {
            line += '\n';
            line.append(help_column, ' ');
        }
        append_wrapped(line, help_column, help_column, split_words(help));
        out += line + "\n";
    }
    return out;
}

// The usage text comes first, then "prog: error: message" on its own line.
std::string ArgumentParser::format_error(std::string_view prog, std::string_view message) const {
    return format_usage(prog).append(prog).append(": error: ").append(message).append("\n");
}

}  // namespace kespplugin
