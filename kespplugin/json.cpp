/*
 * Wraps a parsed cJSON tree in Json values that share ownership of its root through a shared_ptr,
 * so any value reached by find, operator[], members or items keeps the whole tree alive. Each
 * value also carries its path from the root, built from member names and "[i]" suffixes, and every
 * error message names the value by that path. parse is the only way to get a root. Every typed
 * accessor checks the cJSON type first and throws through wrong_type on a mismatch.
 */
#include "kespplugin/json.hpp"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "kespplugin/text.hpp"

namespace kespplugin {

namespace {

// A value in JSON notation for a message: strings quoted with their
// control characters escaped by cJSON, objects and arrays by their type.
std::string shown_value(const cJSON* node) {
    if (cJSON_IsObject(node)) return "an object";
    if (cJSON_IsArray(node)) return "an array";
    char* printed = cJSON_PrintUnformatted(node);
    // If printing fails, the message still gets a generic description instead of a crash.
    if (!printed) return "a value";
    // The printed text is copied into shown before cJSON_free releases cJSON's buffer.
    std::string shown = shown_text(printed);
    cJSON_free(printed);
    return shown;
}

std::string member_path(const std::string& parent, std::string_view name) {
    return parent.empty() ? std::string(name) : parent + "." + std::string(name);
}

}  // namespace

Json::Json(std::shared_ptr<const cJSON> page, const cJSON* node, std::string path)
    : page_(std::move(page)), node_(node), path_(std::move(path)) {}

Json Json::parse(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error("The page is no JSON: it holds a NUL byte");
    // cJSON checks that nothing follows the value by finding the string's
    // terminating NUL within the length it is given.
    const std::string copy(text);
    const char* end = nullptr;
    // The length counts the terminating NUL so that the require-termination flag (1) can find it.
    // end is left where parsing stopped.
    cJSON* root = cJSON_ParseWithLengthOpts(copy.c_str(), copy.size() + 1, &end, 1);
    if (!root) {
        // Input that is only white space gets the "empty" message instead of a byte position.
        if (copy.find_first_not_of(" \t\r\n") == std::string::npos)
            throw std::runtime_error("The page is no JSON: it is empty");
        // Without an end pointer the position falls back to 0. Positions are reported 1-based, so
        // 0 shows as byte 1.
        const auto at = end ? static_cast<std::size_t>(end - copy.c_str()) : 0;
        throw std::runtime_error("The page is no JSON: error near byte " + std::to_string(at + 1));
    }
    // The deleter casts away const because cJSON_Delete takes a mutable pointer. The root's path
    // is "".
    return Json(
        std::shared_ptr<const cJSON>(root, [](const cJSON* p) { cJSON_Delete(const_cast<cJSON*>(p)); }), root,
        "");
}

Json::Type Json::type() const {
    // Anything that is not bool, number, string, array or object, cJSON null included, is reported
    // as Type::null.
    if (cJSON_IsBool(node_)) return Type::boolean;
    if (cJSON_IsNumber(node_)) return Type::number;
    if (cJSON_IsString(node_)) return Type::text;
    if (cJSON_IsArray(node_)) return Type::array;
    if (cJSON_IsObject(node_)) return Type::object;
    return Type::null;
}

std::optional<Json> Json::find(std::string_view name) const {
    if (!cJSON_IsObject(node_)) return std::nullopt;
    // The scan is linear and the first match wins. Children without a name are skipped.
    for (const cJSON* child = node_->child; child; child = child->next)
        if (child->string && name == child->string) return Json(page_, child, member_path(path_, name));
    return std::nullopt;
}

Json Json::operator[](std::string_view name) const {
    if (auto member = find(name)) return *member;
    throw std::runtime_error("No '" + shown_text(member_path(path_, name)) + "' in the page");
}

Json Json::operator[](std::size_t index) const {
    // The path is built before the type check, so the error names the index even when this is no
    // array.
    std::string path = path_ + "[" + std::to_string(index) + "]";
    if (cJSON_IsArray(node_)) {
        std::size_t i = 0;
        for (const cJSON* child = node_->child; child; child = child->next, ++i)
            if (i == index) return Json(page_, child, std::move(path));
    }
    throw std::runtime_error("No '" + shown_text(path) + "' in the page");
}

// Only the root has an empty path, so it reads "The page".
std::string Json::named() const { return path_.empty() ? "The page" : "'" + shown_text(path_) + "'"; }

void Json::wrong_type(std::string_view wanted) const {
    throw std::runtime_error(named() + " is no " + std::string(wanted) + ": " + shown_value(node_));
}

Number Json::number() const {
    if (!cJSON_IsNumber(node_)) wrong_type("number");
    const double value = node_->valuedouble;
    // A non-finite value is refused rather than handed on.
    if (!std::isfinite(value)) throw std::runtime_error(named() + " is beyond the range of a double");
    // 2^53: the whole numbers up to it are exact in a double.
    constexpr double exact = 9007199254740992.0;
    // 3.0 becomes the integer 3 and 2.5 stays a double. 1e300 is whole but above 2^53, so it stays
    // a double; the bound also keeps the int64 cast from overflowing.
    if (value == std::trunc(value) && std::fabs(value) <= exact)
        return Number(static_cast<std::int64_t>(value));
    return Number(value);
}

std::string Json::text() const {
    if (!cJSON_IsString(node_)) wrong_type("text");
    // valuestring is a C string, so the text ends at the first NUL in it.
    return node_->valuestring;
}

bool Json::boolean() const {
    if (!cJSON_IsBool(node_)) wrong_type("true or false");
    return cJSON_IsTrue(node_);
}

std::vector<std::pair<std::string, Json>> Json::members() const {
    if (!cJSON_IsObject(node_)) wrong_type("object");
    std::vector<std::pair<std::string, Json>> members;
    for (const cJSON* child = node_->child; child; child = child->next) {
        // An unnamed child gets "" so that std::string is never built from a null pointer.
        std::string name = child->string ? child->string : "";
        members.emplace_back(name, Json(page_, child, member_path(path_, name)));
    }
    return members;
}

std::vector<Json> Json::items() const {
    if (!cJSON_IsArray(node_)) wrong_type("array");
    std::vector<Json> items;
    std::size_t i = 0;
    for (const cJSON* child = node_->child; child; child = child->next, ++i)
        items.push_back(Json(page_, child, path_ + "[" + std::to_string(i) + "]"));
    return items;
}

}  // namespace kespplugin
