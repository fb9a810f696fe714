// Fuzz target: performance data items and the report.
//
// The input is lines: the state number, the summary text (absent when the
// line is missing), then one line per long-output line, except that a line
// starting with '|' is a performance data item, its fields separated by
// tabs: label, value, unit, warn, crit, min, max (missing fields absent).
// Numbers are integers when they read as int64 or uint64, else doubles
// when strtod reads the whole field; a value that is neither is taken as 0.
//
// Checked: every number's text is plain decimal and reads back to the same
// number (a NaN or infinity, written "U" as a value and left out as a
// limit, excepted); each item is
// built field by field as documented, its label quoted where it must be,
// and a label or unit that would not parse or would forge the report is
// refused; sorting the long output is a stable
// permutation ordered by the state of each line's first word, and sorting
// again changes nothing; the report is the status line, then the sorted
// lines, each ended by exactly one line feed, with no "|" or line break of
// the summary or a line left, and the status line starts with a state
// name.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "invariant.hpp"
#include "kespplugin/number.hpp"
#include "kespplugin/perfdata.hpp"
#include "kespplugin/report.hpp"
#include "kespplugin/state.hpp"
#include "kespplugin/text.hpp"

namespace {

using kespplugin::Number;

std::optional<Number> read_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    std::int64_t integer = 0;
    const auto res = std::from_chars(text.data(), end, integer);
    if (res.ec == std::errc{} && res.ptr == end) return integer;
    std::uint64_t large = 0;
    const auto big = std::from_chars(text.data(), end, large);
    if (big.ec == std::errc{} && big.ptr == end) return large;
    char* stop = nullptr;
    const double d = std::strtod(text.c_str(), &stop);
    if (stop == end) return d;
    return std::nullopt;
}

// The number's text must read back to the same number of the same kind.
void check_number_text(const Number& n) {
    const std::string text = n.to_string();
    if (n.is_large_unsigned()) {
        std::uint64_t back = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
        FUZZ_CHECK(res.ec == std::errc{} && res.ptr == text.data() + text.size() && back == n.as_unsigned());
        FUZZ_CHECK(back > static_cast<std::uint64_t>(INT64_MAX));
        return;
    }
    if (n.is_integer()) {
        std::int64_t back = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
        FUZZ_CHECK(res.ec == std::errc{} && res.ptr == text.data() + text.size() && back == n.as_integer());
        return;
    }
    const double v = n.as_double();
    if (std::isnan(v)) {
        FUZZ_CHECK(text == "nan");
        return;
    }
    if (std::isinf(v)) {
        FUZZ_CHECK(text == (v < 0 ? "-inf" : "inf"));
        return;
    }
    // Plain decimal: an optional sign, digits, one point with a digit on
    // each side, no exponent; then the same double back.
    const std::string_view digits = std::string_view(text).substr(text.front() == '-' ? 1 : 0);
    const auto point = digits.find('.');
    FUZZ_CHECK(point != std::string_view::npos && point > 0 && point + 1 < digits.size());
    FUZZ_CHECK(digits.find_first_not_of("0123456789.") == std::string_view::npos);
    FUZZ_CHECK(digits.find('.', point + 1) == std::string_view::npos);
    const double back = std::strtod(text.c_str(), nullptr);
    FUZZ_CHECK(std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(v));
}

bool label_allowed(const std::string& label);

// Empty for text that would split the item; as given, unless it holds
// what a label may not: then on one line, with
// controls and line breaks as \xHH and "|" as U+00A6.
std::string range_field(const std::optional<std::string>& r) {
    if (!r || *r == "None") return {};
    // A blank, tab, ';', '=' or quote would split the item or shift its
    // fields: no range, an empty field.
    for (const char c : *r)
        if (c == ' ' || c == '\t' || c == ';' || c == '=' || c == '\'' || c == '"') return {};
    if (r->empty() || label_allowed(*r)) return *r;
    std::string shown;
    for (const char c : kespplugin::shown_text(*r))
        shown += c == '|' ? std::string("\u00a6") : std::string(1, c);
    return shown;
}

bool finite(const Number& n) { return n.is_integer() || std::isfinite(n.as_double()); }

std::string value_field(const Number& n) { return finite(n) ? n.to_string() : "U"; }

std::string limit_field(const std::optional<Number>& n) {
    if (!n || !finite(*n)) return {};
    return n->is_zero() ? "0" : n->to_string();
}

// Not empty; no control character (C0, DEL, C1), line break or "|".
bool label_allowed(const std::string& label) {
    using kespplugin::decode_utf8;
    if (label.empty()) return false;
    for (std::size_t pos = 0; pos < label.size(); pos += decode_utf8(label, pos).length) {
        const char32_t c = decode_utf8(label, pos).code_point;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '|' || kespplugin::is_line_break(c)) return false;
    }
    return true;
}

// ASCII letters, "%" and "/" only.
bool unit_allowed(const std::string& uom) {
    return uom.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ%/") ==
           std::string::npos;
}

// A summary or long-output line as the report writes it: each "|" as
// U+00A6, each line break as a blank (CR LF as two), every other control
// character (the tab too) as a refused text shows it. A performance data
// item (`bars` false) keeps its "|".
std::string shown_line(std::string_view text, bool bars = true) {
    using kespplugin::decode_utf8;
    std::string shown;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = decode_utf8(text, pos);
        const char32_t c = d.code_point;
        if (c == '|' && bars)
            shown += "\u00a6";
        else if (kespplugin::is_line_break(c))
            shown += ' ';
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            shown += kespplugin::shown_text(text.substr(pos, d.length));
        else
            shown.append(text.substr(pos, d.length));
        pos += d.length;
    }
    return shown;
}

