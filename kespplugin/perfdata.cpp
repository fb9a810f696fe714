#include "kespplugin/perfdata.hpp"

#include <cmath>
#include <stdexcept>

#include "kespplugin/detail/plain_ascii.hpp"
#include "kespplugin/given.hpp"
#include "kespplugin/text.hpp"

namespace kespplugin {

namespace {

bool is_finite(const Number& n) { return n.is_integer() || std::isfinite(n.as_double()); }

// A control character (C0, DEL, C1) or a line break would end the item or
// the line; a "|" would start performance data of its own.
bool breaks_label(std::string_view label) {
    for (std::size_t pos = detail::plain_ascii_prefix(label); pos < label.size();) {
        const auto byte = static_cast<unsigned char>(label[pos]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F || byte == '|') return true;
            ++pos;
            continue;
        }
        const auto d = decode_utf8(label, pos);
        if ((d.code_point >= 0x80 && d.code_point <= 0x9F) || is_line_break(d.code_point)) return true;
        pos += d.length;
    }
    return false;
}

// Labels with a blank, "=" or a quote would end early or read as another
// field; quoted, with quotes doubled, parsers take them whole.
std::string label_field(std::string_view label) {
    if (label.empty()) throw std::invalid_argument("empty performance data label");
    if (breaks_label(label))
        throw std::invalid_argument("performance data label '" + shown_text(label) +
                                    "': no control characters, line breaks or vertical bars");
    if (label.find_first_of(" ='") == std::string_view::npos) return std::string(label);
    std::string quoted = "'";
    for (const char c : label) {
        if (c == '\'') quoted.push_back('\'');
        quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

// Units are what parsers of performance data know: letters, "%" and "/"
// (s, ms, B, KB, %, c, req/s). Anything else could run into the value's
// digits, the next field or the next item.
std::string_view unit_field(std::string_view label, std::string_view uom) {
    for (const char c : uom) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '%' && c != '/')
            throw std::invalid_argument("performance data unit '" + shown_text(uom) + "' of " +
                                        shown_text(label) + ": only ASCII letters, '%' and '/'");
    }
    return uom;
}

// A range is written as given (a check may pass any text), but one that
// would end the line or start performance data of its own is shown as a
// refused text is: controls and line breaks as \xHH, "|" as U+00A6. A
// text with a blank, tab, ";", "=" or quote would split the item or shift
// its fields and is no range: its field stays empty.
std::string range_field(const std::optional<std::string>& range) {
    if (!is_given(range) || *range == "None") return {};
    if (range->find_first_of(" \t;='\"") != std::string::npos) return {};
    if (!breaks_label(*range)) return *range;
    std::string shown;
    for (const char c : shown_text(*range)) {
        if (c == '|')
            shown.append("\xC2\xA6");
        else
            shown.push_back(c);
    }
    return shown;
}

std::string limit_field(const std::optional<Number>& limit) {
    // "U" is no limit: a NaN or infinite one is left out, as is a missing one.
    if (!limit || !is_finite(*limit)) return {};
    if (limit->is_zero()) return "0";
    return limit->to_string();
}

}  // namespace

// Parsers of performance data read a value from the characters [-0-9.];
// "U" is the one other value they know, for a value that could not be
// determined. A NaN or an infinity is written that way.
std::string perfdata_value(const Number& value) { return is_finite(value) ? value.to_string() : "U"; }

std::string format_perfdata(std::string_view label, const Number& value, std::string_view uom,
                            const std::optional<std::string>& warn, const std::optional<std::string>& crit,
                            const std::optional<Number>& min, const std::optional<Number>& max) {
    std::string item = label_field(label);
    item.append("=").append(perfdata_value(value)).append(unit_field(label, uom));
    item.append(";").append(range_field(warn));
    item.append(";").append(range_field(crit));
    item.append(";").append(limit_field(min));
    item.append(";").append(limit_field(max));
    return item;
}

}  // namespace kespplugin
