// Fuzz target: Json, the reader of JSON pages.
//
// The input is a response body. Besides not crashing, the reader must
//  - accept it or throw std::runtime_error, nothing else;
//  - let every value of an accepted page be read by the lookup of its
//    type, and refuse the lookups of the other types with a
//    std::runtime_error;
//  - write every message on one line, whatever the page holds.
#include <stdexcept>
#include <string>

#include "invariant.hpp"
#include "kespplugin/json.hpp"

namespace {

void one_line(const std::runtime_error& e) {
    FUZZ_CHECK(std::string(e.what()).find_first_of("\r\n") == std::string::npos);
}

// Reads `value` by its type and tries one lookup of another type; walks
// into objects and arrays.
void walk(const kespplugin::Json& value) {
    using Type = kespplugin::Json::Type;
    switch (value.type()) {
        case Type::object:
            for (const auto& [name, member] : value.members()) {
                FUZZ_CHECK(value.find(name).has_value());
                walk(member);
            }
            break;
        case Type::array:
            for (const auto& item : value.items()) walk(item);
            break;
        case Type::number:
            try {
                (void)value.number().to_string();
            } catch (const std::runtime_error& e) {
                one_line(e);  // beyond the range of a double
            }
            break;
        case Type::text:
            (void)value.text();
            break;
        case Type::boolean:
            (void)value.boolean();
            break;
        case Type::null:
            break;
    }
    try {
        if (value.type() == Type::text)
            (void)value.number();
        else
            (void)value.text();
        FUZZ_CHECK(false);
    } catch (const std::runtime_error& e) {
        one_line(e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    try {
        walk(kespplugin::Json::parse(fuzz::as_text(data, size)));
    } catch (const std::runtime_error& e) {
        one_line(e);
    }
    return 0;
}
