/*
 * Stores parsed option values by destination and checks each read and write against the option
 * table shared with the parser. Every lookup and every set() or append() passes through require().
 * require() finds the destination in the table and compares the held kind. For an unknown name or
 * a wrong kind it builds a std::logic_error message, using meant() to name the destination that a
 * flag or dashed name stands for. Without a table every name passes. Each value is a variant whose
 * alternative stands for the option's kind.
 */
#include "kespplugin/args.hpp"

#include <stdexcept>

#include "kespplugin/detail/arg_table.hpp"
#include "kespplugin/options.hpp"

namespace kespplugin {

namespace detail {

// Entries with an empty destination hold no value and are skipped, so an empty name never matches.
const ArgTable::Entry* ArgTable::find(std::string_view dest) const {
    for (const auto& e : entries)
        if (!e.dest.empty() && e.dest == dest) return &e;
    return nullptr;
}

const ArgTable::Entry* ArgTable::meant(std::string_view name) const {
    std::string_view bare = name;
    // Up to two leading dashes come off the name, and each flag loses its first two characters
    // (one when it is only two long): "--size-warning" and "-w" compare as "size-warning" and "w".
    for (int i = 0; i < 2 && bare.starts_with('-'); ++i) bare.remove_prefix(1);
    for (const auto& e : entries)
        for (const auto& flag : e.flags)
            if (std::string_view(flag).substr(flag.size() > 2 ? 2 : 1) == bare) return &e;
    // When no flag matches, dashes become underscores and the name is tried as a destination, so
    // "size-warning" finds "size_warning".
    std::string underscored(bare);
    for (char& c : underscored)
        if (c == '-') c = '_';
    return find(underscored);
}

}  // namespace detail

namespace {

// What an option of `kind` holds, and the name of the lookup that reads it.
struct Holding {
    std::string_view what;
    std::string_view lookup;
};

// value and version fall out of the switch to the text description, both being read with text().
Holding holding(ArgKind kind) {
    switch (kind) {
        case ArgKind::flag:
            return {"a flag", "flag"};
        case ArgKind::integer:
            return {"an integer", "integer"};
        case ArgKind::repeatable:
            return {"a list of values", "list"};
        case ArgKind::range:
            return {"a range", "text"};
        case ArgKind::value:
        case ArgKind::version:
            break;
    }
    return {"a text value", "text"};
}

ArgKind kind_of(const Args::Value& value) {
    // The indices follow the order of Args::Value's alternatives: bool, int64, string, then the
    // list.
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

// A copy of what `value` holds when it holds a T.
template <class T>
std::optional<T> copy_of(const Args::Value* value) {
    // A null pointer and a value holding another alternative both give nullopt.
    if (const T* v = value ? std::get_if<T>(value) : nullptr) return *v;
    return std::nullopt;
}

}  // namespace

Args::Args(const ArgumentParser& parser) : table_(parser.table_) {}

void Args::require(std::string_view call, std::string_view dest, ArgKind kind) const {
    // A default-constructed Args has no table and accepts any name and kind.
    if (!table_) return;
    const detail::ArgTable::Entry* entry = table_->find(dest);
    // Every lookup passes here: the message is made only for a refusal.
    if (entry && detail::held_kind(entry->kind) == kind) return;
    std::string message = "Args::";
    message.append(call).append("(\"").append(dest).append("\"): ");
    if (!entry) {
        message.append("no option has the destination '").append(dest).append("'");
        if (const auto* meant = table_->meant(dest)) {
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
    if (detail::held_kind(entry->kind) != kind) {
        const Holding held = holding(entry->kind);
        message.append(entry->names)
            .append(" holds ")
            .append(held.what)
            .append(", which ")
            .append(held.lookup)
            .append("() looks up");
        throw std::logic_error(message);
    }
}

const Args::Value* Args::lookup(std::string_view dest, ArgKind kind) const {
    // The call named in a refusal is the public lookup for the kind, so text() on a flag reports
    // "text".
    require(holding(kind).lookup, dest, kind);
    const auto it = values_.find(dest);
    return it == values_.end() ? nullptr : &it->second;
}

bool Args::has(std::string_view dest) const { return values_.find(dest) != values_.end(); }

bool Args::flag(std::string_view dest) const {
    return copy_of<bool>(lookup(dest, ArgKind::flag)).value_or(false);
}

std::optional<std::string> Args::text(std::string_view dest) const {
    return copy_of<std::string>(lookup(dest, ArgKind::value));
}

std::optional<std::int64_t> Args::integer(std::string_view dest) const {
    return copy_of<std::int64_t>(lookup(dest, ArgKind::integer));
}

std::optional<std::vector<std::string>> Args::list(std::string_view dest) const {
    return copy_of<std::vector<std::string>>(lookup(dest, ArgKind::repeatable));
}

void Args::set(std::string dest, Value value) {
    // The kind comes from the alternative the value holds, a string counting as a value option.
    require("set", dest, kind_of(value));
    values_.insert_or_assign(std::move(dest), std::move(value));
}

void Args::append(std::string_view dest, std::string value) {
    require("append", dest, ArgKind::repeatable);
    auto it = values_.find(dest);
    if (it == values_.end()) {
        values_.emplace(std::string(dest), std::vector<std::string>{std::move(value)});
        return;
    }
    if (auto* list = std::get_if<std::vector<std::string>>(&it->second)) {
        list->push_back(std::move(value));
        return;
    }
    it->second = std::vector<std::string>{std::move(value)};
}

}  // namespace kespplugin
