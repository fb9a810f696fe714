// Fuzz target: range expressions and their evaluation.
//
// The input is up to three lines: the measured value, the warning range
// and the critical range (a missing line is an absent range). The value is
// an integer when the line is one in the signed or unsigned 64-bit range,
// else the floating-point number strtod reads from the whole line, else the
// double whose bits are the line's first eight bytes (NaN and infinities
// included).
//
// Checked against independent references:
//  - a text parses exactly when it matches one of the five forms (a
//    regular expression of the grammar), and as that form;
//  - each bound is the double that strtod reads from its digits;
//  - whether a range alerts, compared in long double, where every int64,
//    uint64 and double is exact, so integer values are judged exactly;
//  - check_value's state follows from those alerts: critical wins, then
//    warning, else OK;
//  - a parsed range written back in plain decimal parses to the same range;
//  - valid_range holds exactly for parsed ranges whose start is not above
//    their end (0 for a bare N).
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <regex>
#include <string>

#include "invariant.hpp"
#include "kespplugin/generic.hpp"
#include "kespplugin/range.hpp"

static_assert(std::numeric_limits<long double>::digits >= 64,
              "the reference comparison needs a long double that holds every 64-bit integer exactly");

namespace {

using kespplugin::Number;
using kespplugin::Range;

Number read_value(const std::string& line) {
    std::int64_t integer = 0;
    const char* end = line.data() + line.size();
    const auto res = std::from_chars(line.data(), end, integer);
    if (!line.empty() && res.ec == std::errc{} && res.ptr == end) return integer;
    std::uint64_t large = 0;
    const auto big = std::from_chars(line.data(), end, large);
    if (!line.empty() && big.ec == std::errc{} && big.ptr == end) return large;
    char* stop = nullptr;
    const double d = std::strtod(line.c_str(), &stop);
    if (!line.empty() && stop == end) return d;
    double bits = 0;
    char raw[sizeof bits] = {};
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): raw bytes of a double, no string
    std::memcpy(raw, line.data(), std::min(line.size(), sizeof raw));
    std::memcpy(&bits, raw, sizeof bits);
    return bits;
}

long double exact(const Number& v) {
    if (v.is_large_unsigned()) return static_cast<long double>(v.as_unsigned());
    return v.is_integer() ? static_cast<long double>(v.as_integer()) : v.as_double();
}

// The grammar of the five forms, one expression per form.
struct Grammar {
    static constexpr const char* number = "-?[0-9]+(?:\\.[0-9]+)?";
    std::regex upper{std::string("^(") + number + ")$"};
    std::regex lower{std::string("^(") + number + "):$"};
    std::regex at_most{std::string("^~:(") + number + ")$"};
    std::regex outside{std::string("^(") + number + "):(" + number + ")$"};
    std::regex inside{std::string("^@(") + number + "):(" + number + ")$"};
};

// The longest text the regular expressions are run on: libstdc++'s matcher
// recurses per character.
constexpr std::size_t grammar_limit = 200;

double strtod_of(const std::string& digits) { return std::strtod(digits.c_str(), nullptr); }

// Checks parse_range against the grammar and strtod.
void check_parse(const std::string& text, const std::optional<Range>& range) {
    static const Grammar grammar;
    if (text.size() > grammar_limit) return;
    std::smatch m;
    if (std::regex_match(text, m, grammar.upper)) {
        FUZZ_CHECK(range && range->form == Range::Form::upper);
        FUZZ_CHECK(range->high == strtod_of(m[1]));
    } else if (std::regex_match(text, m, grammar.lower)) {
        FUZZ_CHECK(range && range->form == Range::Form::lower);
        FUZZ_CHECK(range->low == strtod_of(m[1]));
    } else if (std::regex_match(text, m, grammar.at_most)) {
        FUZZ_CHECK(range && range->form == Range::Form::at_most);
        FUZZ_CHECK(range->high == strtod_of(m[1]));
    } else if (std::regex_match(text, m, grammar.outside)) {
        FUZZ_CHECK(range && range->form == Range::Form::outside);
        FUZZ_CHECK(range->low == strtod_of(m[1]) && range->high == strtod_of(m[2]));
    } else if (std::regex_match(text, m, grammar.inside)) {
        FUZZ_CHECK(range && range->form == Range::Form::inside);
        FUZZ_CHECK(range->low == strtod_of(m[1]) && range->high == strtod_of(m[2]));
    } else {
        FUZZ_CHECK(!range);
    }
}

