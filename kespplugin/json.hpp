// Json: a JSON status page read into lookups by member name, in the
// optional library kespplugin::json (CMake: find_package(kespplugin
// COMPONENTS json) and target_link_libraries(... kespplugin::json);
// pkg-config: kespplugin-json). It parses with Debian's cJSON, whose
// header stays out of this one; checks without JSON link none of it.
//
//   const auto page = kespplugin::Json::parse(plugin.http_call().second);
//   plugin.add_metric({.label = "idle", .value = page["pool"]["idle"].number()});
//   for (const auto& [name, state] : page["checks"].members()) ...
//
// Every lookup that cannot give what it is asked for throws
// std::runtime_error with a message naming the member by its path from
// the top of the page ("No 'checks.db' in the page", "'pool.idle' is no
// number: \"3\"", "The page is no JSON: error near byte 12"); a check lets
// it leave main and the framework ends the run with one UNKNOWN line
// carrying it. Values from the page are shown in JSON notation, control
// characters escaped, so a message never spans two lines.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kespplugin/number.hpp"

struct cJSON;

namespace kespplugin {

// One value of a parsed page. Copies are cheap and share the page, which
// lives as long as any of its values.
class Json {
public:
    enum class Type { null, boolean, number, text, array, object };

    // The whole of `text` must be one JSON value (white space around it
    // allowed): anything after it, a NUL byte or a nesting deeper than
    // 1000 levels makes it no JSON.
    static Json parse(std::string_view text);

    Type type() const;
    // Where the value is: "" for the page itself, "pool.idle", "list[2]".
    const std::string& path() const { return path_; }

    // The member of an object (names compared exactly; of a name given
    // twice, the first). Throws when this is no object or has no such
    // member.
    Json operator[](std::string_view name) const;
    // The item of an array; throws when this is no array or too short.
    Json operator[](std::size_t index) const;
    // The member, or nothing (also when this is no object).
    std::optional<Json> find(std::string_view name) const;

    // A number: whole numbers that a double holds exactly (to 2^53) as
    // integers, others as double. Throws for any other type and for a
    // number beyond the range of a double.
    Number number() const;
    // A string's text (up to a \u0000 in it); throws for any other type.
    std::string text() const;
    // true or false; throws for any other type.
    bool boolean() const;
    // The members of an object in page order, the items of an array;
    // each throws for any other type.
    std::vector<std::pair<std::string, Json>> members() const;
    std::vector<Json> items() const;

    // Shorthands for the lookups of a member: page.number("idle") is
    // page["idle"].number().
    Number number(std::string_view name) const { return (*this)[name].number(); }
    std::string text(std::string_view name) const { return (*this)[name].text(); }

private:
    Json(std::shared_ptr<const cJSON> page, const cJSON* node, std::string path);
    // "'PATH'", or "The page" for the page itself.
    std::string named() const;
    [[noreturn]] void wrong_type(std::string_view wanted) const;

    std::shared_ptr<const cJSON> page_;
    const cJSON* node_;
    std::string path_;
};

}  // namespace kespplugin
