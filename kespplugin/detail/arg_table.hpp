// The option table as the parsed record and the scanner read it: one entry
// per option, in the order the options were added (entries[i] describes
// ArgumentParser::options()[i]).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kespplugin/args.hpp"

namespace kespplugin::detail {

struct ArgTable {
    struct Entry {
        std::string dest;  // empty for version options
        ArgKind kind;
        std::string names;               // "-w/--warning", as error messages name the option
        std::vector<std::string> flags;  // with their dashes
    };
    std::vector<Entry> entries;

    // The entry whose destination is `dest`; null when none is.
    const Entry* find(std::string_view dest) const;
    // The option that `name` most likely means when it is no destination:
    // one of its flags, with or without the dashes ("--size-warning",
    // "size-warning", "w"), or its destination written with '-' for '_'.
    const Entry* meant(std::string_view name) const;
};

// FNV-1a of a long flag: enough to tell flags apart before comparing
// them (every run adds each option of its check).
inline std::uint64_t name_hash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return hash;
}

// Value, range, repeatable and integer options take a value; flags and
// version options take none.
inline bool takes_value(ArgKind kind) {
    return kind == ArgKind::value || kind == ArgKind::range || kind == ArgKind::repeatable ||
           kind == ArgKind::integer;
}

// Range options hold text as value options do: one lookup, text(), and
// one kind of stored value serve both.
inline ArgKind held_kind(ArgKind kind) { return kind == ArgKind::range ? ArgKind::value : kind; }

}  // namespace kespplugin::detail
