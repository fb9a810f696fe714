// Monitoring-plugin states and their names.
#pragma once

#include <map>
#include <string>

namespace kespplugin {

inline constexpr int STATE_OK = 0;
inline constexpr int STATE_WARNING = 1;
inline constexpr int STATE_CRITICAL = 2;
inline constexpr int STATE_UNKNOWN = 3;

// Exact, case-sensitive name lookup. Returns false for any other text.
bool state_from_name(std::string_view name, int& code);

// "OK", "WARNING", "CRITICAL", "UNKNOWN"; "UNKNOWN" for any other number.
std::string_view state_name(int code);

}  // namespace kespplugin
