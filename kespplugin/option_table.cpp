// The option table: adding options, with the checks that catch a check's
// programming errors at once, and the summary of it that parsed records
// share (detail::ArgTable).
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "kespplugin/detail/arg_table.hpp"
#include "kespplugin/options.hpp"
#include "kespplugin/range.hpp"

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

// Throws std::logic_error unless `value` can be the default of `option`
// with `settings`: text for value and range options (a range that is
// valid_range, or empty), a number within the bounds for integer options,
// and nothing for any other kind or a required option.
void check_default(const ArgumentParser::Option& option, const ArgSpec& settings, const DefaultValue& value) {
    const auto* text = std::get_if<std::string>(&value.value);
    const bool fits = settings.kind == ArgKind::integer                                    ? !text
                      : settings.kind == ArgKind::value || settings.kind == ArgKind::range ? text != nullptr
                                                                                           : false;
    if (!fits) throw std::logic_error("default of the wrong kind for " + option_label(option));
    if (settings.kind == ArgKind::range && !text->empty() && !valid_range(*text))
        throw std::logic_error("default of " + option_label(option) + " is no valid range: '" + *text + "'");
    if (const auto& bounds = settings.bounds; bounds && !text) {
        const auto number = std::get<std::int64_t>(value.value);
        if (number < bounds->min || number > bounds->max)
            throw std::logic_error("default outside the bounds of " + option_label(option));
    }
    if (settings.required)
        throw std::logic_error("a required option that can never be missing: " + option_label(option));
}

std::string default_text(const DefaultValue& value) {
    if (const auto* text = std::get_if<std::string>(&value.value)) return *text;
    return std::to_string(std::get<std::int64_t>(value.value));
}

}  // namespace

ArgumentParser::ArgumentParser(std::string usage, std::string description)
    : usage_(std::move(usage)), description_(std::move(description)) {
    // Room for the options of a check on HttpPlugin, so that adding them
    // does not move the earlier ones again and again.
    options_.reserve(48);
    long_hashes_.reserve(48);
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
    // A flag that an earlier option defined. Every option of a check
    // passes here on every run, so this is one look-up per short flag and
    // a scan of hashes per long one.
    std::array<bool, 256> shorts = short_in_use_;
    for (const auto& s : option.short_flags) {
        if (short_in_use_[static_cast<unsigned char>(s[0])])
            throw std::logic_error("conflicting option string: -" + s);
        shorts[static_cast<unsigned char>(s[0])] = true;
    }
    std::vector<std::uint64_t> hashes;
    for (const auto& l : option.long_flags) {
        const std::uint64_t hash = detail::name_hash(l);
        if (std::find(long_hashes_.begin(), long_hashes_.end(), hash) != long_hashes_.end()) {
            const auto same = [&](const Option& o) {
                return std::find(o.long_flags.begin(), o.long_flags.end(), l) != o.long_flags.end();
            };
            if (std::any_of(options_.begin(), options_.end(), same))
                throw std::logic_error("conflicting option string: --" + l);
        }
        hashes.push_back(hash);
    }
    if (settings.kind != ArgKind::version) {
        option.dest = option.long_flags.empty() ? option.short_flags.front() : option.long_flags.front();
        for (char& c : option.dest)
            if (c == '-') c = '_';
    }
    if (const auto& bounds = settings.bounds;
        bounds && (settings.kind != ArgKind::integer || bounds->min > bounds->max))
        throw std::logic_error("bounds that cannot hold for " + option_label(option));
    if (settings.default_value) check_default(option, settings, *settings.default_value);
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
    else {
        table = std::make_shared<detail::ArgTable>(table_ ? *table_ : detail::ArgTable{});
        table->entries.reserve(options_.capacity());
    }
    detail::ArgTable::Entry entry{
        .dest = option.dest, .kind = option.settings.kind, .names = option_names(option), .flags = {}};
    for (const auto& s : option.short_flags) entry.flags.push_back("-" + s);
    for (const auto& l : option.long_flags) entry.flags.push_back("--" + l);
    table->entries.push_back(std::move(entry));
    table_ = std::move(table);
    options_.push_back(std::move(option));
    short_in_use_ = shorts;
    long_hashes_.insert(long_hashes_.end(), hashes.begin(), hashes.end());
}

void ArgumentParser::set_default(std::string_view dest, DefaultValue value) {
    Option* option = nullptr;
    for (auto& o : options_)
        if (!o.dest.empty() && o.dest == dest) option = &o;
    if (!option)
        throw std::logic_error("set_default: no option has the destination '" + std::string(dest) + "'");
    check_default(*option, option->settings, value);

    std::string& help = option->settings.help;
    const std::string shown = default_text(value);
    constexpr std::string_view marker = "(Default: ";
    const auto at = help.find(marker);
    const std::string old =
        option->settings.default_value ? default_text(*option->settings.default_value) : "";
    // An empty default is replaced only where it stands alone, "(Default: )".
    if (at != std::string::npos && help.compare(at + marker.size(), old.size(), old) == 0 &&
        (!old.empty() || help.compare(at + marker.size(), 1, ")") == 0))
        help.replace(at + marker.size(), old.size(), shown);
    else
        help.append(help.empty() ? "" : " ").append(marker).append(shown).append(")");
    option->settings.default_value = std::move(value);
}

}  // namespace kespplugin
