// The parsed command line: the record of option values that the option
// parser (options.hpp) produces, looked up by destination.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kespplugin {

enum class ArgKind {
    value,       // one text value; the last one given wins
    flag,        // no value; true when given
    repeatable,  // one text value per occurrence, collected in order
    version,     // prints the version and exits
    integer,     // one value converted to a signed 64-bit integer
    // One range expression (range.hpp), looked up with text() as a value
    // option is; GenericPlugin::parse_args ends the run with UNKNOWN for a
    // text that is not valid_range (empty text is no range: not given).
    range,
};

class ArgumentParser;
namespace detail {
struct ArgTable;
}

// The parsed command line: one entry per destination that has a value.
// A flag always has one (false unless given); anything else is absent when
// it was neither given nor defaulted.
//
// An Args from the parser knows the option table it was parsed with:
// flag(), text(), integer() and list() throw std::logic_error for a name
// that is no destination of the table (naming the destination to use when
// the name is an option's flag, such as "size-warning" or "-w") or that is
// the destination of an option of another kind (text() reads value and
// range options); set() and append() refuse
// the same, and values that do not fit the option's kind. An option that
// was neither given nor defaulted still gives nothing. has() answers for
// any name. A default-constructed Args has no table: every name is
// accepted and gives what set() put under it, or nothing.
class Args {
public:
    using Value = std::variant<bool, std::int64_t, std::string, std::vector<std::string>>;

    Args() = default;
    // An empty record with the table of `parser`'s options as they are now.
    explicit Args(const ArgumentParser& parser);

    bool has(std::string_view dest) const;
    bool flag(std::string_view dest) const;  // false when absent
    std::optional<std::string> text(std::string_view dest) const;
    std::optional<std::int64_t> integer(std::string_view dest) const;
    std::optional<std::vector<std::string>> list(std::string_view dest) const;

    void set(std::string dest, Value value);
    // Adds `value` to the list under `dest`, in place; a missing entry, or
    // one that holds no list, becomes a list of this one value.
    void append(std::string_view dest, std::string value);
    const std::map<std::string, Value, std::less<>>& values() const { return values_; }

private:
    // Throws unless `dest` is a destination of kind `kind` in the table
    // (when there is one); `call` names the lookup in the message.
    void require(std::string_view call, std::string_view dest, ArgKind kind) const;
    // The value under `dest` after require() for the lookup of `kind`;
    // null when there is none.
    const Value* lookup(std::string_view dest, ArgKind kind) const;

    std::map<std::string, Value, std::less<>> values_;
    std::shared_ptr<const detail::ArgTable> table_;
};

}  // namespace kespplugin
