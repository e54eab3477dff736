/*
 * Runs a mascot director on a manual clock and scripted random bits, and records what it shows.
 * Cache and director are created on first use, so settings can be changed beforehand. Switches are
 * read through callbacks, so a test can flip them mid-run.
 */
#include "DirectorFixture.h"

#include <cmath>
#include <new>

namespace pindle::test {

DirectorTest::DirectorTest() {
    ensureQtApp();
    writePack(packs / "tov", "Tov", 64, fullClipSet());
}

DirectorTest::~DirectorTest() {
    // Members are destroyed in reverse order of declaration, which would take the director before
    // the tasks; clearing them here ends the scripts while it still exists.
    tasks.clear();
    tov_.reset();
}

CharacterCache& DirectorTest::cache() {
    if (!cache_) cache_ = std::make_unique<CharacterCache>(packs.path(), settings, clock);
    return *cache_;
}

MascotDirector& DirectorTest::tov() {
    if (tov_) return *tov_;
    MascotDirector::Surroundings surroundings;
    surroundings.frozenTime = [this] {
        if (exhausted) throw std::bad_alloc();
        return frozen;
    };
    surroundings.openDelay = [](bool reduce) { return reduce ? 0.0 : 0.15; };
    surroundings.reduceMotion = [this] { return reduced; };
    surroundings.randomBits = [this] {
        ++draws;
        if (bits.empty()) return std::uint64_t{0};
        const std::uint64_t next = bits.front();
        bits.pop_front();
        return next;
    };
    tov_ = std::make_unique<MascotDirector>(cache(), settings, clock, surroundings);
    tov_->setSounds(&sounds);
    QObject::connect(tov_.get(), &MascotDirector::changed, tov_.get(), [this] {
        // A signal that alters neither clip nor frame is dropped, so a clip restarting on the
        // frame already shown adds no entry.
        if (shown.empty() || shown.back().clip != tov_->clip() || shown.back().frame != tov_->frame())
            shown.push_back({now(), tov_->clip(), tov_->frame()});
    });
    return *tov_;
}

void DirectorTest::at(double t) {
    const double step = t - now();
    if (step > 0) clock.advance(step);
}

std::uint64_t DirectorTest::fraction(double f) {
    // With f = 1 this is 2^53 shifted up to 2^63, which fits; one more shift would wrap to 0.
    return static_cast<std::uint64_t>(std::llround(f * 9007199254740992.0)) << 10;
}

std::vector<Shown> DirectorTest::shownSince(double from) const {
    std::vector<Shown> result;
    for (const Shown& entry : shown)
        if (entry.t >= from - 1e-9) result.push_back(entry);
    return result;
}

std::vector<std::string> DirectorTest::clipsSince(double from) const {
    std::vector<std::string> result;
    for (const Shown& entry : shownSince(from))
        if (result.empty() || result.back() != entry.clip) result.push_back(entry.clip);
    return result;
}

void DirectorTest::run(Script script) {
    tasks.emplace_back(clock, std::move(script));
    tasks.back().start();
}

// The log must outlive the task, while the name is copied into the coroutine and survives the
// sleep.
Script logged(std::vector<std::string>* log, std::string name, double seconds) {
    log->push_back(name + " start");
    co_await sleep(seconds);
    log->push_back(name + " end");
}

}  // namespace pindle::test
