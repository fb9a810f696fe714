// Reading and showing text that comes from outside (a server's page, the
// command line): a lenient UTF-8 decoder, Unicode's white-space and
// line-break classes, and a text as a report line can quote it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kespplugin {

// Marks a byte that is not part of valid UTF-8. It is no white space, no
// line break and no digit.
inline constexpr char32_t invalid_code_point = 0xFFFFFFFF;

struct Decoded {
    char32_t code_point;
    std::size_t length;  // bytes consumed, at least 1
};

// Decodes the code point that starts at `pos` (pos < text.size()). Overlong
// forms, surrogates, values above U+10FFFF and truncated sequences decode
// as one invalid byte.
Decoded decode_utf8(std::string_view text, std::size_t pos);

// The Unicode White_Space property plus the information separators
// U+001C to U+001F.
bool is_white_space(char32_t c);

// Line boundaries: LF, CR, VT, FF, U+001C to U+001E, U+0085, U+2028, U+2029.
// (CR LF is one boundary; callers handle the pair.)
bool is_line_break(char32_t c);

// `text` without white space at both ends. Bytes that are no valid UTF-8
// count as text.
std::string_view trim_white_space(std::string_view text);

// `text` on one line: control characters (C0, DEL, C1) and Unicode's line
// breaks (U+0085, U+2028, ...) written as \xHH for each of their bytes,
// everything else as it is. A refused value quoted in a report cannot
// start a line of its own.
std::string shown_text(std::string_view text);

// The edit distance (letters inserted, dropped or replaced) between `a`
// and `b`, ASCII letters compared without their case, for suggesting what
// a mistyped name meant ("did you mean ...?"). A distance above `at_most`
// is returned as at_most + 1; texts whose lengths differ by more than
// `at_most` are not compared at all, so a long text costs nothing.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t at_most);

}  // namespace kespplugin
