#pragma once
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ModelFakes.h"
#include "PackFixtures.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "sound/TapPlayer.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

namespace pindle::test {

// Sounds asked for, with the time since the fixture's start.
class TimedTaps final : public TapPlayer {
public:
    explicit TimedTaps(const ManualClock& clock, Date start) : clock_(clock), start_(start) {}
    void play(int count) override { played.emplace_back(clock_.now() - start_, count); }
    std::vector<std::pair<double, int>> played;

private:
    const ManualClock& clock_;
    Date start_;
};

// A change of what the mascot shows, at a time since the fixture's start.
struct Shown {
    double t;
    std::string clip;
    int frame;
    bool operator==(const Shown&) const = default;
};

// A director on the manual clock with a pack of every clip (test::fullClipSet()), a scripted
// random source (0 when nothing is queued: the low end of every range, the first element of
// every list) and switches for Reduce Motion and a frozen panel clock.
class DirectorTest : public ::testing::Test {
protected:
    DirectorTest();
    ~DirectorTest() override;

    MascotDirector& tov();
    CharacterCache& cache();
    // Seconds since the fixture's start.
    double now() const { return clock.now() - start; }
    // Moves the clock to `t` seconds after the start, running every timer due by then.
    void at(double t);
    // Random bits that make randomIn give low + fraction × (high − low).
    static std::uint64_t fraction(double f);
    // What the mascot showed from `from` on (each change of clip or frame).
    std::vector<Shown> shownSince(double from) const;
    std::vector<std::string> clipsSince(double from) const;
    // Runs a script in a task of its own, as the director's callers' bodies do.
    void run(Script script);

    TempDir packs;
    TempDir home;
    ManualClock clock;
    Date start = clock.now();
    Settings settings{home / "settings.json"};
    TimedTaps sounds{clock, start};
    bool reduced = false;
    std::optional<Date> frozen;
    // Reading the panel's clock runs out of memory.
    bool exhausted = false;
    std::deque<std::uint64_t> bits;
    int draws = 0;
    std::vector<Shown> shown;
    std::vector<Task> tasks;

private:
    std::unique_ptr<CharacterCache> cache_;
    std::unique_ptr<MascotDirector> tov_;
};

// A body that logs its start, sleeps and logs its end.
Script logged(std::vector<std::string>* log, std::string name, double seconds);

}  // namespace pindle::test
