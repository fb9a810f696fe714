// The earlier sample's own time: read from the performance data the
// monitoring system hands back, preferred over --last-check.
#include "nginx_status/sample_time.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "kespplugin/perfdata.hpp"
#include "nginx_status/last_sample.hpp"

void PrintTo(const NginxRates& r, std::ostream* os);
void PrintTo(NoRates reason, std::ostream* os);

namespace {

constexpr double then = 1'797'537'814.5;

// The counters of the earlier run, with the item as the check writes it.
std::string with_item(const std::string& item) {
    return "active_connections=1;;;; accepts=100;;;; handled=100;;;; requests=1000;;;; " + item;
}

using Outcome = std::variant<NginxRates, NoRates>;

struct Case {
    const char* name;
    std::optional<std::string> perfdata;
    std::optional<double> last_check;
    // When this run's page arrived.
    double arrival;
    Outcome expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EarlierTime : public testing::TestWithParam<Case> {};

// 100 requests beyond this run's own one since the earlier sample.
TEST_P(EarlierTime, TimesTheEarlierSample) {
    const auto& c = GetParam();
    const std::optional<std::string_view> text =
        c.perfdata ? std::optional<std::string_view>(*c.perfdata) : std::nullopt;
    const auto earlier = earlier_sample(text, earlier_time(text, c.last_check));
    Outcome outcome;
    if (const auto* reason = std::get_if<NoRates>(&earlier)) {
        outcome = *reason;
    } else {
        const RateSample now{.read = {.status = {.accepts = 100, .handled = 100, .requests = 1101},
                                      .taken = c.arrival,
                                      .own = {}},
                             .reread = std::nullopt};
        outcome = rates_since(std::get<RateSample>(earlier), now);
    }
    EXPECT_EQ(outcome, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlierTime,
    testing::Values(
        // The item's fraction counts; --last-check, a whole second and
        // before the page arrived, is passed over.
        Case{"present", with_item("sample_time=1797537814.5"), then - 0.5, then + 10, NginxRates{10, 0, 0}},
        Case{"present_without_last_check", with_item("sample_time=1797537814.5;;;;"), std::nullopt, then + 20,
             NginxRates{5, 0, 0}},
        Case{"microseconds", with_item("sample_time=1797537814.499999"), std::nullopt, then + 9.999999,
             NginxRates{10, 0, 0}},
        // An older result, a first run: --last-check as before.
        Case{"absent", with_item(""), then - 0.5, then + 9.5, NginxRates{10, 0, 0}},
        Case{"absent_first_run", "", 0, then, NoRates::no_earlier_data},
        Case{"absent_and_no_last_check", with_item(""), std::nullopt, then + 10, NoRates::time_missing},
        // A malformed item is no time: --last-check serves.
        Case{"malformed_text", with_item("sample_time=soon"), then - 0.5, then + 9.5, NginxRates{10, 0, 0}},
        Case{"malformed_exponent", with_item("sample_time=1.7e9"), then - 0.5, then + 9.5,
             NginxRates{10, 0, 0}},
        Case{"malformed_with_unit", with_item("sample_time=1797537814.5s"), then - 0.5, then + 9.5,
             NginxRates{10, 0, 0}},
        Case{"malformed_empty", with_item("sample_time=;;;;"), then - 0.5, then + 9.5, NginxRates{10, 0, 0}},
        Case{"malformed_zero", with_item("sample_time=0"), then - 0.5, then + 9.5, NginxRates{10, 0, 0}},
        Case{"malformed_negative", with_item("sample_time=-1"), std::nullopt, then, NoRates::time_missing},
        Case{"malformed_without_value", with_item("sample_time"), std::nullopt, then, NoRates::time_missing},
        // A prefix of the label is another item.
        Case{"other_label", with_item("sample_time_x=1797537814.5"), std::nullopt, then + 10,
             NoRates::time_missing},
        // The first item of the label counts.
        Case{"first_item_counts", with_item("sample_time=1797537814.5 sample_time=1797537804.5"),
             std::nullopt, then + 10, NginxRates{10, 0, 0}},
        Case{"quoted_label", with_item("'sample_time'=1797537814.5"), std::nullopt, then + 10,
             NginxRates{10, 0, 0}},
        // In the future or too recent, even where --last-check would do:
        // no rates from this sample.
        Case{"in_the_future", with_item("sample_time=1797537824.5"), then - 0.5, then + 9.5,
             NoRates::time_in_future},
        Case{"too_recent", with_item("sample_time=1797537814.5"), then - 5, then + 0.5, NoRates::too_recent}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(SampleTime, WrittenToTheMicrosecondAndReadBack) {
    for (const double epoch : {1'797'537'814.508649, 1'797'537'814.5086494, 1'797'537'814.0, 1.5}) {
        const double value = sample_time_value(epoch);
        const std::string item = kespplugin::format_perfdata(sample_time_label, value);
        // The point and at most six decimals.
        const auto point = item.find('.');
        ASSERT_NE(point, std::string::npos) << item;
        EXPECT_LE(item.find(';') - point - 1, 6u) << item;
        EXPECT_EQ(sample_time_in(item), value) << item;
        EXPECT_NEAR(value, epoch, 0.5e-6) << item;
    }
    EXPECT_EQ(kespplugin::format_perfdata(sample_time_label, sample_time_value(1'797'537'814.5086494)),
              "sample_time=1797537814.508649;;;;");
}

}  // namespace
