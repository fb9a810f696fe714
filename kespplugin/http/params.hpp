// An ordered map of text keys to text values, as query parameters and
// request headers need it: entries keep their insertion order, and putting
// a key that is already there replaces its value in place.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kespplugin::http {

using Params = std::vector<std::pair<std::string, std::string>>;

// Sets `key` to `value`: replaces the value of an existing entry with the
// same key (exact text, letter case included), else appends a new entry.
inline void put(Params& map, std::string key, std::string value) {
    for (auto& entry : map) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    map.emplace_back(std::move(key), std::move(value));
}

}  // namespace kespplugin::http
