// Which clicks a button takes, from where it was painted, since when, and where the pointer went.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "panel/ClickGuard.h"

namespace pindle {
namespace {

// Times in these tests are plain seconds given by the caller, with no real clock, so the wait is
// tested at its exact boundary without sleeping.
constexpr double still = ClickGuard::settleSeconds;
// Two equal buttons with a gap of 20 between them. The centre of the upper one, (160, 320), lies
// in no part of the lower, so a pointer there is on one button only.
const QRectF allowAt(100, 300, 120, 40);
const QRectF lower(100, 360, 120, 40);

ClickGuard::Buttons buttons(std::vector<std::pair<std::string, QRectF>> placed) {
    ClickGuard::Buttons out;
    for (auto& [id, rect] : placed) out.push_back({std::move(id), rect, true});
    return out;
}

// The pointer comes onto "İzin ver" of the first request, and the view paints what it shows.
ClickGuard restingOnAllow() {
    // Painting comes first, at time 0, and the pointer arrives after it; the cases count their
    // waits from that 0. The callback borrows the local list, so it may be called only while
    // pointerAt runs.
    ClickGuard guard;
    const ClickGuard::Buttons shown = buttons({{"allow:R1", allowAt}, {"allow:R2", lower}});
    guard.shown(shown, 0);
    guard.pointerAt(allowAt.center(), [&] { return shown; });
    return guard;
}

// After the first request went, the second's "İzin ver" moved up under the resting pointer.
void secondUnderThePointer(ClickGuard& guard, double t) { guard.shown(buttons({{"allow:R2", allowAt}}), t); }

// Two answers are checked side by side. takes needs the button drawn at that very place for the
// settle time. takesPointer needs the same and, besides, that the pointer moved onto the button
// while it lay there. So a button that slides under a resting hand can take an assistive press but
// not a mouse click meant for its predecessor.
TEST(ClickGuardTest, AButtonTakesAClickOnceStillAndAPointersClickOnceThePointerMovedOntoIt) {
    struct Case {
        const char* what;
        std::function<void(ClickGuard&)> then;
        std::string key;
        QRectF at;
        double t;
        bool takes, takesPointer;
    };
    const QPointF on = allowAt.center();
    const auto noButtons = [] { return ClickGuard::Buttons{}; };
    // The wait is inclusive: a button painted at 0 is accepted at exactly the settle time and
    // refused at half of it. Cases asked at 60 are far beyond it, so a refusal there comes from
    // the pointer rule alone.
    const std::vector<Case> cases = {
        {"the button the pointer came onto, still long enough", [](ClickGuard&) {}, "allow:R1", allowAt, still,
         true, true},
        {"the same, a moment after it was painted", [](ClickGuard&) {}, "allow:R1", allowAt, still / 2, false,
         false},
        {"a button the pointer is not on: an assistive tool's press only", [](ClickGuard&) {}, "allow:R2", lower,
         still, true, false},
        {"where it is no longer drawn", [](ClickGuard&) {}, "allow:R1", lower, still, false, false},
        {"a button gone", [](ClickGuard& g) { g.shown({}, 1); }, "allow:R1", allowAt, 5, false, false},
        {"another button came under the resting pointer, long ago",
         [](ClickGuard& g) { secondUnderThePointer(g, 1); }, "allow:R2", allowAt, 60, true, false},
        {"told again where the pointer rests, give or take a rounding",
         [&](ClickGuard& g) {
             secondUnderThePointer(g, 1);
             // A shift of 0.2 is treated as the same resting place, so the click stays refused.
             // The next case moves by a whole unit and is accepted.
             g.pointerAt(on + QPointF(0.2, -0.2), [] { return buttons({{"allow:R2", allowAt}}); });
         },
         "allow:R2", allowAt, 60, true, false},
        {"the pointer then moved within it",
         [&](ClickGuard& g) {
             secondUnderThePointer(g, 1);
             g.pointerAt(on + QPointF(1, 0), [] { return buttons({{"allow:R2", allowAt}}); });
         },
         "allow:R2", allowAt, 60, true, true},
        {"the pointer went somewhere unknown and came back to where it rested",
         [&](ClickGuard& g) {
             secondUnderThePointer(g, 1);
             // After this call the last known place no longer counts, so even the identical point
             // reported next is a move onto the button.
             g.pointerMoved();
             g.pointerAt(on, [] { return buttons({{"allow:R2", allowAt}}); });
         },
         "allow:R2", allowAt, 60, true, true},
        {"the pointer moved off it and back onto it",
         [&](ClickGuard& g) {
             g.pointerAt(QPointF(10, 10), noButtons);
             g.pointerAt(on, [] { return buttons({{"allow:R1", allowAt}, {"allow:R2", lower}}); });
         },
         "allow:R1", allowAt, still, true, true},
        {"the pointer moved where it lay before it came",
         [&](ClickGuard& g) {
             // Order matters: this move happens while R1 is still there. R2 arrives afterwards and
             // does not inherit it, although the pointer lies within both.
             g.pointerAt(on + QPointF(1, 0), [] { return buttons({{"allow:R1", allowAt}, {"allow:R2", lower}}); });
             secondUnderThePointer(g, 1);
         },
         "allow:R2", allowAt, 60, true, false},
        {"the button the pointer is on moved, still under it",
         [](ClickGuard& g) { g.shown(buttons({{"allow:R1", allowAt.translated(0, 10)}}), 1); }, "allow:R1",
         allowAt.translated(0, 10), 1 + still, true, true},
        {"the button the pointer was on went and came again under it",
         [](ClickGuard& g) {
             // Disappearing for one paint ends the pointer's claim even though the same key
             // returns to the same place. A button that merely shifts by 10 keeps it, since the
             // pointer at y 320 is still inside 310 to 350.
             g.shown({}, 1);
             g.shown(buttons({{"allow:R1", allowAt}}), 2);
         },
         "allow:R1", allowAt, 60, true, false},
    };
    // A fresh guard for each case, because the steps change its state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClickGuard guard = restingOnAllow();
        c.then(guard);
        EXPECT_EQ(guard.takes(c.key, c.at, c.t), c.takes);
        EXPECT_EQ(guard.takesPointer(c.key, c.at, c.t), c.takesPointer);
    }
}

// Where the buttons lie is asked only when the pointer went somewhere: a pointer told again and
// again where it rests costs no drawing of the content.
TEST(ClickGuardTest, TheButtonsAreAskedOnlyForAMove) {
    ClickGuard guard;
    int asked = 0;
    const auto count = [&] {
        ++asked;
        return ClickGuard::Buttons{};
    };
    // Only the first point and the step to 6 count as moves. The repeats and the shift of 0.1 do
    // not call back, which leaves two calls for five reports.
    for (const QPointF at : {QPointF(5, 5), QPointF(5, 5), QPointF(5.1, 5), QPointF(6, 5), QPointF(6, 5)})
        guard.pointerAt(at, count);
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace pindle
