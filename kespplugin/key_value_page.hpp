// KeyValuePage: a status page of "Key: value" lines (Apache's
// server-status?auto, PHP-FPM's plain status page and the like) read into
// lookups by key.
//
//   const auto page = kespplugin::KeyValuePage::parse(plugin.http_call().second);
//   plugin.add_metric({.label = "busy", .value = page.number("BusyWorkers")});
//
// number() and text() throw std::runtime_error for a key the page lacks
// ("No 'BusyWorkers' in the page") or a value that is no number
// ("'BusyWorkers' is no number: 'many'", the value shown on one line with
// its control characters escaped). A check lets them leave main: the
// framework ends the run with one UNKNOWN line carrying the message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kespplugin/number.hpp"

namespace kespplugin {

class KeyValuePage {
public:
    // Every line (ending in LF or CR LF) with a ':' is an entry: the key
    // is the text before the first ':', the value the text after it, both
    // without the blanks and tabs around them. Lines without ':' or with
    // an empty key are skipped. Never throws for what a page holds.
    static KeyValuePage parse(std::string_view body);

    // The value of the first entry with this key (keys are compared
    // exactly, case included), or nothing.
    std::optional<std::string> find(std::string_view key) const;
    // The same; throws when the page has no such key.
    std::string text(std::string_view key) const;
    // The value as a number: a whole number in decimal with an optional
    // sign (held exactly, up to 2^64 - 1), or a decimal fraction such as
    // "-1.5", ".0123" or "2.5e3" (as a double). Throws when the key is
    // missing or its value is anything else (blanks inside, "inf", "0x1f").
    Number number(std::string_view key) const;

    // Every entry in page order.
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace kespplugin
