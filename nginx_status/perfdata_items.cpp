/*
 * Walks performance data item by item. next_perfdata_item reads one item's label and value and
 * advances the caller's position, and perfdata_value_of skips the blanks between items and reads
 * each one until a label matches. Values are views into the given text, so they stay valid only as
 * long as that text does.
 */
#include "nginx_status/perfdata_items.hpp"

std::optional<PerfdataItem> next_perfdata_item(std::string_view text, std::size_t& pos) {
    PerfdataItem item;
    // pos must lie inside text, because this first character is read without a bounds check;
    // perfdata_value_of only calls with pos below text.size().
    if (text[pos] == '\'') {
        ++pos;
        for (;;) {
            // An unclosed quote gives nothing, with pos at the end of text, so the caller's loop
            // ends.
            if (pos >= text.size()) return std::nullopt;
            if (text[pos] == '\'') {
                // A doubled quote inside the label stands for one quote: 'it''s'=3 gives the label
                // it's.
                if (pos + 1 < text.size() && text[pos + 1] == '\'') {
                    item.label += '\'';
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            item.label += text[pos++];
        }
    } else {
        while (pos < text.size() && text[pos] != '=' && !is_perfdata_blank(text[pos]))
            item.label += text[pos++];
    }
    const bool has_value = pos < text.size() && text[pos] == '=';
    const std::size_t value_start = has_value ? pos + 1 : pos;
    pos = value_start;
    while (pos < text.size() && text[pos] != ';' && !is_perfdata_blank(text[pos])) ++pos;
    item.value = text.substr(value_start, pos - value_start);
    // The thresholds, minimum and maximum are not needed.
    while (pos < text.size() && !is_perfdata_blank(text[pos])) ++pos;
    // Even without '=', pos has already moved past the item, so the caller's scan still advances.
    if (!has_value) return std::nullopt;
    return item;
}

std::optional<std::string_view> perfdata_value_of(std::string_view text, std::string_view label) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (is_perfdata_blank(text[pos])) {
            ++pos;
            continue;
        }
        const auto item = next_perfdata_item(text, pos);
        // The first matching item wins; a later item with the same label is never read.
        if (item && item->label == label) return item->value;
    }
    return std::nullopt;
}
