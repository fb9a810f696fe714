/*
 * Splits a plain-text body into trimmed key/value pairs and reads values back by key, as text or
 * as numbers. parse keeps every entry, duplicates included, in a vector in page order; find
 * returns the first match, text throws when the key is absent, and number runs parse_number on
 * text's result. parse_number tries a signed 64-bit integer, then an unsigned one, then a decimal
 * fraction that is_decimal_fraction screens before from_chars reads it as a double.
 */
#include "kespplugin/key_value_page.hpp"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "kespplugin/text.hpp"

namespace kespplugin {

namespace {

std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // A line part that is all blanks gives an empty view.
    if (first == std::string_view::npos) return {};
    // For " ab " the first non-blank is at 1 and the last at 2, so the length is 2 - 1 + 1 = 2,
    // giving "ab".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits, an optional fraction and an optional exponent, at least one
// digit before or after the point: what number() reads as a double.
bool is_decimal_fraction(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && is_digit(text[i]); ++i) ++digits;
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent marker needs at least one digit after it: "1e" and "1e+" fail.
        if (i == text.size() || !is_digit(text[i])) return false;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    // Anything left over fails, which keeps out text that from_chars would take as a double, such
    // as "inf" and "nan".
    return i == text.size();
}

std::optional<Number> parse_number(std::string_view text) {
    const bool negative = text.starts_with('-');
    // from_chars reads a '-' itself but refuses a '+'.
    const std::string_view unsigned_part = negative || text.starts_with('+') ? text.substr(1) : text;
    if (unsigned_part.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    // "-9223372036854775808" fits int64. "18446744073709551615" overflows int64 and then fits
    // uint64. "-9223372036854775809" overflows and skips uint64 because it is negative, so it
    // falls through to the double path.
    if (unsigned_part.find_first_not_of("0123456789") == std::string_view::npos) {
        std::int64_t value = 0;
        const char* from = negative ? text.data() : unsigned_part.data();
        if (const auto [ptr, error] = std::from_chars(from, end, value); error == std::errc() && ptr == end)
            return Number(value);
        std::uint64_t large = 0;
        if (!negative) {
            const auto [ptr, error] = std::from_chars(unsigned_part.data(), end, large);
            if (error == std::errc() && ptr == end) return Number(large);
        }
        // Beyond the 64-bit integers: read as a fraction would be.
    }
    if (!is_decimal_fraction(unsigned_part)) return std::nullopt;
    double value = 0;
    const auto [ptr, error] = std::from_chars(unsigned_part.data(), end, value);
    if (error != std::errc() || ptr != end) return std::nullopt;
    // The double is read without its sign, so the sign is applied here; this also covers a leading
    // '+', which from_chars refuses.
    return Number(negative ? -value : value);
}

}  // namespace

KeyValuePage KeyValuePage::parse(std::string_view body) {
    KeyValuePage page;
    while (!body.empty()) {
        const auto line_end = body.find('\n');
        std::string_view line = body.substr(0, line_end);
        // A final line without LF takes the rest of the body and ends the loop.
        body = line_end == std::string_view::npos ? std::string_view() : body.substr(line_end + 1);
        // Dropping the CR lets CR LF lines parse like LF lines.
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto key = trim_blanks(line.substr(0, colon));
        // Only empty keys are dropped; an empty value is kept.
        if (!key.empty()) page.entries_.emplace_back(key, trim_blanks(line.substr(colon + 1)));
    }
    return page;
}

std::optional<std::string> KeyValuePage::find(std::string_view key) const {
    for (const auto& [k, v] : entries_)
        if (k == key) return v;
    return std::nullopt;
}

std::string KeyValuePage::text(std::string_view key) const {
    auto value = find(key);
    if (!value) throw std::runtime_error("No '" + shown_text(key) + "' in the page");
    return std::move(*value);
}

Number KeyValuePage::number(std::string_view key) const {
    // text throws for a missing key before any number parsing.
    const std::string value = text(key);
    if (auto number = parse_number(value)) return *number;
    throw std::runtime_error("'" + shown_text(key) + "' is no number: '" + shown_text(value) + "'");
}

}  // namespace kespplugin
