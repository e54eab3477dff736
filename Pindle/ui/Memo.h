#pragma once
#include <optional>
#include <tuple>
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

}  // namespace pindle
