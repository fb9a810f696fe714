// Threshold range expressions: N, N:, ~:N, N:M and @N:M.
//
// A number is an optional "-", decimal digits, and optionally "." followed by
// digits. Any other text is no range expression and never alerts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kespplugin/number.hpp"

namespace kespplugin {

struct Range {
    enum class Form { upper, lower, at_most, outside, inside };
    Form form;
    double low = 0;   // unused for at_most
    double high = 0;  // unused for lower
};

// Parses one of the five forms; nullopt when `text` is none of them.
std::optional<Range> parse_range(std::string_view text);

// True when `text` is one of the five forms and its start is not above its
// end: N not above M for N:M and @N:M, N not below 0 for N (which means
// 0:N). A range that can mean what it says: "10:5" and "-5" parse, but
// alert on every value; "@10:5" on none.
bool valid_range(std::string_view text);

// True when `value` lies where the range raises an alert. Integer values
// are compared with the bounds exactly, without conversion to double.
bool range_alerts(const Range& range, const Number& value);

// Convenience: false for text that is no range expression.
bool range_text_alerts(std::string_view text, const Number& value);

// The refusal of a range that is no valid range: "Invalid range 'TEXT' in
// WHERE", `text` shown on one line (see shown_text in text.hpp), `where`
// (the option, "-w" or "--busy-critical", or a label) as it is.
std::string invalid_range_text(std::string_view text, std::string_view where);

}  // namespace kespplugin
