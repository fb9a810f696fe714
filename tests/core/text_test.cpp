#include "kespplugin/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using kespplugin::decode_utf8;
using kespplugin::edit_distance;
using kespplugin::invalid_code_point;
using kespplugin::shown_text;
using kespplugin::trim_white_space;

TEST(Text, DecodesUtf8AndTakesEveryBadSequenceForOneInvalidByte) {
    const struct {
        std::string text;
        char32_t code_point;
        std::size_t length;
    } cases[] = {
        {"a", U'a', 1},
        {"\u00e4", U'\u00e4', 2},
        {"\u2028", U'\u2028', 3},
        {"\U0001F600", U'\U0001F600', 4},
        {"\xc0\xaf", invalid_code_point, 1},          // overlong '/'
        {"\xed\xa0\x80", invalid_code_point, 1},      // a surrogate
        {"\xf4\x90\x80\x80", invalid_code_point, 1},  // above U+10FFFF
        {"\xe2\x80", invalid_code_point, 1},          // cut off
        {"\x80", invalid_code_point, 1},              // a lone continuation byte
        {std::string("\0", 1), U'\0', 1},
    };
    for (const auto& c : cases) {
        const auto d = decode_utf8(c.text, 0);
        EXPECT_EQ(d.code_point, c.code_point) << shown_text(c.text);
        EXPECT_EQ(d.length, c.length) << shown_text(c.text);
    }
}

TEST(Text, TrimsUnicodeWhiteSpaceAndShowsControlsAsBytes) {
    EXPECT_EQ(trim_white_space("\u00a0 \t x y\u2003\r\n"), "x y");
    EXPECT_EQ(trim_white_space("\xff x"), "\xff x");
    EXPECT_EQ(shown_text("a\tb\nc\x7f\u0085\u2028\u00e4"),
              "a\\x09b\\x0Ac\\x7F\\xC2\\x85\\xE2\\x80\\xA8\u00e4");
}

TEST(Text, EditDistanceIgnoresCaseAndStopsAboveTheLimit) {
    const struct {
        std::string_view a, b;
        std::size_t at_most, distance;
    } cases[] = {
        {"accepts", "accepts", 2, 0},  {"ACCEPTS", "accepts", 2, 0},
        {"accep", "accepts", 2, 2},    {"acceptsxy", "accepts", 2, 2},
        {"acpets", "accepts", 2, 2},   {"acc", "accepts", 2, 3},
        {"handled", "accepts", 2, 3},  {"", "ab", 2, 2},
        {"password", "pasword", 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(edit_distance(c.a, c.b, c.at_most), c.distance) << c.a << " " << c.b;
}

}  // namespace
