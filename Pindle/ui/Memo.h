#pragma once
#include <cstddef>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

// One value worked out from a key and kept until the key changes: what a view keeps between
// frames so that a frame redoes nothing whose inputs stayed the same. The key is compared
// before anything is copied, so a large text that did not change costs one comparison.
namespace pindle {

template <class Value, class... Key>
class Memo {
public:
    // The value for `key`, made with `make()` when the key differs from the last one.
    template <class Make, class... Args>
    const Value& get(Make&& make, const Args&... key) {
        if (!value_ || !(key_ == std::tie(key...))) {
            value_.reset();
            value_.emplace(std::forward<Make>(make)());
            key_ = std::tie(key...);
            ++made_;
        }
        return *value_;
    }
    // How many times the value was made; the count stands for the work a frame was spared.
    int made() const { return made_; }

private:
    std::tuple<Key...> key_;
    std::optional<Value> value_;
    int made_ = 0;
};

// Values worked out from many keys, for what a view redoes for each of many rows at every frame
// (a long title named and cut to its room). Bounded: once it holds `entries` values or keys and
// values of `bytes` (as the caller counts them), it starts anew.
template <class Key, class Value, class Hash = std::hash<Key>>
class MemoMap {
public:
    MemoMap(std::size_t entries, std::size_t bytes) : entries_(entries), bytes_(bytes) {}

    // The value for `key`, made with `make()` when not kept; `bytes` is what keeping it costs.
    template <class Make>
    Value get(const Key& key, std::size_t bytes, Make&& make) {
        if (const auto found = values_.find(key); found != values_.end()) return found->second;
        Value value = std::forward<Make>(make)();
        if (bytes > bytes_) return value;
        if (values_.size() >= entries_ || held_ + bytes > bytes_) {
            values_.clear();
            held_ = 0;
        }
        values_.emplace(key, value);
        held_ += bytes;
        return value;
    }
    std::size_t size() const { return values_.size(); }

private:
    std::size_t entries_;
    std::size_t bytes_;
    std::size_t held_ = 0;
    std::unordered_map<Key, Value, Hash> values_;
};

}  // namespace pindle