// Whether `range` alerts for `value`, by the table of forms. Comparisons
// with NaN are false, so a NaN never alerts.
bool reference_alerts(const Range& r, const Number& value) {
    const long double v = exact(value);
    switch (r.form) {
        case Range::Form::upper:
            return v > r.high || v < 0;
        case Range::Form::lower:
            return v < r.low;
        case Range::Form::at_most:
            return v > r.high;
        case Range::Form::outside:
            return v < r.low || v > r.high;
        case Range::Form::inside:
            return v >= r.low && v <= r.high;
    }
    return false;
}

// A bound in plain decimal, the shortest that reads back; nullopt for
// infinities, which the grammar cannot write.
std::optional<std::string> decimal(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    FUZZ_CHECK(res.ec == std::errc{});
    return std::string(buf, res.ptr);
}

std::optional<std::string> write_back(const Range& r) {
    auto low = decimal(r.low);
    auto high = decimal(r.high);
    switch (r.form) {
        case Range::Form::upper:
            return high;
        case Range::Form::lower:
            return low ? std::optional(*low + ":") : std::nullopt;
        case Range::Form::at_most:
            return high ? std::optional("~:" + *high) : std::nullopt;
        case Range::Form::outside:
            return low && high ? std::optional(*low + ":" + *high) : std::nullopt;
        case Range::Form::inside:
            return low && high ? std::optional("@" + *low + ":" + *high) : std::nullopt;
    }
    return std::nullopt;
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Checks one range text; returns whether it alerts for `value`.
bool check_range(const std::string& text, const Number& value) {
    const auto range = kespplugin::parse_range(text);
    check_parse(text, range);
    const bool alerts = kespplugin::range_text_alerts(text, value);
    if (!range) {
        FUZZ_CHECK(!alerts && !kespplugin::valid_range(text));
        return false;
    }
    // Valid: a form of the grammar, for N:M and @N:M with N not above M,
    // for N (0:N) with N not below 0.
    const bool bounded = range->form == Range::Form::outside || range->form == Range::Form::inside;
    const bool upper = range->form == Range::Form::upper;
    FUZZ_CHECK(kespplugin::valid_range(text) ==
               (bounded ? !(range->low > range->high) : !upper || !(range->high < 0)));
    FUZZ_CHECK(alerts == kespplugin::range_alerts(*range, value));
    FUZZ_CHECK(alerts == reference_alerts(*range, value));
    if (const auto again = write_back(*range)) {
        const auto reread = kespplugin::parse_range(*again);
        FUZZ_CHECK(reread && reread->form == range->form);
        FUZZ_CHECK(same_bits(reread->low, range->low) || range->form == Range::Form::upper ||
                   range->form == Range::Form::at_most);
        FUZZ_CHECK(same_bits(reread->high, range->high) || range->form == Range::Form::lower);
    }
    return alerts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const kespplugin::GenericPlugin plugin;
    const auto lines = fuzz::split(fuzz::as_text(data, size), '\n');
    const Number value = read_value(lines[0]);
    const std::optional<std::string> warn = lines.size() > 1 ? std::optional(lines[1]) : std::nullopt;
    const std::optional<std::string> crit = lines.size() > 2 ? std::optional(lines[2]) : std::nullopt;

    const bool warn_alerts = warn && check_range(*warn, value);
    const bool crit_alerts = crit && check_range(*crit, value);
    // A NaN cannot be judged, whatever the ranges: UNKNOWN.
    const bool nan = !value.is_integer() && std::isnan(value.as_double());
    const int expected = nan           ? kespplugin::STATE_UNKNOWN
                         : crit_alerts ? kespplugin::STATE_CRITICAL
                         : warn_alerts ? kespplugin::STATE_WARNING
                                       : kespplugin::STATE_OK;
    FUZZ_CHECK(plugin.check_value(value, warn, crit) == expected);
    return 0;
}
