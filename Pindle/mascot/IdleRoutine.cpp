// What the mascot does when nothing more important happens: it looks at a focused reply box,
// thinks while an agent waits, types while one works, falls asleep in the closed notch after
// ten quiet minutes, and now and then does something of its own while the panel is open.
#include <algorithm>

#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "settings/Settings.h"

namespace pindle {

namespace {

constexpr double sleepAfter = 600;
constexpr double walkTime = 1.5;

}  // namespace

std::string MascotDirector::pickActivity(const std::string& last) const {
    const QString activity = settings_.text(SettingKey::activity);
    std::vector<std::string> candidates;
    if (context_ == "done")
        candidates = {"walk", "thinking"};
    else if (activity == QStringLiteral("calm"))
        candidates = {"blink", "thinking"};
    else
        candidates = {"walk", "thinking", "look", "blink"};
    if (reduceMotion()) std::erase(candidates, std::string("walk"));
    std::erase(candidates, last);
    return candidates.empty() ? "thinking" : randomElement(candidates);
}

double MascotDirector::activityDelay() const {
    if (context_ == "done") return 25;
    const QString activity = settings_.text(SettingKey::activity);
    if (activity == QStringLiteral("lively")) return randomIn(6, 12);
    if (activity == QStringLiteral("calm")) return randomIn(20, 35);
    return randomIn(10, 20);
}

Script MascotDirector::routine() {
    Date eventAt = clock_.now() + randomIn(10, 20);
    Date workAt = clock_.now() + randomIn(20, 30);
    std::string last;
    for (;;) {
        co_await checkCancelled();
        characters_.prune();
        if (focused_) {
            showFrame("lookDown", 1);
            co_await sleep(0.6);
            continue;
        }
        if (context_ == "waiting") {
            co_await playClip("thinking", 1);
            co_await sleep(1.0);
            continue;
        }
        if (context_ == "working") {
            if (expanded_ && clock_.now() >= workAt) {
                // A short pause from typing now and then while the panel shows it.
                showFrame("idle", 0);
                co_await sleep(1);
                workAt = clock_.now() + randomIn(20, 30);
            }
            co_await playClip("typing", 1, expanded_ ? 8 : 6);
            continue;
        }
        if (!expanded_ && clock_.now() - lastActivity_ >= sleepAfter) {
            co_await playClip("sleep", 1);
            co_await sleep(2.0);
            continue;
        }
        showFrame("idle", 0);
        if (expanded_ && !reading_ && clock_.now() >= eventAt) {
            const std::string pick = pickActivity(last);
            co_await randomActivity(pick);
            eventAt = clock_.now() + activityDelay();
            last = pick;
        }
        co_await sleep(randomIn(4, 8));
        co_await playClip("blink", 1);
    }
}

Script MascotDirector::randomActivity(std::string pick) {
    if (pick == "walk") {
        setX(travel_, Animation::Curve::linear, walkTime);
        co_await playClip("walk", 2);
        showFrame("idle", 0);
        co_await sleep(0.3);
        setMirrored(true);
        setX(0, Animation::Curve::linear, walkTime);
        co_await playClip("walk", 2);
        setMirrored(false);
    } else if (pick == "look") {
        // The walk's first frame shows the mascot in profile, looking one way and then the other.
        showFrame("walk", 0);
        co_await sleep(0.8);
        setMirrored(true);
        co_await sleep(0.8);
        setMirrored(false);
    } else if (pick == "thinking") {
        co_await playClip("thinking", 1);
        co_await sleep(1.8);
    } else {
        co_await playClip("blink", 1);
    }
}

}  // namespace pindle
