/*
 * Tests KeyValuePage, which turns a status page of "Key: value" lines into entries. parse() reads
 * the whole text once, entries() keeps the entries in page order, text() and find() look a key up,
 * and number() reads a value as an integer or a decimal number. Keys match exactly, and text() and
 * number() throw std::runtime_error naming the key when it is missing or its value is no number.
 */
#include "kespplugin/key_value_page.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using kespplugin::KeyValuePage;

// What Apache's mod_status writes with ?auto, abridged, with CR LF line
// ends in part and a line without a colon.
constexpr const char* apache_page =
    "127.0.0.1\n"
    "ServerVersion: Apache/2.4.57 (Debian)\r\n"
    "Total Accesses: 1234\n"
    "ReqPerSec: .0123\n"
    "BusyWorkers:\t3 \n"
    "IdleWorkers: 47\n"
    "Scoreboard: __W_:..\n"
    ": no key\n"
    "IdleWorkers: 1\n";

TEST(KeyValuePage, EntriesInPageOrderTrimmedFirstOfAKeyWins) {
    const auto page = KeyValuePage::parse(apache_page);
    // Seven of nine lines make entries: the line without a colon and the one with an empty key are
    // dropped, while the second IdleWorkers is still kept.
    EXPECT_EQ(page.entries().size(), 7U);
    EXPECT_EQ(page.text("ServerVersion"), "Apache/2.4.57 (Debian)");
    EXPECT_EQ(page.text("Total Accesses"), "1234");
    // The tab before the 3 and the space after it are trimmed.
    EXPECT_EQ(page.text("BusyWorkers"), "3");
    // The value is what follows the first colon.
    EXPECT_EQ(page.text("Scoreboard"), "__W_:..");
    // The first IdleWorkers (47) wins over the later one (1).
    EXPECT_EQ(page.text("IdleWorkers"), "47");
    // Keys match with letter case, so the lowercase name finds nothing.
    EXPECT_EQ(page.find("idleworkers"), std::nullopt);
    EXPECT_EQ(page.find("127.0.0.1"), std::nullopt);
    EXPECT_EQ(page.find(""), std::nullopt);
    EXPECT_TRUE(KeyValuePage::parse("").entries().empty());
    EXPECT_EQ(KeyValuePage::parse("A:").text("A"), "");
    EXPECT_EQ(KeyValuePage::parse("A: 1").text("A"), "1");  // last line without a line end
}

TEST(KeyValuePage, NumbersKeepTheirKind) {
    struct Case {
        const char* value;
        std::string shown;
        bool integer;
    };
    // Integers stay integers up to the unsigned 64-bit maximum; one past it becomes a decimal
    // number, shown with ".0".
    const Case cases[] = {
        {"0", "0", true},
        {"-17", "-17", true},
        {"+17", "17", true},
        {"9223372036854775807", "9223372036854775807", true},
        {"18446744073709551615", "18446744073709551615", true},
        {"-9223372036854775808", "-9223372036854775808", true},
        {".0123", "0.0123", false},
        {"1.5", "1.5", false},
        {"-1.", "-1.0", false},
        {"2.5e3", "2500.0", false},
        {"1E-2", "0.01", false},
        {"18446744073709551616", "18446744073709552000.0", false},
    };
    for (const auto& c : cases) {
        // Each value is read from a one-line page under the key N.
        const auto number = KeyValuePage::parse(std::string("N: ") + c.value).number("N");
        EXPECT_EQ(number.to_string(), c.shown) << c.value;
        EXPECT_EQ(number.is_integer(), c.integer) << c.value;
    }
}

TEST(KeyValuePage, MissesAndNonNumbersThrowNamingTheKey) {
    const auto page = KeyValuePage::parse(apache_page);
    // Returns the thrown message, or "no exception" when the lookup succeeds.
    const auto message = [&](auto lookup) -> std::string {
        try {
            lookup();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ(message([&] { page.number("BusyServers"); }), "No 'BusyServers' in the page");
    EXPECT_EQ(message([&] { page.text("BusyServers"); }), "No 'BusyServers' in the page");
    EXPECT_EQ(message([&] { page.number("ServerVersion"); }),
              "'ServerVersion' is no number: 'Apache/2.4.57 (Debian)'");
    // The value is shown on one line whatever the server put in it.
    EXPECT_EQ(message([] { KeyValuePage::parse("N: 1\x1b[2J\r\r").number("N"); }),
              "'N' is no number: '1\\x1B[2J\\x0D'");
    // Each of these values must throw, whether it is empty, a lone sign or point, hex, inf or nan,
    // or holds separators or a non-ASCII space.
    for (const char* value : {"", "-", "+", ".", "1 2", "1,5", "0x1f", "inf", "nan", "1e", "e5", "--1", "+-1",
                              "1.2.3", "5%", "\u00a05"}) {  // a no-break space before the 5
        EXPECT_THROW(KeyValuePage::parse(std::string("N: ") + value).number("N"), std::runtime_error)
            << value;
    }
}

}  // namespace
