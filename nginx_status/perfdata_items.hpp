// Reading the performance data a monitoring system hands back: the items
// "label=value;warn;crit;min;max" separated by blanks, a label possibly in
// single quotes with '' for a quote inside.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One performance data item: its label (unquoted) and its value field,
// the text between '=' and the first ';' or blank.
struct PerfdataItem {
    std::string label;
    std::string_view value;
};

// A blank between items.
inline bool is_perfdata_blank(char c) { return c == ' ' || c == '\t'; }

// Reads the item at `text[pos]` (not a blank) and moves `pos` past it.
// Nothing for an item without '=' after its label.
std::optional<PerfdataItem> next_perfdata_item(std::string_view text, std::size_t& pos);

// The value field of the first item labelled `label`; nothing when no
// item has that label.
std::optional<std::string_view> perfdata_value_of(std::string_view text, std::string_view label);
