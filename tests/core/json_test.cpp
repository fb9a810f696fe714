/*
 * Tests of Json, which parses a whole page and hands out values that keep the page alive and know
 * their path from the root. Lookups by name or index, and reads as number, text or boolean, throw
 * std::runtime_error when a value is missing or of the wrong type. The message names the path and
 * shows the value on one line. Text that is no JSON is refused with the reason or the byte near
 * the error.
 */
#include "kespplugin/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using kespplugin::Json;

// Returns the runtime_error's message, or "no exception" if the call returns, so cases compare
// plain strings. Any other exception type passes through.
std::string failure(auto lookup) {
    try {
        lookup();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

// "checks" names "db" twice, and the page has spaces around it.
constexpr const char* health = R"( {"status": "up", "time": 0.004, "count": 12073, "ok": true, "none": null,
    "checks": {"db": "up", "cache": "down", "db": "shadowed"}, "list": [1, "two", {"three": 3}]} )";

TEST(Json, LookupsByNameAndIndexKeepPageOrderAndPaths) {
    const auto page = Json::parse(health);
    EXPECT_EQ(page.type(), Json::Type::object);
    EXPECT_EQ(page.path(), "");
    EXPECT_EQ(page.text("status"), "up");
    EXPECT_TRUE(page["ok"].boolean());
    EXPECT_EQ(page["none"].type(), Json::Type::null);
    EXPECT_EQ(page["checks"]["db"].text(), "up");  // the first of a name given twice
    EXPECT_EQ(page["list"][2]["three"].path(), "list[2].three");
    EXPECT_EQ(page["list"][2].number("three").to_string(), "3");
    // find matches names with case and returns nothing on a miss, also when the value is no
    // object.
    EXPECT_FALSE(page.find("Status"));
    EXPECT_FALSE(page["status"].find("x"));
    std::string seen;
    for (const auto& [name, value] : page["checks"].members())
        seen += name + "=" + value.text() + "@" + value.path() + " ";
    // members lists a name given twice both times, in page order, with the same path.
    EXPECT_EQ(seen, "db=up@checks.db cache=down@checks.cache db=shadowed@checks.db ");
    const auto items = page["list"].items();
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[1].text(), "two");
    EXPECT_EQ(items[1].path(), "list[1]");
    // A value keeps the page alive after the page's own handle is gone.
    const Json kept = Json::parse(health)["checks"];
    EXPECT_EQ(kept.text("cache"), "down");
}

// A whole number is shown without a fraction. Above 2^53 (9007199254740992) one is shown with
// ".0", and -0 is shown as 0.
TEST(Json, NumbersWholeAsIntegersOthersAsDouble) {
    const struct {
        const char* json;
        std::string shown;
    } cases[] = {
        {"12073", "12073"},
        {"-4", "-4"},
        {"1e3", "1000"},
        {"0.004", "0.004"},
        {"2.5", "2.5"},
        {"9007199254740992", "9007199254740992"},
        {"9007199254740994", "9007199254740994.0"},
        {"-0", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Json::parse(c.json).number().to_string(), c.shown) << c.json;
    // 1e400 overflows a double, and the error names the item by its path "[0]".
    EXPECT_EQ(failure([] { Json::parse("[1e400]")[0].number(); }), "'[0]' is beyond the range of a double");
}

// A missing member is named by its full path, and a value of the wrong type is shown in JSON form
// or by its kind.
TEST(Json, WrongTypesAndMissesNameTheMemberAndShowTheValueOnOneLine) {
    const auto page = Json::parse(health);
    const struct {
        std::function<void()> lookup;
        std::string message;
    } cases[] = {
        {[&] { page["checks"]["web"]; }, "No 'checks.web' in the page"},
        {[&] { page.number("missing"); }, "No 'missing' in the page"},
        {[&] { page["status"]["x"]; }, "No 'status.x' in the page"},
        {[&] { page["list"][3]; }, "No 'list[3]' in the page"},
        {[&] { page["checks"][0]; }, "No 'checks[0]' in the page"},
        {[&] { page.number("status"); }, "'status' is no number: \"up\""},
        {[&] { page.text("count"); }, "'count' is no text: 12073"},
        {[&] { page["none"].boolean(); }, "'none' is no true or false: null"},
        {[&] { page["checks"].number(); }, "'checks' is no number: an object"},
        {[&] { page["list"].members(); }, "'list' is no object: an array"},
        {[&] { page.items(); }, "The page is no array: an object"},
        {[] { Json::parse(R"({"a": "x\ny\u001b"})").number("a"); }, R"('a' is no number: "x\ny\u001b")"},
        {[] { Json::parse(R"({"a\nb": 1})")["a\nb"].text(); }, "'a\\x0Ab' is no text: 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.lookup), c.message);
}

// Byte positions count from 1.
TEST(Json, WhatIsNoJsonIsRefusedWithWhere) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "The page is no JSON: it is empty"},
        {" \r\n", "The page is no JSON: it is empty"},
        {"Active connections: 2", "The page is no JSON: error near byte 1"},
        {R"({"a": 1} x)", "The page is no JSON: error near byte 10"},
        {R"({"a": 1,})", "The page is no JSON: error near byte 10"},
        {std::string("{}\0", 3), "The page is no JSON: it holds a NUL byte"},
        {std::string(1001, '[') + std::string(1001, ']'), "The page is no JSON: error near byte 1001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { Json::parse(c.text); }), c.message) << c.text.substr(0, 20);
    EXPECT_NO_THROW(Json::parse(std::string(1000, '[') + std::string(1000, ']')));
}

}  // namespace
