/*
 * Drives parse_nginx_status_page with bodies in the stub status layout and expects either every
 * counter read or no result at all. Four suites share one parameterised test: page layout and line
 * breaks, Unicode white space and separators, malformed UTF-8, and number syntax. Most bodies are
 * built from one example page, either with a chosen separator between its four lines or with its
 * last two lines replaced. So most cases compare against the same example counters or against the
 * empty optional.
 */
#include "nginx_status/status_page.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

// Prints the counters in the order the aggregate initialisers below use, so a mismatch shows
// numbers instead of raw bytes.
void PrintTo(const NginxStatus& s, std::ostream* os) {
    *os << "{" << s.active_connections << ", " << s.connections_reading << ", " << s.connections_writing
        << ", " << s.connections_waiting << ", " << s.accepts << ", " << s.handled << ", " << s.requests
        << "}";
}

namespace {

// One row: its name becomes the test name, and an empty expected value means the parser must
// refuse the whole body.
struct Case {
    const char* name;
    std::string body;
    std::optional<NginxStatus> expected;
};

// Prints only the case name when a parameter is shown, keeping long bodies with control bytes out
// of the output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// active, reading, writing, waiting, accepts, handled, requests
constexpr NginxStatus example{4, 0, 1, 3, 11, 10, 25};
// An empty optional, written where a body must be refused.
constexpr std::optional<NginxStatus> fails;

// NOLINTNEXTLINE(cert-err58-cpp): a test's fixture; running out of memory at start-up may end the test.
const std::string real_page =
    "Active connections: 4 \nserver accepts handled requests\n 11 10 25 \nReading: 0 Writing: 1 Waiting: 3 \n";

// The example page with `sep` between its lines.
std::string joined(const std::string& sep) {
    // Has no trailing separator and no blanks around the third line's numbers, so the separator
    // alone decides whether a character ends a line.
    return "Active connections: 4" + sep + "server accepts handled requests" + sep + "11 10 25" + sep +
           "Reading: 0 Writing: 1 Waiting: 3";
}

// The example page with `line3` and `line4` in place of its last two lines.
std::string with_lines(const std::string& line3,
                       const std::string& line4 = "Reading: 0 Writing: 1 Waiting: 3") {
    return "Active connections: 4\nserver accepts handled requests\n" + line3 + "\n" + line4 + "\n";
}

// The int64 limits, used where a page states the widest values the counters accept.
constexpr auto max = std::numeric_limits<std::int64_t>::max();
constexpr auto min = std::numeric_limits<std::int64_t>::min();

class ParsePage : public testing::TestWithParam<Case> {};

// Equality on the optional also checks that a refused page yields no value, not a partial status.
TEST_P(ParsePage, ReadsTheCountersOrRefusesTheWholePage) {
    EXPECT_EQ(parse_nginx_status_page(GetParam().body), GetParam().expected);
}

// The case tables keep one case per line, and the split string literals
// that end hexadecimal escapes stay together with their neighbours.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Layout, ParsePage,
    testing::Values(
        Case{"real_page", real_page, example},
        Case{"real_page_other_numbers",
             "Active connections: 291 \nserver accepts handled requests\n 16630948 16630941 31070465 \n"
             "Reading: 6 Writing: 179 Waiting: 106 \n",
             NginxStatus{291, 6, 179, 106, 16630948, 16630941, 31070465}},
        Case{"crlf", joined("\r\n") + "\r\n", example},
        Case{"cr", joined("\r"), example},
        Case{"lf_cr_is_two_breaks", joined("\n\r"), fails},
        Case{"tabs_and_blanks", with_lines("\t  11 \t\t10    25\t ", "Reading:\t0  Writing: \t1\tWaiting:   3"), example},
        Case{"body_trimmed_at_both_ends", "\n\n \t" + joined("\n") + "\n\n\n \r\n", example},
        Case{"empty_line_2_counts", "Active connections: 4\n\n11 10 25\nReading: 0 Writing: 1 Waiting: 3", example},
        Case{"empty_line_3_counts", with_lines("\n11 10 25"), fails},
        Case{"blank_line_between_counts",
             "Active connections: 4\nserver\n  \n11 10 25\nReading: 0 Writing: 1 Waiting: 3", fails},
        Case{"lines_after_four_ignored", real_page + "\nmore text\n1 2 3 4 5\n", example},
        Case{"line2_not_examined", "Active connections: 4\n\xff anything \xc0\n11 10 25\nReading: 0 Writing: 1 Waiting: 3",
             example},
        Case{"line1_last_word_only", "4\nx\n11 10 25\nReading: 0 Writing: 1 Waiting: 3", example},
        Case{"leading_line_breaks_trimmed_away", "\nx\n11 10 25\nReading: 0 Writing: 1 Waiting: 3", fails},
        Case{"line1_not_a_number", "Active connections:\nx\n11 10 25\nReading: 0 Writing: 1 Waiting: 3", fails},
        Case{"line3_four_numbers", with_lines("11 10 25 1"), fails},
        Case{"line3_two_numbers", with_lines("10 10"), fails},
        Case{"line3_empty", with_lines(""), fails},
        Case{"line4_five_words", with_lines("11 10 25", "Reading: 0 Writing: 1 Waiting:"), fails},
        Case{"line4_extra_words_ignored", with_lines("11 10 25", "Reading: 0 Writing: 1 Waiting: 3 x y"), example},
        Case{"line4_labels_not_examined", with_lines("11 10 25", "a 0 \xff 1 - 3"), example},
        Case{"line4_label_in_number_place", with_lines("11 10 25", "0 Reading: 1 Writing: 1 Waiting:"), fails},
        Case{"three_lines", "Active connections: 4\nserver accepts handled requests\n11 10 25\n", fails},
        Case{"empty_body", "", fails},
        Case{"white_space_only", " \r\n\t\n\xc2\xa0 ", fails},
        Case{"html_error_page",
             "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n<center><h1>404 Not Found</h1>"
             "</center>\r\n<hr><center>nginx/1.22.1</center>\r\n</body>\r\n</html>\r\n",
             fails}),
    [](const auto& info) { return std::string(info.param.name); });

