/*
 * Turns the monitoring system's last result into an earlier RateSample, and then into rates
 * against this run's sample or a NoRates reason. earlier_counters scans the performance data items
 * and keeps the first value of accepts, handled and requests. earlier_sample adds the time.
 * rates_since refuses backwards or short intervals before nginx_rates compares the counters.
 */
#include "nginx_status/last_sample.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "nginx_status/perfdata_items.hpp"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A value the check writes for a counter: digits only, within 64 bits.
std::optional<std::int64_t> whole_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Only digits pass, so "-1", "+5" or "12.0" are refused before from_chars; from_chars still
    // refuses a value beyond 64 bits, such as twenty nines.
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct EarlierCounter {
    std::string_view label;
    std::int64_t NginxStatus::*value;
};

constexpr std::array<EarlierCounter, 3> earlier_counter_table{{
    {"accepts", &NginxStatus::accepts},
    {"handled", &NginxStatus::handled},
    {"requests", &NginxStatus::requests},
}};

}  // namespace

std::optional<double> parse_epoch(std::string_view text) {
    std::size_t pos = 0;
    // The form is checked by hand so that text from_chars alone would accept, such as "1e9" or
    // "inf", is refused, as are "1." and ".5".
    if (pos < text.size() && text[pos] == '-') ++pos;
    const std::size_t digits = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    if (pos == digits) return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fraction = ++pos;
        while (pos < text.size() && is_digit(text[pos])) ++pos;
        if (pos == fraction) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::variant<NginxStatus, NoRates> earlier_counters(std::string_view perfdata) {
    std::array<std::optional<std::string_view>, earlier_counter_table.size()> values;
    bool any_item = false;
    std::size_t pos = 0;
    while (pos < perfdata.size()) {
        if (is_perfdata_blank(perfdata[pos])) {
            ++pos;
            continue;
        }
        // Any byte that is not blank marks the text as holding data, even when no item parses, so
        // such text gives counter_missing rather than no_earlier_data.
        any_item = true;
        const auto item = next_perfdata_item(perfdata, pos);
        if (!item) continue;
        for (std::size_t i = 0; i < earlier_counter_table.size(); ++i) {
            // The `!values[i]` test keeps the first item of a label and ignores any later item
            // with the same label.
            if (!values[i] && item->label == earlier_counter_table[i].label) values[i] = item->value;
        }
    }
    if (!any_item) return NoRates::no_earlier_data;
    NginxStatus status;
    // A missing label is reported before any value is tested, so "accepts=x" alone gives
    // counter_missing, not not_whole.
    for (std::size_t i = 0; i < earlier_counter_table.size(); ++i) {
        if (!values[i]) return NoRates::counter_missing;
    }
    for (std::size_t i = 0; i < earlier_counter_table.size(); ++i) {
        const auto value = whole_number(*values[i]);
        if (!value) return NoRates::not_whole;
        status.*earlier_counter_table[i].value = *value;
    }
    // NGINX counts a connection in handled only after accepts.
    if (status.handled > status.accepts) return NoRates::impossible;
    return status;
}

std::variant<RateSample, NoRates> earlier_sample(std::optional<std::string_view> perfdata,
                                                 std::optional<double> taken) {
    // Reasons are checked in the order text, counters, time, so bad counters with no time report
    // the counters.
    if (!perfdata) return NoRates::no_earlier_data;
    const auto counters = earlier_counters(*perfdata);
    if (const auto* reason = std::get_if<NoRates>(&counters)) return *reason;
    if (!taken) return NoRates::time_missing;
    if (!(*taken > 0)) return NoRates::time_not_positive;
    // The earlier run's own fetch is in its counters already.
    return RateSample{.read = {.status = std::get<NginxStatus>(counters), .taken = *taken, .own = {}},
                      .reread = std::nullopt};
}

std::optional<NoRates> interval_refused(double since, double arrival) {
    // Since 100 and arrival 100.5 give too_recent, and since 101 and arrival 100 give
    // time_in_future; the negated comparison also refuses NaN.
    if (since > arrival) return NoRates::time_in_future;
    if (!(arrival - since >= 1.0)) return NoRates::too_recent;
    return std::nullopt;
}

RatesOrWhy rates_since(const RateSample& earlier, const RateSample& now) {
    // A counter that went back makes nginx_rates give nothing, which is reported as restarted.
    if (const auto refused = interval_refused(earlier.kept().taken, now.kept().taken)) return *refused;
    const auto rates = nginx_rates(earlier, now);
    if (!rates) return NoRates::restarted;
    return *rates;
}