// Quoted, quotes doubled, when it holds a blank, "=" or "'".
std::string label_field(const std::string& label) {
    if (label.find_first_of(" ='") == std::string::npos) return label;
    std::string quoted = "'";
    for (const char c : label) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// The item of one '|' line; nothing when its label or unit is refused
// (which must throw std::invalid_argument).
std::optional<std::string> perfdata_item(const std::string& line) {
    const auto f = fuzz::split(std::string_view(line).substr(1), '\t');
    const auto field = [&](std::size_t i) { return i < f.size() ? std::optional(f[i]) : std::nullopt; };
    const std::string label = f[0];
    const Number value = read_number(field(1).value_or("")).value_or(Number(0));
    const std::string uom = field(2).value_or("");
    const auto warn = field(3);
    const auto crit = field(4);
    const auto min = read_number(field(5).value_or(""));
    const auto max = read_number(field(6).value_or(""));

    check_number_text(value);
    if (min) check_number_text(*min);
    if (max) check_number_text(*max);

    if (!label_allowed(label) || !unit_allowed(uom)) {
        bool refused = false;
        try {
            kespplugin::format_perfdata(label, value, uom, warn, crit, min, max);
        } catch (const std::invalid_argument&) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        return std::nullopt;
    }
    std::string item = kespplugin::format_perfdata(label, value, uom, warn, crit, min, max);
    FUZZ_CHECK(item == label_field(label) + "=" + value_field(value) + uom + ";" + range_field(warn) + ";" +
                           range_field(crit) + ";" + limit_field(min) + ";" + limit_field(max));
    return item;
}

// The state the line's first word names, 99 for any other word.
int first_word_key(std::string_view line) {
    using kespplugin::decode_utf8;
    using kespplugin::is_white_space;
    std::size_t begin = 0;
    while (begin < line.size() && is_white_space(decode_utf8(line, begin).code_point))
        begin += decode_utf8(line, begin).length;
    std::size_t end = begin;
    while (end < line.size() && !is_white_space(decode_utf8(line, end).code_point))
        end += decode_utf8(line, end).length;
    const std::string_view word = line.substr(begin, end - begin);
    for (int code = 0; code <= 3; ++code)
        if (word == kespplugin::state_name(code)) return code;
    return 99;
}

void check_sorted(const std::vector<std::string>& added, const std::vector<std::string>& sorted) {
    FUZZ_CHECK(sorted.size() == added.size());
    // Stable and ordered: the added lines, listed by key from highest to
    // lowest and in added order within a key, are exactly the result.
    std::vector<std::size_t> order(added.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return first_word_key(added[a]) > first_word_key(added[b]);
    });
    for (std::size_t i = 0; i < order.size(); ++i) FUZZ_CHECK(sorted[i] == added[order[i]]);
    auto again = sorted;
    kespplugin::sort_longoutput(again);
    FUZZ_CHECK(again == sorted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto lines = fuzz::split(fuzz::as_text(data, size), '\n');
    int state = 0;
    std::from_chars(lines[0].data(), lines[0].data() + lines[0].size(), state);
    const std::optional<std::string> output = lines.size() > 1 ? std::optional(lines[1]) : std::nullopt;

    std::vector<std::string> perfdata;
    std::vector<std::string> longoutput;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].starts_with('|')) {
            if (auto item = perfdata_item(lines[i])) perfdata.push_back(std::move(*item));
        } else {
            longoutput.push_back(lines[i]);
        }
    }

    auto sorted = longoutput;
    kespplugin::sort_longoutput(sorted);
    check_sorted(longoutput, sorted);

    const std::string report = kespplugin::render_report(state, output, sorted, perfdata);
    std::string status_line =
        std::string(kespplugin::state_name(state)) + " - " + shown_line(output.value_or(""));
    for (std::size_t i = 0; i < perfdata.size(); ++i)
        status_line += (i ? " " : " | ") + shown_line(perfdata[i], false);
    FUZZ_CHECK((state >= 0 && state <= 3) || report.starts_with("UNKNOWN - "));
    bool named = false;
    for (const char* name : {"OK - ", "WARNING - ", "CRITICAL - ", "UNKNOWN - "})
        named |= report.starts_with(name);
    FUZZ_CHECK(named);

    // No piece holds a line feed, so the report is exactly 1 + N lines.
    std::string expected = status_line + "\n";
    for (const auto& line : sorted) expected += shown_line(line) + "\n";
    FUZZ_CHECK(report == expected);
    FUZZ_CHECK(static_cast<std::size_t>(std::count(report.begin(), report.end(), '\n')) == 1 + sorted.size());
    // The one "|" outside performance data items is the one before them.
    const auto bars = static_cast<std::size_t>(std::count(report.begin(), report.end(), '|'));
    std::size_t item_bars = 0;
    for (const auto& item : perfdata)
        item_bars += static_cast<std::size_t>(std::count(item.begin(), item.end(), '|'));
    FUZZ_CHECK(bars == item_bars + (perfdata.empty() ? 0 : 1));
    return 0;
}
