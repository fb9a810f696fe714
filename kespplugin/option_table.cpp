// The option table: adding options, with the checks that catch a check's
// programming errors at once, and the summary of it that parsed records
// share (detail::ArgTable).
#include <stdexcept>
#include <string_view>

#include "kespplugin/detail/arg_table.hpp"
#include "kespplugin/options.hpp"

namespace kespplugin {

namespace {

// "--warning", or "-x" for an option without long flags.
std::string option_label(const ArgumentParser::Option& o) {
    if (!o.long_flags.empty()) return "--" + o.long_flags.front();
    return "-" + o.short_flags.front();
}

// "-w/--warning": every flag of the option, as error messages name it.
std::string option_names(const ArgumentParser::Option& o) {
    std::string names;
    for (const auto& s : o.short_flags) names += (names.empty() ? "-" : "/-") + s;
    for (const auto& l : o.long_flags) names += (names.empty() ? "--" : "/--") + l;
    return names;
}

}  // namespace

ArgumentParser::ArgumentParser(std::string usage, std::string description)
    : usage_(std::move(usage)), description_(std::move(description)) {
    add_argument({"-h", "--help"}, {.help = "show this help message and exit", .kind = ArgKind::flag});
}

void ArgumentParser::add_argument(const std::vector<std::string>& flags, ArgSpec settings) {
    Option option;
    for (const auto& flag : flags) {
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
    if (flags.empty()) throw std::logic_error("an option needs at least one flag");
    for (const auto& existing : options_) {
        for (const auto& s : option.short_flags)
            for (const auto& e : existing.short_flags)
                if (s == e) throw std::logic_error("conflicting option string: -" + s);
        for (const auto& l : option.long_flags)
            for (const auto& e : existing.long_flags)
                if (l == e) throw std::logic_error("conflicting option string: --" + l);
    }
    if (settings.kind != ArgKind::version) {
        option.dest = option.long_flags.empty() ? option.short_flags.front() : option.long_flags.front();
        for (char& c : option.dest)
            if (c == '-') c = '_';
    }
    if (settings.default_value) {
        const bool is_text = std::holds_alternative<std::string>(settings.default_value->value);
        const bool fits = settings.kind == ArgKind::integer ? !is_text
                          : settings.kind == ArgKind::value ? is_text
                                                            : false;
        if (!fits) throw std::logic_error("default of the wrong kind for " + option_label(option));
    }
    if (const auto& bounds = settings.bounds) {
        if (settings.kind != ArgKind::integer || bounds->min > bounds->max)
            throw std::logic_error("bounds that cannot hold for " + option_label(option));
        if (settings.default_value) {
            const auto value = std::get<std::int64_t>(settings.default_value->value);
            if (value < bounds->min || value > bounds->max)
                throw std::logic_error("default outside the bounds of " + option_label(option));
        }
    }
    if (!settings.metavar.empty() && !detail::takes_value(settings.kind))
        throw std::logic_error("a metavar for " + option_label(option) + ", which takes no value");
    if (settings.secret && !detail::takes_value(settings.kind))
        throw std::logic_error("a secret value for " + option_label(option) + ", which takes no value");
    if (settings.required && (settings.kind == ArgKind::version || settings.default_value))
        throw std::logic_error("a required option that can never be missing: " + option_label(option));
    option.settings = std::move(settings);

    // Parsed Args share the table as it was when they were made; the table
    // is copied only when one shares it, so that adding the options of a
    // check one by one stays linear.
    std::shared_ptr<detail::ArgTable> table;
    if (table_ && table_.use_count() == 1)
        table = std::const_pointer_cast<detail::ArgTable>(table_);
    else
        table = std::make_shared<detail::ArgTable>(table_ ? *table_ : detail::ArgTable{});
    detail::ArgTable::Entry entry{
        .dest = option.dest, .kind = option.settings.kind, .names = option_names(option), .flags = {}};
    for (const auto& s : option.short_flags) entry.flags.push_back("-" + s);
    for (const auto& l : option.long_flags) entry.flags.push_back("--" + l);
    table->entries.push_back(std::move(entry));
    table_ = std::move(table);
    options_.push_back(std::move(option));
}

}  // namespace kespplugin
