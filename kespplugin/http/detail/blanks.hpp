// The blanks around what libcurl hands over (header values, the text of
// its error buffer): space, tab, CR and LF, ASCII only.
#pragma once

#include <string_view>

namespace kespplugin::http::detail {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `text` without the blanks at either end.
inline std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace kespplugin::http::detail