// Between words, the blanks may be Unicode white space such as NO-BREAK SPACE or OGHAM SPACE MARK,
// or UNIT SEPARATOR. Lines may also be split by VT, FF, the ASCII separators 0x1C to 0x1E, NEXT
// LINE, and the line and paragraph separators, but not by UNIT SEPARATOR. ZERO WIDTH SPACE splits
// nothing, and digits must be ASCII.
INSTANTIATE_TEST_SUITE_P(
    Unicode, ParsePage,
    testing::Values(
        // Separators other than blanks between words: NO-BREAK SPACE, EM
        // SPACE, IDEOGRAPHIC SPACE, NARROW NO-BREAK SPACE, OGHAM SPACE MARK,
        // UNIT SEPARATOR, and the line-break characters that also count as
        // white space in trimming.
        Case{"unicode_spaces_between_words",
             with_lines("\xc2\xa0" "11\xe2\x80\x83" "10\xe3\x80\x80" "25\xe2\x80\xaf",
                        "Reading:\xe1\x9a\x80" "0\x1fWriting: 1 Waiting:\xe2\x80\x8a" "3"),
             example},
        Case{"vertical_tab", joined("\v"), example},
        Case{"form_feed", joined("\f"), example},
        Case{"file_separator", joined("\x1c"), example},
        Case{"group_separator", joined("\x1d"), example},
        Case{"record_separator", joined("\x1e"), example},
        Case{"next_line", joined("\xc2\x85"), example},
        Case{"line_separator", joined("\xe2\x80\xa8"), example},
        Case{"paragraph_separator", joined("\xe2\x80\xa9"), example},
        Case{"mixed_breaks", "Active connections: 4\r\nserver\xe2\x80\xa8" "11 10 25\rReading: 0 Writing: 1 Waiting: 3", example},
        Case{"unit_separator_is_no_line_break", joined("\x1f"), fails},
        Case{"zero_width_space_is_no_white_space", with_lines("10\xe2\x80\x8b" "10 25"), fails},
        Case{"arabic_indic_digits", with_lines("\xd9\xa1\xd9\xa0 10 25"), fails},
        Case{"fullwidth_digits", with_lines("\xef\xbc\x91\xef\xbc\x90 10 25"), fails}),
    [](const auto& info) { return std::string(info.param.name); });

// Bodies are read as UTF-8. A byte outside a well-formed sequence, an overlong or surrogate
// encoding, a sequence cut off at the end, or a NUL refuses the page rather than separating words
// or being skipped.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8, ParsePage,
    testing::Values(
        Case{"invalid_byte_in_number", with_lines("1\xff" "0 10 25"), fails},
        Case{"invalid_byte_is_no_separator", with_lines("10\xff" "10 25"), fails},
        Case{"overlong_space_is_no_separator", with_lines("10\xc0\xa0" "10 25"), fails},
        Case{"encoded_surrogate_is_no_separator", with_lines("10\xed\xa0\x80" "10 25"), fails},
        Case{"truncated_line_separator_at_end", joined("\n") + "\xe2\x80", fails},
        Case{"truncated_sequence_alone", "\xe2", fails},
        Case{"continuation_bytes_only", "\x80\x80\x80", fails},
        Case{"nul_in_number", with_lines(std::string("10\0", 3) + "1 10 25"), fails}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Numbers, ParsePage,
    testing::Values(
        Case{"signs", with_lines("+11 -10 +0", "Reading: -2 Writing: +1 Waiting: -3"),
             NginxStatus{4, -2, 1, -3, 11, -10, 0}},
        Case{"leading_zeros", with_lines("011 0010 025"), example},
        Case{"int64_limits", with_lines("9223372036854775807 -9223372036854775808 +9223372036854775806"),
             NginxStatus{4, 0, 1, 3, max, min, max - 1}},
        Case{"above_int64", with_lines("9223372036854775808 10 25"), fails},
        Case{"below_int64", with_lines("-9223372036854775809 10 25"), fails},
        Case{"far_above_int64", with_lines("10 10 123456789012345678901234567890"), fails},
        Case{"double_sign", with_lines("+-11 10 25"), fails},
        Case{"two_minus", with_lines("--11 10 25"), fails},
        Case{"sign_alone", with_lines("+ 10 25"), fails},
        Case{"minus_alone", with_lines("10 - 25"), fails},
        Case{"sign_after_digits", with_lines("10- 10 25"), fails},
        Case{"decimal_point", with_lines("10 10.0 25"), fails},
        Case{"exponent", with_lines("10 10 1e2"), fails},
        Case{"hex", with_lines("0x11 10 25"), fails},
        Case{"underscore", with_lines("1_0 10 25"), fails},
        Case{"comma", with_lines("10, 10 25"), fails},
        Case{"line4_counter_not_a_number", with_lines("11 10 25", "Reading: zero Writing: 1 Waiting: 1"), fails},
        Case{"line1_counter_too_large", "Active connections: 99999999999999999999\nx\n11 10 25\nR: 0 W: 1 W: 1",
             fails}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
