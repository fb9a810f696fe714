// An ordered map of text keys to text values, as query parameters and
// request headers need it: entries keep their insertion order, and putting
// a key that is already there replaces its value in place.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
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

// Puts many entries into one map, each as put() would, in time linear in
// their number: it keeps the position of every key in an index. The map
// must not be changed in other ways while the writer is in use.
class ParamsWriter {
public:
    explicit ParamsWriter(Params& map) : map_(map) {
        position_.reserve(map.size());
        for (std::size_t i = 0; i < map.size(); ++i) position_.try_emplace(map[i].first, i);
    }

    void put(std::string key, std::string value) {
        const auto [it, added] = position_.try_emplace(key, map_.size());
        if (added)
            map_.emplace_back(std::move(key), std::move(value));
        else
            map_[it->second].second = std::move(value);
    }

private:
    Params& map_;
    std::unordered_map<std::string, std::size_t> position_;
};

}  // namespace kespplugin::http
