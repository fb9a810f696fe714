/*
 * Maps the four states to their names by array position, so a state's number is its index in
 * names.
 */
#include "kespplugin/state.hpp"

namespace kespplugin {

namespace {
constexpr std::string_view names[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
}

bool state_from_name(std::string_view name, int& code) {
    for (int i = 0; i < 4; ++i) {
        if (names[i] == name) {
            code = i;
            return true;
        }
    }
    return false;
}

// Any code outside 0 to 3, negative ones included, is named UNKNOWN.
std::string_view state_name(int code) { return code >= 0 && code < 4 ? names[code] : names[STATE_UNKNOWN]; }

}  // namespace kespplugin
