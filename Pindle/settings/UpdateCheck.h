#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pindle {

// A release on the maker's feed.
struct Release {
    std::string surum;  // version text
    std::int64_t yapi = 0;  // build number
    std::string notlar;
    bool operator==(const Release&) const = default;
};

// The check of the maker's feed for a newer release. Main thread only.
class UpdateCheck {
public:
    virtual ~UpdateCheck() = default;
    // Starts checking in the background; returns at once.
    virtual void start() = 0;
    // The newer release to offer the user, if any.
    virtual std::optional<Release> offer() const = 0;

    // The page where a new release is downloaded.
    static constexpr std::string_view downloadPage = "https://pindle.app/pindle/?guncelle#kurulum";
};

// Until the feed is read: nothing is ever offered.
class UncheckedUpdates final : public UpdateCheck {
public:
    void start() override {}
    std::optional<Release> offer() const override { return std::nullopt; }
};

}  // namespace pindle
