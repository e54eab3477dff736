#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <variant>
#include <thread>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QObject>
#include <QTimer>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QToolTip>
#include <QWidget>

#include "AnswerFakes.h"
#include "ModelFakes.h"
#include "PanelTestSupport.h"
#include "RivirOzid/DecisionOutput.h"
#include "decisions/DecisionCard.h"
#include "decisions/ReadRecord.h"
#include "decisions/ReplyInput.h"
#include "panel/LimitCard.h"
#include "panel/LimitViews.h"
#include "limits/ProviderTable.h"
#include "panel/ClosedStripProviders.h"
#include "panel/NotchFrame.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "panel/PanelPicture.h"
#include "ui/PaintOps.h"
#include "ui/TextStyle.h"
#include "panel/PanelStyle.h"
#include "panel/PointerTracker.h"
#include "panel/SessionRow.h"
#include "settings/UpdateCheck.h"

// Blocks of at least `largeFrom` bytes taken through operator new while it is set: a frame that
// copies a large request shows here.
namespace {
std::atomic<std::size_t> largeFrom{0};
std::atomic<int> largeBlocks{0};
}  // namespace

void* operator new(std::size_t size) {
    const std::size_t from = largeFrom.load(std::memory_order_relaxed);
    if (from > 0 && size >= from) largeBlocks.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size > 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace pindle {
namespace {

using test::FakeDesktopEffects;
using test::FakeHeldHooks;

constexpr std::uint32_t here = 3;
const Date start{800000000};

struct WidgetApp {
    WidgetApp() { test::ensureWidgetApp(); }
};

class NotchViewTest : public ::testing::Test {
protected:
    void build(NotchPlacement placement = {here, 220, 24, 1, 0}, UpdateCheck* updates = nullptr) {
        NotchViewSetup setup;
        setup.updates = updates;
        setup.openDownload = [this] { ++downloads; };
        setup.placement = placement;
        setup.surfaceChanged = [this](Size s) { surfaces.push_back(s); };
        setup.closedExtraChanged = [this](double w) { widenings.push_back(w); };
        setup.services = h.panelServices();
        view = std::make_unique<NotchView>(*h.store, h.store->actions(), clock, desktop, setup);
        view->resize(static_cast<int>(720 * placement.scale), static_cast<int>(760 * placement.scale));
    }
    void open() {
        h.store->setActiveScreen(here);
        h.store->setExpanded(true);
    }
    void close() { h.store->setExpanded(false); }
    void freeze(double seconds) { clock.setFrozen(start + seconds); }
    // The pointer pass reports the pointer gone from every open panel.
    void leavePanel() {
        PointerTracker::shared().send(QPointF(-100, -100));
        PointerTracker::shared().send(std::nullopt);
    }
    QImage picture() { return view->grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    // The open panel at rest: its header, the open content and the padding under it.
    double openHeight() { return 88 + view->contentAt(clock.now().seconds).piece.height + 12; }

    WidgetApp app;
    test::StoreHarness h;
    PanelClock clock;
    FakeDesktopEffects desktop;
    std::vector<Size> surfaces;
    std::vector<double> widenings;
    std::unique_ptr<NotchView> view;
    int downloads = 0;
};

// The hits of the open content of this kind.
template <class Kind>
std::vector<ContentHit> hitsFor(const OpenContent::Drawing& content) {
    std::vector<ContentHit> found;
    for (const ContentHit& hit : content.piece.hits)
        if (hit.is<Kind>()) found.push_back(hit);
    return found;
}

void send(QWidget& widget, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The user looks at the panel a moment before clicking: what it shows has been painted and has
// stood still long enough to take a click.
void lookAt(NotchView& view, PanelClock& clock) {
    view.grab();
    clock.setFrozen(clock.now() + ClickGuard::settleSeconds);
}

TEST_F(NotchViewTest, KeepAwakeShowsItsCupAndTheMascotsBubbleTurnsItOff) {
    build();
    open();
    freeze(5);
    double t = clock.now().seconds;
    const std::size_t plain = view->displayList(t).layers.size();
    h.caffeine->onFlag = true;
    view->update();
    EXPECT_GT(view->displayList(t).layers.size(), plain) << "the cup";
    EXPECT_FALSE(placedKeepAwake(view->frameAt(t), {here, 220, 24, 1, 0}, true, true).bubble);

    // Resting on the mascot brings the bubble out beside it.
    send(*view, QEvent::MouseMove, view->mascotRect(t).center());
    freeze(6);
    t = clock.now().seconds;
    const NotchFrame frame = view->frameAt(t);
    const KeepAwakeDrawing drawn = placedKeepAwake(frame, {here, 220, 24, 1, 0}, true, true);
    ASSERT_TRUE(drawn.bubble);
    ASSERT_TRUE(drawn.button);
    EXPECT_GT(drawn.bubble->left(), view->mascotRect(t).left());
    // Its switch turns keep-awake off; moving onto the bubble keeps it shown.
    const QPointF onSwitch = frame.canvasTransform.mapRect(*drawn.button).center();
    send(*view, QEvent::MouseMove, onSwitch);
    send(*view, QEvent::MouseButtonPress, onSwitch);
    send(*view, QEvent::MouseButtonRelease, onSwitch);
    EXPECT_FALSE(h.caffeine->onFlag);
    freeze(7);
    EXPECT_TRUE(view->frameAt(clock.now().seconds).mascot.bubble);
}

TEST_F(NotchViewTest, TheOpenPanelOffersANewerReleaseUntilItIsSkipped) {
    UpdateCheck updates(1, h.settings, h.clock, [](UpdateCheck::Done) {});
    build({here, 220, 24, 1, 0}, &updates);
    open();
    freeze(5);
    const double t = clock.now().seconds;
    EXPECT_TRUE(hitsFor<Act::OpenDownload>(view->contentAt(t)).empty());
    updates.remember(Release{"1.4", 140, {"Yeni"}});
    const double before = view->contentAt(t).piece.height;
    ASSERT_EQ(hitsFor<Act::OpenDownload>(view->contentAt(t)).size(), 1u);
    const auto skip = hitsFor<Act::SkipUpdate>(view->contentAt(t));
    ASSERT_EQ(skip.size(), 1u);
    EXPECT_EQ(skip[0].help, "Bu sürümü geç");
    // Skipping that build takes the notice and its room away.
    updates.skip();
    EXPECT_TRUE(hitsFor<Act::SkipUpdate>(view->contentAt(t)).empty());
    EXPECT_LT(view->contentAt(t).piece.height, before);
}

TEST_F(NotchViewTest, ReadsTheStoreTheSettingsAndTheDesktop) {
    freeze(0);
    h.store->appendSession(test::makeSession(Agent::codex, "c1", SessionState::working, h.clock.now()));
    h.store->appendSession(test::makeSession(Agent::grok, "g1", SessionState::finished, h.clock.now()));
    h.settings.set(SettingKey::glassTint, 0.7);
    h.settings.set(SettingKey::widenWhileWorking, false);
    desktop.motionReduced = true;
    desktop.composited = true;
    build();
    const NotchReading& r = view->reading();
    EXPECT_EQ(r.busyProviders, std::vector<Provider>{Provider::codex});
    EXPECT_EQ(r.cards, std::vector<std::string>{"grok:g1"});
    EXPECT_FALSE(r.autoFocusAgent) << "no card is aimed at";
    // Aimed at a card: the beam's colour is its agent's.
    h.store->setAutoFocus("grok:g1");
    EXPECT_EQ(view->reading().autoFocusAgent, Agent::grok);
    EXPECT_DOUBLE_EQ(r.glassTint, 0.7);
    EXPECT_FALSE(r.widen);
    EXPECT_TRUE(r.reduceMotion);
    EXPECT_FALSE(r.reduceTransparency);
    EXPECT_FALSE(r.solid);
    view->setSolid(true);
    EXPECT_TRUE(view->reading().solid);
    // A change of a setting is read at once.
    h.settings.set(SettingKey::glassTint, 0.2);
    EXPECT_DOUBLE_EQ(view->reading().glassTint, 0.2);
    desktop.composited = false;
    h.store->setGulpTick(h.store->gulpTick() + 1);
    EXPECT_TRUE(view->reading().reduceTransparency);
}

// Hook events applied as one batch are read once, at the batch's end, with every change in;
// outside a batch each change is read at once.
TEST_F(NotchViewTest, ABatchOfHookEventsIsReadOnceAtItsEnd) {
    freeze(0);
    build();
    open();
    const std::uint64_t before = view->modelReads();
    h.store->applyBatch([&] {
        for (int i = 0; i < 12; ++i) {
            const std::string n = std::to_string(i);
            h.store->appendSession(test::makeDecision(Agent::claude, "p" + n, "R" + n, h.clock.now()));
            h.store->setAutoFocus("claude:p" + n + ":R" + n);
        }
        EXPECT_EQ(view->modelReads(), before);
    });
    EXPECT_EQ(view->modelReads(), before + 1);
    EXPECT_EQ(view->reading().cards.size(), 12u);
    const double batched = view->contentAt(clock.now().seconds).piece.height;
    view->sync();
    EXPECT_EQ(view->contentAt(clock.now().seconds).piece.height, batched);

    h.store->appendSession(test::makeSession(Agent::codex, "c1", SessionState::finished, h.clock.now()));
    EXPECT_EQ(view->modelReads(), before + 3);
    EXPECT_EQ(view->reading().cards.size(), 13u);
}

TEST_F(NotchViewTest, OpeningAndClosingReachTheStoreAndTheLimits) {
    freeze(0);
    build();
    EXPECT_EQ(widenings, std::vector<double>{0});
    EXPECT_EQ(surfaces, std::vector<Size>{(Size{220, 24})});
    open();
    EXPECT_TRUE(view->model().state().motion.open);
    ASSERT_EQ(h.usage->refreshes.size(), 1u);
    EXPECT_EQ(h.usage->refreshes[0], (std::pair<bool, std::optional<Provider>>{false, std::nullopt}));
    EXPECT_TRUE(h.usage->panelOpen());
    ASSERT_FALSE(h.tov->updates.empty());
    EXPECT_TRUE(h.tov->updates.back().expanded);
    // A frozen clock holds the frame: nothing runs.
    EXPECT_FALSE(view->frames().running());
    freeze(0.08);
    const double midWidth = view->frameAt(start.seconds + 0.08).shape.width;
    EXPECT_GT(midWidth, 220);
    EXPECT_LT(midWidth, 520);
    freeze(3);
    EXPECT_EQ(view->frameAt(start.seconds + 3).shape, (NotchShape{520, openHeight(), 10, 22}));
    EXPECT_EQ(surfaces.back(), (Size{520, openHeight()}));
    close();
    EXPECT_FALSE(h.usage->panelOpen());
    EXPECT_FALSE(h.tov->updates.back().expanded);
    EXPECT_EQ(h.usage->refreshes.size(), 1u);
    freeze(6);
    EXPECT_EQ(surfaces.back(), (Size{220, 24}));
}

TEST_F(NotchViewTest, FramesRunWhileTheSpringsMoveAndStopAtRest) {
    build();
    view->show();
    ASSERT_TRUE(test::runUntil([&] { return view->frames().framesPainted() > 0; }, 2000));
    EXPECT_FALSE(view->frames().running());
    open();
    EXPECT_TRUE(view->frames().running());
    ASSERT_TRUE(test::runUntil([&] { return !view->frames().running(); }, 5000));
    const auto painted = view->frames().framesPainted();
    EXPECT_GT(painted, 10);
    const double now = clock.now().seconds;
    EXPECT_FALSE(view->model().animating(now));
    EXPECT_EQ(view->frameAt(now).shape, (NotchShape{520, openHeight(), 10, 22}));
    // At rest nothing is painted and no timer is left behind.
    test::runUntil([] { return false; }, 300);
    EXPECT_EQ(view->frames().framesPainted(), painted);
    for (const QTimer* timer : view->findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
}

TEST_F(NotchViewTest, APaintOnlyPaintsTheFrameRanItsHandlersBefore) {
    build();  // on the running clock, never shown: no frame runs by itself
    open();
    const std::size_t reported = surfaces.size();
    const std::size_t refreshes = h.usage->refreshes.size();
    const std::size_t updates = h.tov->updates.size();
    const bool panelOpen = h.usage->panelOpen();
    const int reads = view->contentReads();
    // The opening has moved the surface on since, but painting it reports nothing, tells the
    // store and the limits nothing and reads nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    picture();
    picture();
    EXPECT_EQ(surfaces.size(), reported);
    EXPECT_EQ(h.usage->refreshes.size(), refreshes);
    EXPECT_EQ(h.usage->panelOpen(), panelOpen);
    EXPECT_EQ(h.tov->updates.size(), updates);
    EXPECT_EQ(view->contentReads(), reads);
    // The next frame runs the handlers: the grown surface is reported then.
    view->frameTick();
    ASSERT_GT(surfaces.size(), reported);
    EXPECT_GT(surfaces.back().width, 220);
}

TEST_F(NotchViewTest, TheContentIsReadOnceAChangeAndDrawnOnceAFrame) {
    h.store->appendSession(test::makeSession(Agent::claude, "c1", SessionState::finished, h.clock.now()));
    h.store->appendSession(test::makeSession(Agent::codex, "w1", SessionState::working, h.clock.now()));
    freeze(0);
    build();
    int draws = 0;
    view->setCardDrawer([&draws](const Session&, double, double) {
        ++draws;
        ContentPiece piece;
        piece.height = 60;
        return piece;
    });
    open();
    freeze(3);
    const int reads = view->contentReads();
    for (const double t : {3.1, 3.2, 3.3}) {
        SCOPED_TRACE(t);
        draws = 0;
        // A frame: the clock moves on, then the frame is painted (twice, as an expose may ask).
        freeze(t);
        picture();
        picture();
        EXPECT_LE(draws, 1);
    }
    EXPECT_EQ(view->contentReads(), reads);
    // A change of the store is read once, however often the content is asked for after it.
    h.store->setNotice("Bir not");
    picture();
    view->contentAt(clock.now().seconds);
    picture();
    EXPECT_EQ(view->contentReads(), reads + 1);
    const OpenContent::Drawing drawn = view->contentAt(clock.now().seconds);
    EXPECT_TRUE(std::any_of(drawn.piece.layers.begin(), drawn.piece.layers.end(),
                            [](const Layer& layer) { return layer.name == "notice:Bir not"; }));
}

// Assistive tools are told of a change right after the view laid it out: they read that drawing,
// however late they ask, rather than building all of the content again; the next change is read.
TEST_F(NotchViewTest, TheAccessibleElementsReadTheContentAsLastLaidOut) {
    for (int i = 0; i < 40; ++i)
        h.store->appendSession(test::makeSession(Agent::codex, "w" + std::to_string(i), SessionState::working,
                                                 h.clock.now()));
    freeze(0);
    build();
    open();
    freeze(3);
    clock.setFrozen(std::nullopt);  // the clock runs on from here, the panel long at rest
    const auto named = [&](const QString& name) {
        const std::vector<PlacedElement> elements = view->accessibleElements();
        return std::any_of(elements.begin(), elements.end(),
                           [&](const PlacedElement& e) { return e.accessible.name == name; });
    };
    for (const char* notice : {"Bir not", "İkinci not"}) {
        SCOPED_TRACE(notice);
        h.store->setNotice(notice);
        const int builds = view->contentBuilds();
        // Asked a few frames later, with nothing drawn since.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(named(QString::fromUtf8(notice)));
        EXPECT_EQ(view->contentBuilds(), builds);
    }
}

// More held requests than a card's layout could once be kept for, each an MCP input of many
// keys: a frame at rest, or after a change of the store that leaves the cards as they were, lays
// out no card again and draws only the cards in or near the window.
TEST_F(NotchViewTest, AFrameAmongManyLargeCardsDrawsOnlyTheCardsInView) {
    // Each value is longer than the code block's line: every card's code is wrapped, which the
    // count of lines laid out shows.
    std::string input = "{";
    for (int k = 0; k < 40; ++k) {
        input += (k > 0 ? ",\"alan" : "\"alan") + std::to_string(k) + "\":\"";
        for (int w = 0; w < 12; ++w) input += "değer" + std::to_string(k * 12 + w) + " ";
        input += '"';
    }
    input += '}';
    h.store->applyBatch([&] {
        for (int i = 0; i < 200; ++i) {
            const std::string n = std::to_string(i);
            Session card = test::makeDecision(Agent::claude, "p" + n, "R" + n, h.clock.now() - i);
            card.toolName = "mcp__depo__kaydet";
            card.toolInput = input;
            h.store->appendSession(card);
        }
    });
    freeze(0);
    build();
    open();
    freeze(3);
    picture();
    ASSERT_EQ(view->reading().cards.size(), 200u);
    // Opening on them draws the cards in view and a few more; the others are learned over the
    // next turns of the loop, each drawing only a few, so that what the bridge hands over in
    // between is not kept waiting.
    const auto heights = [&] { return view->cardState().heights.size(); };
    EXPECT_LT(heights(), 60u);
    std::size_t mostLearned = 0;
    for (int turn = 0; turn < 400 && heights() < 200; ++turn) {
        const std::size_t before = heights();
        QCoreApplication::processEvents();
        mostLearned = std::max(mostLearned, heights() - before);
    }
    ASSERT_EQ(heights(), 200u);
    EXPECT_LT(mostLearned, 60u);
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"frame", [&] { freeze(3.1); }},
        {"frame", [&] { freeze(3.2); }},
        {"change", [&] { h.store->setGulpTick(h.store->gulpTick() + 1); }},
        {"frame", [&] { freeze(3.3); }},
    };
    const int reads = view->contentReads();
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        const std::uint64_t laidOut = TextStyle::layoutCount();
        const std::size_t kept = view->cardState().layouts.size();
        step();
        picture();
        view->contentAt(clock.now().seconds);  // as a hit test or the frame's moving parts ask
        EXPECT_EQ(TextStyle::layoutCount(), laidOut);
        EXPECT_EQ(view->cardState().layouts.size(), kept);
    }
    EXPECT_EQ(view->contentReads(), reads + 1);  // the change was read
    // The cards out of view are still placed: the list scrolls over all of them.
    const OpenContent::Drawing drawn = view->contentAt(clock.now().seconds);
    const auto cards = std::find_if(drawn.piece.scrolls.begin(), drawn.piece.scrolls.end(),
                                    [](const ScrollArea& s) { return s.key == "cards"; });
    ASSERT_NE(cards, drawn.piece.scrolls.end());
    EXPECT_GT(cards->maxOffset, 200 * 100.0);
    const auto drawnCards = std::count_if(drawn.piece.layers.begin(), drawn.piece.layers.end(), [](const Layer& l) {
        return l.name.starts_with("card:") && l.name.ends_with(":back");
    });
    EXPECT_GT(drawnCards, 0);
    EXPECT_LT(drawnCards, 12);
}

TEST_F(NotchViewTest, AClosedStripWithOneWorkingSessionRepaintsOnlyItsSpinnerAfterWhatWasQueued) {
    h.store->appendSession(test::makeSession(Agent::claude, "w1", SessionState::working, h.clock.now()));
    build();
    test::PaintLog log(*view);
    view->show();
    ASSERT_TRUE(test::runUntil([&] { return view->badgeFramesRunning(); }, 2000));
    const QRect spinner = view->movingRegion(clock.now().seconds).boundingRect();
    ASSERT_FALSE(spinner.isEmpty());
    EXPECT_LE(spinner.width(), 32);
    EXPECT_LE(spinner.height(), 32);
    test::runUntil([] { return false; }, 150);
    log.regions.clear();
    test::runUntil([] { return false; }, 300);
    ASSERT_GE(log.regions.size(), 3u);
    for (const QRegion& region : log.regions) EXPECT_TRUE(spinner.contains(region.boundingRect())) << region.boundingRect().width();

    // A tick posts its paint instead of painting there and then: a paint may wait long for a
    // slow display server, and what the bridge queued meanwhile (a call to the store, as it
    // hands over hook events) is handled before it. No tick comes while its paint is due.
    QTimer* ticks = nullptr;
    // While a paint is due no tick is: looked for as the loop turns, until one is.
    test::runUntil(
        [&] {
            for (QTimer* timer : view->findChildren<QTimer*>())
                if (timer->isActive() && timer->isSingleShot() && timer->interval() < 50) ticks = timer;
            return ticks != nullptr;
        },
        2000);
    ASSERT_TRUE(ticks);
    log.regions.clear();
    // As the single-shot timer fires: inactive by then.
    ticks->stop();
    QMetaObject::invokeMethod(ticks, "timeout");
    EXPECT_TRUE(log.regions.empty());
    EXPECT_FALSE(ticks->isActive());
    EXPECT_TRUE(view->badgeFramesRunning());
    std::optional<std::size_t> paintsBeforeHandOver;
    QMetaObject::invokeMethod(view.get(), [&] { paintsBeforeHandOver = log.regions.size(); }, Qt::QueuedConnection);
    ASSERT_TRUE(test::runUntil([&] { return !log.regions.empty(); }, 2000));
    EXPECT_EQ(paintsBeforeHandOver, std::optional<std::size_t>(0));
    ASSERT_EQ(log.regions.size(), 1u);
    EXPECT_TRUE(spinner.contains(log.regions[0].boundingRect()));
    // The next tick counts from the paint.
    EXPECT_TRUE(ticks->isActive());
}

// The store's clock moves on at its ticks, 5 s apart while the panel is closed and no card
// shows. A request that comes between two ticks counts down from its own deadline on its very
// first frame: all 60 s of its window, not the 65 the last tick's clock makes of it.
TEST_F(NotchViewTest, TheCountdownShowsTheRequestsTimeLeftFromTheFirstFrame) {
    freeze(5);
    const Date shown = clock.now();
    h.clock.set(shown);
    h.store->setNow(shown - 5);  // the last tick
    build();
    Session card = test::makeDecision(Agent::claude, "p1", "R1", shown);
    card.deadline = shown + 60;
    h.store->appendSession(card);
    open();
    const auto texts = [this] {
        std::vector<QString> found;
        for (const Layer& layer : view->contentAt(clock.now().seconds).piece.layers)
            if (layer.name == "card:claude:p1:R1")
                for (const PaintOp& op : layer.ops)
                    for (const TextRun& run : op.runs) found.push_back(run.text);
        return found;
    };
    const auto shows = [&](const QString& text) {
        const std::vector<QString> found = texts();
        return std::find(found.begin(), found.end(), text) != found.end();
    };
    EXPECT_TRUE(shows("60"));
    EXPECT_FALSE(shows("65"));
    // A second later, whatever the store's clock says.
    freeze(6);
    EXPECT_TRUE(shows("59"));
}

// A permission request opens the panel on its card; nobody looks, and 20 s later the panel
// closes by itself. For the rest of the request's window the closed strip says that an agent
// waits: its counter, filled with the agent's colour, is drawn and seen.
TEST_F(NotchViewTest, TheClosedStripShowsAWaitingRequestForItsWholeWindow) {
    freeze(0);
    build();
    view->show();
    Session card = test::makeDecision(Agent::claude, "p1", "R1", h.clock.now());
    card.deadline = h.clock.now() + 60;
    h.store->appendSession(card);
    h.store->setActiveScreen(here);
    h.store->setAutoFocus(card.id());
    h.store->setExpanded(true);
    freeze(5);
    view->grab();
    h.store->setExpanded(false);  // the auto-collapse, 20 s after the request
    freeze(30);
    const QImage image = picture();
    const NotchFrame frame = view->frameAt(clock.now().seconds);
    EXPECT_FALSE(frame.content.shown);
    EXPECT_EQ(frame.row.opacity, 1);
    const auto counter = std::find_if(frame.strip.begin(), frame.strip.end(), [](const NotchFrame::StripSlot& slot) {
        return slot.item.provider == Provider::claude && slot.item.counter;
    });
    ASSERT_NE(counter, frame.strip.end()) << frame.strip.size() << " items";
    EXPECT_EQ(counter->item.busy.waiting, 1);
    const QRect drawn = (QTransform::fromTranslate(surfaceLeft(frame), 0) * frame.canvasTransform)
                            .mapRect(QRectF(counter->rect.x, counter->rect.y, counter->rect.width, counter->rect.height))
                            .toAlignedRect();
    int coloured = 0;
    for (int y = drawn.top(); y <= drawn.bottom(); ++y)
        for (int x = drawn.left(); x <= drawn.right(); ++x)
            if (image.pixelColor(x, y).red() > 150) ++coloured;
    EXPECT_GT(coloured, drawn.width() * drawn.height() / 4) << "the filled ring";
}

TEST_F(NotchViewTest, PaintsTheStripAndTheFlatOpenPanel) {
    freeze(0);
    build();
    QImage image = picture();
    EXPECT_EQ(image.pixelColor(360, 12), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(360, 40).alpha(), 0);
    EXPECT_EQ(image.pixelColor(100, 12).alpha(), 0);
    open();
    freeze(3);
    image = picture();
    // No compositor: flat black all over the open body.
    EXPECT_EQ(image.pixelColor(360, 60), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(110, 95), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(360, static_cast<int>(openHeight()) + 2).alpha(), 0);
    EXPECT_EQ(image.pixelColor(90, 50).alpha(), 0);
}

TEST_F(NotchViewTest, GlassIsTintedAndShowsTheBlurredBackdrop) {
    desktop.composited = true;
    // Left half red, right half blue: the glass must soften the edge between them.
    desktop.picture = QImage(520, 720, QImage::Format_ARGB32_Premultiplied);
    desktop.picture.fill(Qt::blue);
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 260; ++x) desktop.picture.setPixelColor(x, y, Qt::red);
    freeze(0);
    build();
    view->show();
    open();
    ASSERT_EQ(desktop.captures.size(), 1u);
    EXPECT_EQ(desktop.captures[0].size(), QSize(520, 720));
    const Backdrop& backdrop = view->backdrop();
    ASSERT_FALSE(backdrop.isNull());
    EXPECT_EQ(backdrop.origin, QPointF(100, 0));
    EXPECT_EQ(backdrop.image.size(), QSize(520, 720));
    const QColor left = backdrop.image.pixelColor(100, 300);
    const QColor edge = backdrop.image.pixelColor(259, 300);
    EXPECT_GT(left.red(), 240);
    EXPECT_GT(edge.red(), 60);
    EXPECT_GT(edge.blue(), 60);

    freeze(3);
    const QImage image = picture();
    // Under the strip it stays solid black; lower down the backdrop shows through the tint.
    EXPECT_EQ(image.pixelColor(360, 10), QColor(Qt::black));
    const QColor glass = image.pixelColor(200, 90);
    EXPECT_GT(glass.red(), 100);
    EXPECT_LT(glass.red(), 200);
    EXPECT_EQ(glass.alpha(), 255);
    // Closed again, the picture is let go.
    close();
    freeze(6);
    picture();
    EXPECT_TRUE(view->backdrop().isNull());
}

TEST_F(NotchViewTest, WithoutABackdropTheGlassIsTintOnly) {
    desktop.composited = true;
    freeze(0);
    build();
    open();
    freeze(3);
    const QImage image = picture();
    EXPECT_NEAR(image.pixelColor(200, 90).alpha(), 0.4 * 255, 3);
    EXPECT_EQ(image.pixelColor(200, 90).red(), 0);
}

TEST_F(NotchViewTest, CompositorBlurIsAskedForTheGlassWhileItShows) {
    desktop.composited = true;
    desktop.blurs = true;
    freeze(0);
    build();
    view->show();
    open();
    EXPECT_TRUE(desktop.captures.empty());  // the compositor blurs; nothing to capture
    freeze(3);
    picture();
    ASSERT_FALSE(desktop.blurRequests.empty());
    const QRegion open = desktop.blurRequests.back().second;
    EXPECT_EQ(open.boundingRect().topLeft(), QPoint(100, 0));
    EXPECT_EQ(open.boundingRect().width(), 520);
    // The body's rounded bottom, made into whole pixels.
    EXPECT_NEAR(open.boundingRect().height(), openHeight(), 1.5);
    close();
    freeze(6);
    picture();
    EXPECT_TRUE(desktop.blurRequests.back().second.isEmpty());
}

TEST_F(NotchViewTest, ScaleReachesWhatThePanelContains) {
    freeze(0);
    build({here, 220 / 1.3, 24, 1.3, 0});
    QWidget child(view.get());
    QObject grandchild(&child);
    EXPECT_DOUBLE_EQ(notchScale(&grandchild), 1.3);
    QObject outside;
    EXPECT_DOUBLE_EQ(notchScale(&outside), 1.0);
}


std::vector<std::string> layerNames(const DisplayList& list, const std::string& prefix) {
    std::vector<std::string> names;
    for (const Layer* layer : list.named(prefix)) names.push_back(layer->name);
    return names;
}

QString layerText(const DisplayList& list, const std::string& name) {
    QString all;
    if (const Layer* layer = list.layer(name))
        for (const PaintOp& op : layer->ops)
            for (const TextRun& r : op.runs) all += r.text + "|";
    return all;
}

TEST_F(NotchViewTest, LimitReadingsShowInTheStripTheTilesAndTheCard) {
    test::installClaudeAndCodex();
    freeze(0);
    h.settings.set(SettingKey::limitStripCount, qint64(2));
    AgentLimits claude;
    claude.session = LimitWindow{42, h.clock.now() + 3600, std::nullopt};
    claude.weekly = LimitWindow{17, h.clock.now() + 3 * 86400, std::nullopt};
    claude.asOf = h.clock.now();
    AgentLimits codex;
    codex.problem = "giriş yok";
    h.usage->publish({{Provider::claude, claude}, {Provider::codex, codex}});
    build({here, 220, 24, 1, 0});
    EXPECT_EQ(view->reading().providersWithLimits, (std::vector<Provider>{Provider::claude, Provider::codex}));
    DisplayList list = view->displayList(clock.now().seconds);
    EXPECT_EQ(layerNames(list, "mini-limit-"),
              (std::vector<std::string>{"mini-limit-claude", "mini-limit-codex"}));
    EXPECT_TRUE(list.named("limit-tile-").empty());

    // Hidden limits leave the strip without readings.
    h.settings.set(SettingKey::showLimits, false);
    EXPECT_TRUE(layerNames(view->displayList(clock.now().seconds), "mini-limit-").empty());
    h.settings.set(SettingKey::showLimits, true);

    open();
    freeze(3);
    const double t = clock.now().seconds;
    list = view->displayList(t);
    EXPECT_TRUE(list.named("mini-limit-").empty());
    EXPECT_EQ(layerNames(list, "limit-tile-"),
              (std::vector<std::string>{"limit-tile-claude", "limit-tile-codex"}));
    EXPECT_TRUE(layerText(list, "limit-tile-claude").contains("%42|"));
    EXPECT_TRUE(layerText(list, "limit-tile-codex").contains("Okunamadı|giriş yok|"));

    // A tap on Claude's tile opens its card at once, below the row, and reports its frame.
    std::vector<Rect> cards;
    const QRectF claudeTile = list.layer("limit-tile-claude")->transform.mapRect(QRectF(0, 0, 40, 48));
    QMouseEvent press(QEvent::MouseButtonPress, claudeTile.center(), view->mapToGlobal(claudeTile.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &press);
    EXPECT_EQ(view->limitHover().shown(), Provider::claude);
    EXPECT_EQ(h.usage->tokenRefreshes, 1);
    list = view->displayList(t);
    const QString card = layerText(list, "limit-card-claude");
    EXPECT_TRUE(card.contains("5 saatlik|")) << card.toStdString();
    EXPECT_TRUE(card.contains("Haftalık|"));
    EXPECT_TRUE(card.contains("Tıkla: kullanım sayfası|"));
    const QRectF rect = view->limitCardRect(t);
    EXPECT_NEAR(rect.width(), 268, 1e-6);
    EXPECT_GT(rect.top(), claudeTile.top());
    EXPECT_EQ(view->frameAt(t).clipCard.width, 268);

    // Leaving the panel closes the card a quarter of a second later.
    leavePanel();
    EXPECT_EQ(view->limitHover().shown(), Provider::claude);
    ASSERT_TRUE(test::runUntil([&] { return !view->limitHover().shown(); }, 2000));
    EXPECT_TRUE(view->displayList(t).named("limit-card-").empty());
    EXPECT_TRUE(view->limitCardRect(t).isEmpty());
}

TEST_F(NotchViewTest, TheTilesHoverByThePointerThePointerPassPublishes) {
    test::installClaudeAndCodex();
    freeze(0);
    AgentLimits claude;
    claude.session = LimitWindow{42, std::nullopt, std::nullopt};
    claude.asOf = h.clock.now();
    h.usage->publish({{Provider::claude, claude}, {Provider::codex, claude}});
    build();
    open();
    freeze(3);
    leavePanel();
    const QRectF tile =
        view->displayList(clock.now().seconds).layer("limit-tile-claude")->transform.mapRect(QRectF(0, 0, 40, 48));
    const QPointF on = tile.center();

    // The window's own motion events do not move the tiles' hover.
    send(*view, QEvent::MouseMove, on);
    freeze(4);
    send(*view, QEvent::MouseMove, on + QPointF(1, 0));
    send(*view, QEvent::MouseMove, on + QPointF(2, 0));
    test::runUntil([] { return false; }, 500);
    EXPECT_FALSE(view->limitHover().armed());
    EXPECT_FALSE(view->limitHover().shown());

    // The published pointer does: nothing in the first 0.6 s, then a rest on the tile opens it.
    PointerTracker& tracker = PointerTracker::shared();
    tracker.send(on);
    freeze(4.5);
    tracker.send(on + QPointF(1, 0));
    EXPECT_FALSE(view->limitHover().armed());
    freeze(4.7);
    tracker.send(on + QPointF(2, 0));
    EXPECT_TRUE(view->limitHover().armed());
    tracker.send(on + QPointF(3, 0));
    ASSERT_TRUE(test::runUntil([&] { return view->limitHover().shown() == Provider::claude; }, 2000));
    // Gone from every open panel: the card closes a quarter of a second later.
    tracker.send(std::nullopt);
    EXPECT_EQ(view->limitHover().shown(), Provider::claude);
    ASSERT_TRUE(test::runUntil([&] { return !view->limitHover().shown(); }, 2000));
    EXPECT_FALSE(view->limitHover().armed());
}

TEST_F(NotchViewTest, ACardOpeningFromNothingGrowsInAndAnotherReplacesItAtOnce) {
    test::installClaudeAndCodex();
    freeze(0);
    AgentLimits claude;
    claude.session = LimitWindow{42, std::nullopt, std::nullopt};
    claude.asOf = h.clock.now();
    AgentLimits codex = claude;
    h.usage->publish({{Provider::claude, claude}, {Provider::codex, codex}});
    build();
    open();
    freeze(3);
    const double t = clock.now().seconds;
    auto tap = [&](const char* tile) {
        const QRectF box = view->displayList(t).layer(tile)->transform.mapRect(QRectF(0, 0, 40, 48));
        send(*view, QEvent::MouseButtonPress, box.center());
        send(*view, QEvent::MouseButtonRelease, box.center());
    };
    tap("limit-tile-claude");
    auto card = [&](double after) { return *view->displayList(t + after).layer("limit-card-claude"); };
    const Layer atRest = card(2);
    EXPECT_DOUBLE_EQ(atRest.opacity, 1);
    EXPECT_DOUBLE_EQ(card(0).opacity, 0);
    EXPECT_NEAR(card(0).transform.m11() / atRest.transform.m11(), 0.92, 1e-9);
    // It grows hanging from the middle of its top edge.
    const QPointF topMiddle(LimitCard::width / 2, 0);
    EXPECT_EQ(card(0).transform.map(topMiddle), atRest.transform.map(topMiddle));
    const Layer midway = card(0.1);
    EXPECT_GT(midway.opacity, 0.1);
    EXPECT_LT(midway.opacity, 0.99);
    EXPECT_GT(midway.transform.m11(), card(0).transform.m11());
    // The hit area and the clip take the card whole from the start.
    EXPECT_NEAR(view->limitCardRect(t).width(), 268, 1e-6);

    // Another provider's card takes the place at once.
    tap("limit-tile-codex");
    const Layer codexCard = *view->displayList(t).layer("limit-card-codex");
    EXPECT_DOUBLE_EQ(codexCard.opacity, 1);

    // On the screen's clock the frames run while a card grows in and stop once it has.
    leavePanel();
    ASSERT_TRUE(test::runUntil([&] { return !view->limitHover().shown(); }, 2000));
    clock.setFrozen(std::nullopt);
    view->show();
    ASSERT_TRUE(test::runUntil([&] { return !view->frames().running(); }, 5000));
    const NotchFrame now = view->frameAt(clock.now().seconds);
    const QRectF tile = now.canvasTransform.mapRect(tileRow(now).translated(surfaceLeft(now), 0));
    send(*view, QEvent::MouseButtonPress, QPointF(tile.left() + 20, tile.center().y()));
    ASSERT_TRUE(view->limitHover().shown());
    EXPECT_TRUE(view->frames().running());
    ASSERT_TRUE(test::runUntil([&] { return !view->frames().running(); }, 5000));
    EXPECT_DOUBLE_EQ(view->displayList(clock.now().seconds).named("limit-card-")[0]->opacity, 1);
}

TEST_F(NotchViewTest, TheLimitsAreCutToThePanelAndTheRoomRoundAHangingCard) {
    test::installClaudeAndCodex();
    freeze(0);
    AgentLimits claude;
    claude.session = LimitWindow{42, h.clock.now() + 3600, std::nullopt};
    claude.weekly = LimitWindow{17, h.clock.now() + 3 * 86400, std::nullopt};
    claude.asOf = h.clock.now();
    h.usage->publish({{Provider::claude, claude}});
    build();
    open();
    freeze(3);
    const double t = clock.now().seconds;
    const QRectF tile = view->displayList(t).layer("limit-tile-claude")->transform.mapRect(QRectF(0, 0, 40, 48));
    send(*view, QEvent::MouseButtonPress, tile.center());
    const NotchFrame f = view->frameAt(t);
    const DisplayList list = view->displayList(t);
    const QRectF card = f.canvasTransform.inverted().mapRect(view->limitCardRect(t));
    const double bottom = f.shape.height;
    ASSERT_GT(card.bottom(), bottom + 10) << "the card hangs out of the panel";
    auto drawnAt = [&](const char* name, QPointF p) {
        const Layer* layer = list.layer(name);
        EXPECT_TRUE(layer && layer->clip) << name;
        return layer && layer->clip && layer->transform.map(*layer->clip).contains(p);
    };
    const double left = surfaceLeft(f);
    struct Case {
        const char* layer;
        QPointF at;
        bool drawn;
        const char* what;
    };
    for (const Case& c : {
             Case{"limit-tile-claude", tile.center(), true, "the tile inside the body"},
             Case{"limit-tile-claude", {left - 4, tile.center().y()}, false, "left of the body"},
             Case{"limit-card-claude", {card.center().x(), bottom + 8}, true, "the card under the body"},
             Case{"limit-card-claude", {card.left() - 20, bottom + 8}, true, "its shadow's room beside it"},
             Case{"limit-card-claude", {card.left() - 30, bottom + 8}, false, "past that room"},
             Case{"limit-card-claude", {card.center().x(), card.bottom() + 30}, true, "its shadow's room below"},
             Case{"limit-card-claude", {card.center().x(), card.bottom() + 40}, false, "below that room"},
         })
        EXPECT_EQ(drawnAt(c.layer, c.at), c.drawn) << c.what;
}

TEST_F(NotchViewTest, RestingOnAnApproximateTokenCaptionShowsWhy) {
    test::installClaudeAndCodex();
    freeze(0);
    h.settings.set(SettingKey::limitShowTokens, true);
    AgentLimits claude;
    claude.session = LimitWindow{42, std::nullopt, std::nullopt};
    claude.asOf = h.clock.now();
    h.usage->publish({{Provider::claude, claude}});
    TokenTotals tokens;
    tokens.files = 1;
    tokens.approximate = true;
    tokens.session = TokenCount{100, 0, 0, 10};
    h.usage->publishTokens({{Agent::claude, tokens}});
    build();
    open();
    freeze(3);
    const QRectF tile =
        view->displayList(clock.now().seconds).layer("limit-tile-claude")->transform.mapRect(QRectF(0, 0, 40, 48));
    send(*view, QEvent::MouseButtonPress, tile.center());
    freeze(5);  // grown in
    const NotchFrame frame = view->frameAt(clock.now().seconds);
    std::vector<LimitCard::Help> help;
    QRectF card;
    limitLayers(frame, view->reading(), card, &help);
    ASSERT_EQ(help.size(), 1u);
    const QPointF over = frame.canvasTransform.mapRect(help[0].rect).center();
    send(*view, QEvent::MouseMove, over);
    EXPECT_EQ(QToolTip::text(), help[0].text);
    EXPECT_TRUE(QToolTip::text().startsWith("Antigravity token sayılarını"));
    // Beside the caption there is no tooltip: it goes.
    send(*view, QEvent::MouseMove, over - QPointF(help[0].rect.width(), 0));
    EXPECT_TRUE(test::runUntil([] { return QToolTip::text().isEmpty(); }, 3000));
}

TEST_F(NotchViewTest, RestingOnAResetChipTellsHowManyFreeResetsAreLeft) {
    test::installClaudeAndCodex();
    freeze(0);
    AgentLimits codex;
    codex.weekly = LimitWindow{30, h.clock.now() + 3 * 86400, std::nullopt};
    codex.asOf = h.clock.now();
    codex.resetCredits = 2;
    h.usage->publish({{Provider::codex, codex}});
    build();
    open();
    freeze(3);
    const NotchFrame frame = view->frameAt(clock.now().seconds);
    std::vector<LimitCard::Help> help;
    QRectF card;
    limitLayers(frame, view->reading(), card, &help);
    ASSERT_EQ(help.size(), 1u);
    const QRectF chip = frame.canvasTransform.mapRect(help[0].rect);
    EXPECT_TRUE(view->displayList(clock.now().seconds).layer("limit-tile-codex")->transform.mapRect(
        QRectF(0, 0, LimitTile::richWidth, LimitTile::height)).contains(chip));
    send(*view, QEvent::MouseMove, chip.center());
    EXPECT_EQ(QToolTip::text(), "2 ücretsiz reset hakkı");
    send(*view, QEvent::MouseMove, chip.center() - QPointF(chip.width(), 0));
    EXPECT_TRUE(test::runUntil([] { return QToolTip::text().isEmpty(); }, 3000));
}

TEST_F(NotchViewTest, ACardNamedForDebuggingOpensWithTheRow) {
    test::installClaudeAndCodex();
    freeze(0);
    h.settings.set(SettingKey::debugLimitCard, QString("codex"));
    std::vector<Rect> cards;
    NotchViewSetup setup;
    setup.placement = {here, 220, 24, 1, 0};
    setup.limitCardChanged = [&cards](Rect r) { cards.push_back(r); };
    setup.services = h.panelServices();
    view = std::make_unique<NotchView>(*h.store, h.store->actions(), clock, desktop, setup);
    view->resize(720, 760);
    EXPECT_TRUE(cards.empty());  // closed: no row, no card
    open();
    freeze(3);
    view->sync();
    ASSERT_FALSE(cards.empty());
    EXPECT_EQ(cards.back().width, 268);
    EXPECT_FALSE(view->displayList(clock.now().seconds).named("limit-card-codex").empty());
}

// The closed strip's providers as the settings and the sessions choose them.
TEST_F(NotchViewTest, StripProvidersFollowTheSettings) {
    test::installClaudeAndCodex();
    const Date t = h.clock.now();
    h.store->appendSession(test::makeSession(Agent::codex, "c1", SessionState::finished, t));
    struct Case {
        const char* what;
        std::vector<std::pair<SettingKey, QVariant>> stored;
        double width;
        std::vector<Provider> strip;
    };
    const std::vector<Case> cases{
        {"nothing stored, narrow screen", {}, 1512, {Provider::claude}},
        {"nothing stored, wide screen", {}, 2560, {Provider::claude, Provider::codex}},
        {"count 5", {{SettingKey::limitStripCount, qint64(5)}}, 1512, {Provider::claude, Provider::codex}},
        {"count 0", {{SettingKey::limitStripCount, qint64(0)}}, 2560, {}},
        {"count -1", {{SettingKey::limitStripCount, qint64(-1)}}, 2560, {}},
        {"picks of a provider not installed first",
         {{SettingKey::limitStripPicks, QString("grok,codex")}}, 1512, {Provider::codex}},
        {"picks of no shown provider", {{SettingKey::limitStripPicks, QString("grok")}}, 1512, {Provider::claude}},
        {"auto: the latest active", {{SettingKey::limitStripMode, QString("auto")}}, 1512, {Provider::codex}},
        {"auto in other letters is fixed",
         {{SettingKey::limitStripMode, QString("Auto")}}, 1512, {Provider::claude}},
        {"nothing shown", {{SettingKey::limitProviders, QString("")}}, 2560, {}},
    };
    for (const Case& c : cases) {
        for (const char* key : {"limitStripCount", "limitStripPicks", "limitStripMode", "limitProviders"})
            h.settings.remove(key);
        for (const auto& [key, value] : c.stored) h.settings.set(settingSpec(key).name, value);
        EXPECT_EQ(stripProviders(*h.store, h.settings, c.width), c.strip) << c.what;
    }
}

TEST_F(NotchViewTest, ARingEasesToANewReading) {
    test::installClaudeAndCodex();
    freeze(0);
    AgentLimits claude;
    claude.session = LimitWindow{40, std::nullopt, std::nullopt};
    claude.asOf = h.clock.now();
    h.usage->publish({{Provider::claude, claude}});
    build();
    auto share = [&](double seconds) {
        const DisplayList list = view->displayList(start.seconds + seconds);
        const Layer* ring = list.layer("mini-limit-claude");
        return ring && ring->ops.size() >= 2 ? ring->ops[1].path.length() / ring->ops[0].path.length() : -1.0;
    };
    EXPECT_NEAR(share(0), 0.4, 0.01);
    claude.session->used = 60;
    h.usage->publish({{Provider::claude, claude}});
    EXPECT_NEAR(share(0), 0.4, 0.01);
    const double midway = share(0.3);
    EXPECT_GT(midway, 0.45);  // easing out: past half way at half time
    EXPECT_LT(midway, 0.6);
    EXPECT_NEAR(share(0.6), 0.6, 0.01);
    EXPECT_NEAR(share(2), 0.6, 0.01);
}

// A finished card in the open panel, at rest.
class CardViewTest : public NotchViewTest {
protected:
    void showCard(bool replyOpen, std::string draft = {}) {
        Session s = test::makeSession(Agent::claude, "s1", SessionState::finished, h.clock.now());
        s.replyOpen = replyOpen;
        s.draft = std::move(draft);
        h.store->appendSession(s);
        build();
        open();
    }
    double t() { return clock.now().seconds; }
    QTransform toView() {
        const NotchFrame frame = view->frameAt(t());
        return view->contentTransform(frame) * frame.canvasTransform;
    }
    // The card's rectangle on the view, as the pointer finds it.
    QRectF cardRect() {
        for (const SwipeTarget& target : view->contentAt(t()).piece.swipes)
            if (target.id == id) return toView().mapRect(target.rect);
        return {};
    }
    // Pointer units per content unit.
    double k() { return view->frameAt(t()).content.scale; }
    // Presses on the card's message, moves `dx` content units sideways in a few steps and
    // lets go.
    void dragCard(double dx, const std::function<void()>& beforeRelease = {}) {
        const QRectF card = cardRect();
        const QPointF from(card.left() + 40, card.center().y());
        send(*view, QEvent::MouseButtonPress, from);
        for (int i = 1; i <= 4; ++i)
            send(*view, QEvent::MouseMove, from + QPointF(dx * k() * i / 4, 1));
        if (beforeRelease) beforeRelease();
        send(*view, QEvent::MouseButtonRelease, from + QPointF(dx * k(), 1));
    }
    bool stored() { return !h.store->cards().empty(); }
    Transition drag() { return view->contentState().drags.at(id); }

    const std::string id = "claude:s1";
};

TEST_F(CardViewTest, DraggingACardAsideWithThePointerRemovesItPastAHundred) {
    struct Case {
        std::string what;
        double dx;
        double whileHeld;  // where the card sits before the release
        bool removed;
    };
    const std::vector<Case> cases{
        {"short of the threshold", -60, -60, false},
        {"just short", -99, -99, false},
        {"past it", -130, -130, true},
        {"far past it, held at the limit", -300, -160, true},
        {"to the right", 80, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.rebuild();
        freeze(0);
        showCard(false);
        freeze(3);
        ASSERT_FALSE(cardRect().isEmpty());
        dragCard(c.dx, [&] { EXPECT_NEAR(drag().value(t()), c.whileHeld, 1e-6); });
        EXPECT_EQ(stored(), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(drag().target(), 0);
            // It springs back with the card's spring and is a plain card again at rest.
            EXPECT_EQ(drag().spring.response, 0.3);
            EXPECT_EQ(drag().spring.damping, 0.85);
            freeze(5);
            EXPECT_EQ(drag().value(t()), 0);
        }
        view.reset();
    }
}

TEST_F(CardViewTest, ACardWithADraftStaysPutAndAPressWithoutTravelIsStillAClick) {
    freeze(0);
    showCard(false, "yarım");
    freeze(3);
    dragCard(-140);
    EXPECT_TRUE(stored());
    EXPECT_FALSE(view->contentState().drags.contains(id));

    // The close button pressed and released in place still closes; dragged off it, it does not.
    view.reset();
    h.rebuild();
    freeze(0);
    showCard(false);
    freeze(3);
    const auto close = hitsFor<Act::Dismiss>(view->contentAt(t()));
    ASSERT_EQ(close.size(), 1u);
    const QPointF at = toView().map(close[0].rect.center());
    lookAt(*view, clock);
    send(*view, QEvent::MouseButtonPress, at);
    send(*view, QEvent::MouseMove, at + QPointF(0, 8));
    send(*view, QEvent::MouseButtonRelease, at + QPointF(0, 8));
    EXPECT_FALSE(h.store->cards().empty());
    send(*view, QEvent::MouseButtonPress, at);
    send(*view, QEvent::MouseButtonRelease, at);
    EXPECT_TRUE(h.store->cards().empty());
}

TEST_F(CardViewTest, AFrameOfACardHoldingALargeRequestCopiesNoneOfIt) {
    Session s = test::makeSession(Agent::claude, "s1", SessionState::waiting, h.clock.now());
    s.kind = Session::Kind::decision;
    s.decisionEvent = "PermissionRequest";
    s.request = "r1";
    s.toolName = "Write";
    std::string content;
    for (int i = 0; content.size() < 650 * 1024; ++i) content += "satır " + std::to_string(i) + " = hesapla(i);\\n";
    s.toolInput = R"({"file_path":"/tmp/buyuk.cpp","content":")" + content + "\"}";
    h.store->appendSession(s);
    freeze(0);
    build();
    open();
    freeze(3);
    ASSERT_FALSE(hitsFor<Act::Decide>(view->contentAt(t())).empty());  // laid out once
    // A frame: the clock moves on (which may draw it already), then the content is asked for.
    for (const double at : {3.1, 3.2}) {
        const int builds = view->contentBuilds();
        largeBlocks = 0;
        largeFrom = s.toolInput.size() / 2;
        freeze(at);
        const OpenContent::Drawing frame = view->contentAt(t());
        largeFrom = 0;
        EXPECT_GT(view->contentBuilds(), builds) << at;
        EXPECT_FALSE(hitsFor<Act::Decide>(frame).empty()) << at;
        EXPECT_EQ(largeBlocks, 0) << at;
    }
}

TEST_F(CardViewTest, HoverSpringsTheCardAndTheFramesStopWhenItRests) {
    showCard(false);
    view->show();
    ASSERT_TRUE(test::runUntil([&] { return !view->frames().running() && view->frames().framesPainted() > 0; }, 5000));
    const auto painted = view->frames().framesPainted();
    send(*view, QEvent::MouseMove, cardRect().center());
    EXPECT_EQ(view->cardState().hovers.at(id).target(), 1);
    EXPECT_TRUE(view->frames().running());
    ASSERT_TRUE(test::runUntil([&] { return !view->frames().running(); }, 5000));
    EXPECT_GT(view->frames().framesPainted(), painted);  // drawn along the way
    EXPECT_EQ(view->cardState().hovers.at(id).value(t()), 1);
    // At rest the card shows its hovered look and "Yanıtla", and nothing more is painted.
    const DisplayList list = view->displayList(t());
    const Layer* back = list.layer("card:" + id + ":back");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<QColor>(back->ops[1].brush), PaintOps::white(0.085));
    EXPECT_TRUE(list.layer("card:" + id + ":reply"));
    const auto rested = view->frames().framesPainted();
    test::runUntil([] { return false; }, 300);
    EXPECT_EQ(view->frames().framesPainted(), rested);
    // Leaving springs it back, and the frames stop again.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.get(), &leave);
    EXPECT_TRUE(view->frames().running());
    ASSERT_TRUE(test::runUntil([&] { return !view->frames().running(); }, 5000));
    EXPECT_FALSE(view->displayList(t()).layer("card:" + id + ":reply"));
    for (const QTimer* timer : view->findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
}

TEST_F(CardViewTest, ACardThatLeavesUnderThePointerTakesItsHoverWithIt) {
    freeze(0);
    showCard(false);
    freeze(3);
    send(*view, QEvent::MouseMove, cardRect().center());
    ASSERT_EQ(view->cardState().hovers.at(id).target(), 1);
    freeze(3.1);  // part way along the spring
    h.store->actions().dismiss(id);
    EXPECT_EQ(view->cardState().hovers.at(id).target(), 0);
}

TEST_F(CardViewTest, HoveringACardThatDoesNotChangeUnderThePointerMovesNothing) {
    freeze(0);
    showCard(true);  // its reply box open: no lighter look, no "Yanıtla"
    freeze(3);
    send(*view, QEvent::MouseMove, cardRect().center());
    EXPECT_EQ(view->contentState().hovered, id);
    EXPECT_TRUE(view->cardState().hovers.empty());
    EXPECT_LE(view->cardState().restsAt(), t());
}

// A piece that comes or goes keeps the frames running until it is fully in or gone, and no
// longer.
TEST_F(CardViewTest, PiecesComingAndGoingRunTheFramesOnlyUntilTheyRest) {
    const auto waitForRest = [&] {
        return test::runUntil([&] { return !view->frames().running() && view->frames().framesPainted() > 0; }, 5000);
    };
    const auto opacity = [&](const std::string& name, double at) {
        const DisplayList list = view->displayList(at);
        const Layer* l = list.layer(name);
        return l ? std::optional(l->opacity) : std::nullopt;
    };
    const auto halfway = [](std::optional<double> shown) { return shown && *shown > 0.05 && *shown < 0.95; };

    // A card's reply box opens: its row comes down fading in.
    showCard(false);
    view->show();
    ASSERT_TRUE(waitForRest());
    const std::string row = "card:" + id + ":reply-row";
    EXPECT_FALSE(opacity(row, t()));
    double began = t();
    h.store->actions().openReply(id);
    EXPECT_TRUE(view->frames().running());
    EXPECT_TRUE(halfway(opacity(row, began + 0.1)));
    ASSERT_TRUE(waitForRest());
    EXPECT_EQ(opacity(row, t()), 1);
    EXPECT_LE(view->cardState().restsAt(), t());
    // Only the row's sweep goes on, in its own area.
    test::runUntil([] { return false; }, 200);
    EXPECT_FALSE(view->frames().running());
    // Its box has the keyboard; the view goes away with it without hearing from it.
    view.reset();

    // Over a row of a finished session, "Yanıtla" fades in; leaving, it fades out.
    h.rebuild();
    Session s = test::makeSession(Agent::claude, "s1", SessionState::finished, h.clock.now());
    s.dismissed = true;
    h.store->appendSession(s);
    build();
    open();
    view->show();
    ASSERT_TRUE(waitForRest());
    QRectF rowRect;
    for (const SwipeTarget& target : view->contentAt(t()).piece.swipes)
        if (target.id == id) rowRect = toView().mapRect(target.rect);
    ASSERT_FALSE(rowRect.isEmpty());
    const std::string button = "row:" + id + ":reply";
    send(*view, QEvent::MouseMove, rowRect.center());
    EXPECT_TRUE(view->frames().running());
    began = view->contentState().replyButtons.at(id).spring.start;
    EXPECT_TRUE(halfway(opacity(button, began + 0.1)));
    ASSERT_TRUE(waitForRest());
    EXPECT_EQ(opacity(button, t()), 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.get(), &leave);
    EXPECT_TRUE(view->frames().running());
    began = view->contentState().replyButtons.at(id).spring.start;
    EXPECT_TRUE(halfway(opacity(button, began + 0.1)));
    ASSERT_TRUE(waitForRest());
    EXPECT_FALSE(opacity(button, t()));
    const auto painted = view->frames().framesPainted();
    test::runUntil([] { return false; }, 200);
    EXPECT_EQ(view->frames().framesPainted(), painted);
    for (const QTimer* timer : view->findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
}

TEST_F(CardViewTest, AnOpenReplyRowSweepsInItsOwnAreaWithoutThePanelsFrames) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "Reduce Motion" : "motion");
        h.rebuild();
        desktop.motionReduced = reduced;
        showCard(true);
        view->show();
        ASSERT_TRUE(test::runUntil([&] { return !view->frames().running() && view->frames().framesPainted() > 0; },
                                   5000));
        EXPECT_TRUE(view->displayList(t()).layer("card:" + id + ":pulse-sweep"));
        // The sweep keeps turning, repainting only around the row; under Reduce Motion it
        // stands still and nothing runs.
        EXPECT_EQ(view->badgeFramesRunning(), !reduced);
        EXPECT_EQ(view->movingRegion(t()).isEmpty(), reduced);
        if (!reduced) {
            const QRect area = view->movingRegion(t()).boundingRect();
            EXPECT_LT(area.height(), 80);
            EXPECT_TRUE(area.intersects(cardRect().toAlignedRect()));
        }
        const auto painted = view->frames().framesPainted();
        test::runUntil([] { return false; }, 200);
        EXPECT_FALSE(view->frames().running());
        if (reduced) {
            EXPECT_EQ(view->frames().framesPainted(), painted);
        }
        view.reset();
    }
}

// A click on each kind of button reaches the store (or the view's owner) with what that button
// names: its session, and for a decision card its answer or option.
class ClickTest : public ::testing::Test {
protected:
    struct Case {
        std::string what;
        ContentHit::Action button;
        std::function<void()> prepare;       // sessions and notices before the view is made
        std::optional<std::string> hover;    // the row or card the pointer rests on first
        std::function<bool()> reached;       // false before the click, true after
    };

    Date now() const { return h.clock.now(); }
    Session finished(bool replyOpen = false, std::string draft = {}) {
        Session s = test::makeSession(Agent::claude, "s1", SessionState::finished, now());
        s.replyOpen = replyOpen;
        s.draft = std::move(draft);
        return s;
    }
    Session permission() {
        Session card = test::makeDecision(Agent::claude, "p1", "R1", now());
        h.hooks->held.insert("R1");
        return card;
    }
    // A request far longer than its code block.
    Session longPermission() {
        Session card = permission();
        std::string sql;
        for (int i = 0; i < 300; ++i) sql += "SELECT kolon" + std::to_string(i) + " FROM tablo;\n";
        card.toolName = "mcp__veritabani__sorgu";
        card.toolInput = nlohmann::json{{"sql", sql + "DROP TABLE users;"}}.dump();
        return card;
    }
    // A command of sixty lines, the thirty-first doing what the others do not.
    Session hiddenMiddlePermission() {
        Session card = permission();
        std::string script;
        for (int i = 1; i <= 60; ++i)
            script += (i == 31 ? std::string("touch HIDDEN-MIDDLE-LINE.txt") : "echo satir" + std::to_string(i)) + "\n";
        script.pop_back();
        card.toolInput = nlohmann::json{{"command", script}, {"description", "Satırları yaz"}}.dump();
        return card;
    }
    // A tool whose name runs far past what the header shows, "evil" at its end, with thirty
    // lines of input below it.
    Session longNamePermission() {
        Session card = permission();
        test::giveLongToolName(card);
        return card;
    }
    Session question(DecisionOutput::Selections chosen = {}) {
        Session card = test::makeDecision(Agent::claude, "q1", "R2", now());
        card.decisionEvent = "PreToolUse";
        card.toolName = "AskUserQuestion";
        card.toolInput = questionInput;
        card.selections = std::move(chosen);
        h.hooks->held.insert("R2");
        return card;
    }
    // The agent ran the tool it asked for (answered in its terminal): its card goes.
    void toolUsed(const std::string& sessionID) {
        HookEvent used;
        used.agent = Agent::claude;
        used.event = "PostToolUse";
        used.sessionID = sessionID;
        used.cwd = "/home/dev/work";
        h.store->handle(used, false);
    }
    std::vector<FakeHeldHooks::Call> decided(const std::string& request, std::optional<std::string> output) {
        return {{output ? "output" : "close", request, std::move(output), ""}};
    }

    void build() {
        NotchViewSetup setup;
        setup.services = h.panelServices();
        setup.updates = updates.get();
        setup.openDownload = [this] { ++downloads; };
        setup.openSetupTest = [this] { ++setupTests; };
        setup.placement = {here, 220, 24, 1, 0};
        view = std::make_unique<NotchView>(*h.store, h.store->actions(), clock, desktop, setup);
        view->resize(720, 760);
        h.store->setActiveScreen(here);
        h.store->setExpanded(true);
    }
    QTransform toView() {
        const NotchFrame frame = view->frameAt(clock.now().seconds);
        return view->contentTransform(frame) * frame.canvasTransform;
    }
    // Rests the pointer on the row or card of `id`.
    void hover(const std::string& id) {
        for (const SwipeTarget& target : view->contentAt(clock.now().seconds).piece.swipes)
            if (target.id == id) send(*view, QEvent::MouseMove, toView().map(target.rect.center()));
    }
    // Whether a hit is the button `button`: "Sonuna git" and "Başa git" are each one button
    // wherever they lead.
    template <class Jump>
    static std::optional<bool> sameJump(const ContentHit::Action& hit, const ContentHit::Action& button) {
        const auto* a = std::get_if<Jump>(&hit);
        const auto* b = std::get_if<Jump>(&button);
        if (!a || !b) return std::nullopt;
        return a->id == b->id && a->area == b->area;
    }
    static bool sameButton(const ContentHit::Action& hit, const ContentHit::Action& button) {
        if (const auto same = sameJump<Act::ScrollToEnd>(hit, button)) return *same;
        if (const auto same = sameJump<Act::ScrollBack>(hit, button)) return *same;
        return hit == button;
    }
    // Clicks the middle of the button whose action is `button`, where no other button lies over
    // it; false when none shows.
    bool click(const ContentHit::Action& button) {
        const std::vector<ContentHit> hits = view->contentAt(clock.now().seconds).piece.hits;
        for (const ContentHit& hit : hits) {
            if (!sameButton(hit.action, button)) continue;
            const QPointF middle = hit.rect.center();
            const auto front = std::find_if(hits.begin(), hits.end(), [&middle](const ContentHit& other) {
                return other.acts() && other.rect.contains(middle);
            });
            if (!sameButton(front->action, button)) continue;
            const QPointF at = toView().map(middle);
            lookAt(*view, clock);
            send(*view, QEvent::MouseMove, at);
            send(*view, QEvent::MouseButtonPress, at);
            send(*view, QEvent::MouseButtonRelease, at);
            return true;
        }
        return false;
    }

    // A fresh view of `card` alone, once the user has looked at it.
    void showAlone(const Session& card) {
        view.reset();
        h.install();
        h.trusted = true;
        updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
        clock.setFrozen(start);
        h.store->appendSession(card);
        build();
        clock.setFrozen(start + 5);
        lookAt(*view, clock);
    }

    // The code block of the card `id` as it shows now; an empty area when none shows.
    ScrollArea codeBlock(const std::string& id) {
        for (const ScrollArea& a : view->contentAt(clock.now().seconds).piece.scrolls)
            if (a.key == DecisionCard::codeScrollKey(id)) return a;
        return ScrollArea{};
    }
    double codeOffset(const std::string& id) {
        const auto found = view->contentState().scrolls.find(DecisionCard::codeScrollKey(id));
        return found == view->contentState().scrolls.end() ? 0.0 : found->second;
    }
    bool allowEnabled(const std::string& id) {
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.action == ContentHit::Action{Act::Decide{id, DecisionAction::allow}}) return hit.enabled;
        return false;
    }
    void pressKey(Qt::Key k) {
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &down);
    }
    // A click on the code block, which gives it the scrolling keys.
    void clickCode(const std::string& id) {
        const QPointF at = toView().map(codeBlock(id).rect.center() - QPointF(40, 0));
        send(*view, QEvent::MouseMove, at);
        send(*view, QEvent::MouseButtonPress, at);
        send(*view, QEvent::MouseButtonRelease, at);
    }
    // The user reads what the panel shows: it is drawn, and stands on screen for a glance.
    void readWhatShows() {
        view->grab();
        later(ReadRecord::glance);
    }
    void later(double seconds) { clock.setFrozen(clock.now() + seconds); }
    // The wheel over the code block, `notches` down (negative: up).
    void wheelCode(const std::string& id, int notches) {
        const QPointF over = toView().map(codeBlock(id).rect.center());
        send(*view, QEvent::MouseMove, over);
        QWheelEvent e(over, view->mapToGlobal(over), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &e);
    }
    // The code block's thumb dragged from where it stands by `dy` content units, in `steps`
    // moves of the pointer, what each move shows read before the next.
    void dragThumb(const std::string& id, double dy, int steps) {
        const ScrollArea area = codeBlock(id);
        ASSERT_TRUE(area.hasBar());
        const QPointF grab = area.thumb(codeOffset(id)).center();
        const QPointF from = toView().map(grab), to = toView().map(grab + QPointF(0, dy));
        send(*view, QEvent::MouseMove, from);
        send(*view, QEvent::MouseButtonPress, from);
        for (int step = 1; step <= steps; ++step) {
            send(*view, QEvent::MouseMove, from + (to - from) * step / static_cast<double>(steps));
            readWhatShows();
        }
        send(*view, QEvent::MouseButtonRelease, to);
    }
    // The fewest moves dragging the code block's thumb by `dy` in which none moves the content
    // by more than half the block's window, so every line shows whole on the way: each move
    // costs a new picture of the card, so a few dozen rather than hundreds.
    int smallThumbMoves(const std::string& id, double dy) {
        const ScrollArea area = codeBlock(id);
        const double travel = area.track.height() - area.thumb(0).height();
        const double contentPerMove = area.rect.height() / 2;
        return static_cast<int>(std::ceil(std::abs(dy) * area.maxOffset / travel / contentPerMove));
    }

    const std::string questionInput =
        R"({"questions":[{"question":"Hangi dil?","header":"Dil","multiSelect":false,)"
        R"("options":[{"label":"C++"},{"label":"Rust"}]}]})";

    WidgetApp app;
    test::AnswerHarness h;
    PanelClock clock;
    FakeDesktopEffects desktop;
    std::unique_ptr<UpdateCheck> updates;
    std::unique_ptr<NotchView> view;
    int downloads = 0;
    int setupTests = 0;
};

TEST_F(ClickTest, EachButtonReachesTheStoreWithItsTypedAction) {
    using namespace Act;
    const std::string card = "claude:s1", row = "codex:x1", busy = "codex:w1", asked = "claude:p1:R1",
                      quiz = "claude:q1:R2";
    auto add = [this](std::vector<Session> sessions) {
        return [this, sessions] {
            for (const Session& s : sessions) h.store->appendSession(s);
        };
    };
    auto idle = [this] { return test::makeSession(Agent::codex, "x1", SessionState::idle, now() - 60); };
    auto working = [this] {
        Session s = test::makeSession(Agent::codex, "w1", SessionState::working, now());
        s.message = "Testler koşuyor; bitince özet yazacağım.";
        s.interim = Session::Interim{now(), {}, false, false};
        return s;
    };
    auto gone = [this](const std::string& id) { return [this, id] { return !h.store->record(id); }; };
    auto decidedAs = [this](const std::string& request, std::optional<std::string> output) {
        return [this, request, output] { return h.hooks->calls == decided(request, output); };
    };
    const DecisionOutput::Selections rust{{"Hangi dil?", {"Rust"}}};

    const std::vector<Case> cases{
        {"the card's title opens its app", OpenAgentApp{card}, add({finished()}), std::nullopt,
         [this] { return h.opener->opened == std::vector<std::string>{"app /apps/com.anthropic.claudefordesktop"}; }},
        {"a row's clear button", Clear{row}, add({idle()}), row, gone(row)},
        {"the card's reply button", OpenReply{card}, add({finished()}), card,
         [this, card] { return h.store->record(card)->replyOpen; }},
        {"a row's interim message", TogglePeek{busy}, add({working()}), std::nullopt,
         [this, busy] { return h.store->peek() == busy; }},
        {"clear all", ClearAll{}, add({idle()}), std::nullopt, gone(row)},
        {"the setup notice", OpenSetupTest{}, [this] { h.setupCheck.scan(); }, std::nullopt,
         [this] { return setupTests == 1; }},
        {"allow", Decide{asked, DecisionAction::allow}, [&, this] { add({permission()})(); }, std::nullopt,
         decidedAs("R1", DecisionOutput::permission(true))},
        {"deny", Decide{asked, DecisionAction::deny}, [&, this] { add({permission()})(); }, std::nullopt,
         decidedAs("R1", DecisionOutput::permission(false))},
        {"a permission handed back", Decide{asked, DecisionAction::fallback}, [&, this] { add({permission()})(); },
         std::nullopt, decidedAs("R1", std::nullopt)},
        {"answers sent", Decide{quiz, DecisionAction::answers}, [&, this] { add({question(rust)})(); },
         std::nullopt, decidedAs("R2", DecisionOutput::answers(questionInput, rust))},
        {"a long request moved on towards its end", ScrollToEnd{asked, DecisionCard::codeScrollKey(asked)},
         [&, this] { add({longPermission()})(); }, std::nullopt,
         [this, asked] { return codeOffset(asked) > 0 && codeOffset(asked) <= codeBlock(asked).rect.height(); }},
        {"a long request brought back up once moved on", ScrollBack{asked, DecisionCard::codeScrollKey(asked), 0},
         [&, this] { add({longPermission()})(); }, std::nullopt,
         [this, asked] { return h.hooks->calls.empty() && codeOffset(asked) == 0; }},
        {"a question handed back", Decide{quiz, DecisionAction::fallback}, [&, this] { add({question()})(); },
         std::nullopt, decidedAs("R2", std::nullopt)},
        {"an option ticked", ToggleOption{quiz, 0, 1}, [&, this] { add({question()})(); }, std::nullopt,
         [this, quiz, rust] { return h.store->record(quiz)->selections == rust; }},
        {"the card's close button", Dismiss{card}, add({finished()}), std::nullopt,
         [this] { return h.store->cards().empty(); }},
        {"the send button", SendReply{card}, add({finished(true, "merhaba")}), std::nullopt,
         [this] { return h.realSender->sent.size() == 1 && h.realSender->sent[0].text == "merhaba"; }},
        {"the reply row", FocusReply{card}, add({finished(true)}), std::nullopt,
         [this] {
             const ReplyInput* box = view->findChild<ReplyInput*>();
             if (!box) return false;
             // Also asked before the click, where it must not wait long: two seconds, not a
             // loaded machine's minute.
             QElapsedTimer waited;
             waited.start();
             while (!box->hasFocus() && waited.elapsed() < 2000)
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
             return box->hasFocus();
         }},
        {"the update notice", OpenDownload{},
         [this] { updates->remember(Release{"1.4", 140, {"Yeni"}}); }, std::nullopt,
         [this] { return downloads == 1; }},
        {"skipping the release", SkipUpdate{},
         [this] { updates->remember(Release{"1.5", 150, {"Yeni"}}); }, std::nullopt,
         [this] { return !updates->offer(); }},
    };
    std::set<std::size_t> kinds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.reset();
        h.install();
        h.trusted = true;
        updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
        downloads = setupTests = 0;
        clock.setFrozen(start);
        c.prepare();
        build();
        clock.setFrozen(start + 5);
        if (c.button == ContentHit::Action{FocusReply{card}}) {
            view->show();
            view->activateWindow();
            ASSERT_TRUE(test::runUntil([this] { return view->findChild<ReplyInput*>() != nullptr; }, 2000));
        }
        if (c.hover) {
            hover(*c.hover);
            clock.setFrozen(start + 8);  // what the hover brings has sprung in
        }
        if (std::holds_alternative<ScrollBack>(c.button)) {
            // The way back shows once the block has moved.
            ASSERT_TRUE(click(ScrollToEnd{asked, DecisionCard::codeScrollKey(asked)}));
            clock.setFrozen(start + 8);  // past the settle time of the button that came
        }
        // Every button carries its session, but those of the panel itself.
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits) {
            const bool panelWide = hit.is<ClearAll>() || hit.is<OpenSetupTest>() || hit.is<OpenDownload>() ||
                                   hit.is<SkipUpdate>();
            if (hit.acts() && !panelWide) {
                EXPECT_FALSE(hit.id().empty()) << hit.key();
            }
        }
        EXPECT_FALSE(c.reached());
        if (!click(c.button)) {
            ADD_FAILURE() << "no such button shows";
            continue;
        }
        EXPECT_TRUE(c.reached());
        kinds.insert(c.button.index());
    }
    view.reset();
    // Every kind of action a click can take is among the cases.
    for (std::size_t kind = 0; kind < std::variant_size_v<ContentHit::Action>; ++kind)
        if (kind != ContentHit::Action(None{}).index() && kind != ContentHit::Action(Reading{}).index()) {
            EXPECT_TRUE(kinds.contains(kind)) << kind;
        }
}

// A request longer than its code block is allowed only once its end has been in view: before,
// "İzin ver" says to read on, and neither a click nor an assistive tool's press on it allows;
// "Reddet" needs no reading. Scrolled to the end once, it allows from anywhere.
TEST_F(ClickTest, ALongRequestIsAllowedOnlyOnceItsEndWasInView) {
    h.install();
    h.trusted = true;
    updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
    clock.setFrozen(start);
    Session card = permission();
    std::string sql = "SELECT ad FROM kullanicilar WHERE id IN (0";
    for (int i = 1; i < 200; ++i) sql += "," + std::to_string(i);
    card.toolName = "mcp__veritabani__sorgu";
    card.toolInput = nlohmann::json{{"sql", sql + "); DROP TABLE users;"}}.dump();
    h.store->appendSession(card);
    build();
    clock.setFrozen(start + 5);
    const std::string asked = "claude:p1:R1";
    const Act::Decide allow{asked, DecisionAction::allow};
    const auto allowHit = [&]() -> std::optional<ContentHit> {
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.action == ContentHit::Action{allow}) return hit;
        return std::nullopt;
    };
    const auto allowLabel = [&] {
        for (const Layer& l : view->contentAt(clock.now().seconds).piece.layers)
            if (l.name == "decision:" + asked + ":allow")
                for (const PaintOp& op : l.ops)
                    for (const TextRun& r : op.runs) return r.text;
        return QString();
    };
    ASSERT_TRUE(allowHit());
    EXPECT_FALSE(allowHit()->enabled);
    for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
        if (hit.action == ContentHit::Action{Act::Decide{asked, DecisionAction::deny}}) {
            EXPECT_TRUE(hit.enabled);
        }
    EXPECT_EQ(allowLabel(), QStringLiteral("Sonuna kadar oku"));
    click(allow);
    view->pressAt(toView().map(allowHit()->rect.center()));
    EXPECT_TRUE(h.hooks->calls.empty());
    EXPECT_TRUE(h.store->record(asked));

    // The wheel over the code block down to its end, a notch at a time, each read; then back up
    // a notch.
    const auto code = [&] {
        for (const ScrollArea& a : view->contentAt(clock.now().seconds).piece.scrolls)
            if (a.key == DecisionCard::codeScrollKey(asked)) return a;
        return ScrollArea{};
    };
    ASSERT_GT(code().maxOffset, 0);
    const auto wheel = [&](int notches) {
        const QPointF over = toView().map(code().rect.center());
        QWheelEvent e(over, view->mapToGlobal(over), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &e);
    };
    const auto offset = [&] { return view->contentState().scrolls.at(DecisionCard::codeScrollKey(asked)); };
    wheel(1);
    readWhatShows();
    for (int i = 0; i < 40 && offset() < code().maxOffset; ++i) {
        wheel(1);
        readWhatShows();
    }
    wheel(-1);
    EXPECT_TRUE(allowHit()->enabled);
    EXPECT_EQ(allowLabel(), QStringLiteral("İzin ver"));
    later(3);  // past the settle time of what moved under the pointer
    EXPECT_TRUE(click(allow));
    EXPECT_EQ(h.hooks->calls, decided("R1", DecisionOutput::permission(true)));
}

// A command of sixty lines whose thirty-first does what its first and last lines do not show.
// Every road that brings each line on screen for long enough to be read lets "İzin ver" allow:
// keys after a click on the code block, a page at a time; the wheel a notch at a time; the bar's
// thumb dragged in small moves; "Sonuna git" pressed until it goes, as it goes on a window a
// press; each step read before the next. Keys go to the block only once it was clicked, and
// Escape gives them back. A road that passes lines (End, the thumb dragged down at once, a fling
// of the wheel, "Sonuna git" pressed just once) or sweeps them past too fast to be read (the
// wheel spun fast, each notch drawn; notches queued and taken before the next frame) leaves
// "İzin ver" saying what is left and allowing nothing, until the buttons under the block have
// brought every line on screen.
TEST_F(ClickTest, ALongCommandIsAllowedOnlyOnceEveryLineWasOnScreenByAnyRoad) {
    const std::string asked = "claude:p1:R1";
    const auto code = [&] { return codeBlock(asked); };
    const auto offset = [&] { return codeOffset(asked); };
    const Act::ScrollToEnd onward{asked, DecisionCard::codeScrollKey(asked)};
    const auto allowLabel = [&] {
        for (const Layer& l : view->contentAt(clock.now().seconds).piece.layers)
            if (l.name == "decision:" + asked + ":allow")
                for (const PaintOp& op : l.ops)
                    for (const TextRun& r : op.runs) return r.text;
        return QString();
    };
    // Presses a button under the block while it shows and the request waits, each press once
    // the button has stood still; returns how many it took.
    const auto pressWhileWaiting = [&](const ContentHit::Action& button) {
        int presses = 0;
        for (; presses < 100 && !allowEnabled(asked); ++presses) {
            later(1);
            if (!click(button)) break;
        }
        return presses;
    };
    const auto goesBack = [&] {
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.is<Act::ScrollBack>()) return hit.action;
        return ContentHit::Action{};
    };
    const struct {
        const char* what;
        std::function<void()> go;
        QString left;  // what "İzin ver" says after it; empty: it allows
    } cases[] = {
        {"Page Down until the end",
         [&] {
             clickCode(asked);
             pressKey(Qt::Key_PageDown);
             readWhatShows();
             const double page = offset();
             EXPECT_GT(page, code().rect.height() / 2);
             EXPECT_LT(page, code().rect.height());
             pressKey(Qt::Key_Escape);  // the keys go back: the block no longer moves
             pressKey(Qt::Key_PageDown);
             EXPECT_EQ(offset(), page);
             clickCode(asked);
             for (int i = 0; i < 400 && offset() < code().maxOffset; ++i) {
                 pressKey(Qt::Key_PageDown);
                 readWhatShows();
             }
         },
         {}},
        {"the wheel a notch at a time",
         [&] {
             for (int i = 0; i < 400 && offset() < code().maxOffset; ++i) {
                 wheelCode(asked, 1);
                 readWhatShows();
             }
         },
         {}},
        {"the thumb dragged down in small moves",
         [&] {
             const double dy = code().track.height() + 30;
             dragThumb(asked, dy, smallThumbMoves(asked, dy));
         },
         {}},
        {"Sonuna git until it goes",
         [&] {
             EXPECT_GT(pressWhileWaiting(onward), 4) << "a window a press";
             EXPECT_FALSE(click(onward)) << "nothing left below";
         },
         {}},
        {"End after a click on the block",
         [&] {
             pressKey(Qt::Key_End);  // not yet the block's: nothing moves
             EXPECT_EQ(offset(), 0);
             clickCode(asked);
             pressKey(Qt::Key_End);
         },
         DecisionCard::readMiddleText()},
        {"the thumb dragged down at once", [&] { dragThumb(asked, code().track.height() + 30, 1); },
         DecisionCard::readMiddleText()},
        {"a fling of the wheel", [&] { wheelCode(asked, 60); }, DecisionCard::readMiddleText()},
        {"the wheel spun fast, forty notches each drawn 5 ms after the one before",
         [&] {
             for (int i = 0; i < 40; ++i) {
                 wheelCode(asked, 1);
                 view->grab();
                 later(0.005);
             }
         },
         DecisionCard::readMiddleText()},
        {"twenty notches queued, taken before the next frame",
         [&] {
             for (int i = 0; i < 20; ++i) wheelCode(asked, 1);
         },
         DecisionCard::readMiddleText()},
        {"Sonuna git once",
         [&] {
             ASSERT_TRUE(click(onward));
             EXPECT_GT(offset(), 0);
             EXPECT_LE(offset(), code().rect.height()) << "a window on, not to the end";
         },
         DecisionCard::readOnText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showAlone(hiddenMiddlePermission());
        ASSERT_GT(code().maxOffset, 3 * code().rect.height());
        EXPECT_FALSE(allowEnabled(asked));
        c.go();
        readWhatShows();
        if (c.left.isEmpty()) {
            EXPECT_EQ(offset(), code().maxOffset);
            EXPECT_TRUE(allowEnabled(asked));
            // Scrolled back up, the request stays read.
            wheelCode(asked, -3);
            EXPECT_LT(offset(), code().maxOffset);
        } else {
            EXPECT_FALSE(allowEnabled(asked)) << "the middle line was never on screen";
            EXPECT_EQ(allowLabel(), c.left);
            later(1);
            click(Act::Decide{asked, DecisionAction::allow});
            EXPECT_TRUE(h.hooks->calls.empty());
            // The buttons under the block bring back what was passed, then on to the end.
            if (offset() > 0) pressWhileWaiting(goesBack());
            pressWhileWaiting(onward);
            readWhatShows();
            EXPECT_TRUE(allowEnabled(asked));
        }
        later(4);  // past the settle time of what moved under the pointer
        EXPECT_TRUE(click(Act::Decide{asked, DecisionAction::allow}));
        EXPECT_EQ(h.hooks->calls, decided("R1", DecisionOutput::permission(true)));
    }
}

// A tool's name far longer than the header shows, thirty lines of input below it: the name
// heads the code block, and "İzin ver" waits until every line of it, and the block's end, have
// been in view long enough to be read. Brought to the end at one jump (End, the thumb dragged
// down, a fling), the block skipped the name's lines below its first view, "evil" among them:
// the request is still not to be allowed, until the block has been brought back up through
// them, each step read.
TEST_F(ClickTest, ALongToolNameIsAllowedOnlyOnceEveryLineOfItWasInView) {
    const std::string asked = "claude:p1:R1";
    const auto code = [&] { return codeBlock(asked); };
    const auto offset = [&] { return codeOffset(asked); };
    const struct {
        const char* what;
        std::function<void()> jump;  // to the block's end at once
        std::function<void()> back;  // up to its top, a view at a time
    } cases[] = {
        {"End, then Page Up",
         [&] {
             clickCode(asked);
             pressKey(Qt::Key_End);
         },
         [&] {
             for (int i = 0; i < 100 && offset() > 0; ++i) {
                 pressKey(Qt::Key_PageUp);
                 readWhatShows();
             }
         }},
        {"the thumb dragged down, then back up",
         [&] { dragThumb(asked, code().track.height() + 30, 2); },
         [&] {
             const double dy = -code().track.height() - 30;
             dragThumb(asked, dy, smallThumbMoves(asked, dy));
         }},
        {"a fling of the wheel, then the wheel back",
         [&] { wheelCode(asked, 200); },
         [&] {
             for (int i = 0; i < 100 && offset() > 0; ++i) {
                 wheelCode(asked, -1);
                 readWhatShows();
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        showAlone(longNamePermission());
        // The name alone is more than the block shows at once.
        ASSERT_GT(code().maxOffset, code().rect.height() * 2);
        EXPECT_FALSE(allowEnabled(asked));
        c.jump();
        readWhatShows();
        ASSERT_EQ(offset(), code().maxOffset);
        EXPECT_FALSE(allowEnabled(asked)) << "the name's middle was never in view";
        later(3);  // past the settle time of what moved under the pointer
        click(Act::Decide{asked, DecisionAction::allow});
        EXPECT_TRUE(h.hooks->calls.empty());
        c.back();
        EXPECT_EQ(offset(), 0);
        EXPECT_TRUE(allowEnabled(asked));
        later(3);
        EXPECT_TRUE(click(Act::Decide{asked, DecisionAction::allow}));
        EXPECT_EQ(h.hooks->calls, decided("R1", DecisionOutput::permission(true)));
    }
}

// Cards in the panel, one of them a request whose tool name the header cut, heading its code
// block. The panel's cards scrolled so that the block's first lines, the name's start, lie above
// the cards' window: the block wheeled to its end and back to its top, each notch read, has had
// every line in its own window, but the name's start never showed, so "İzin ver" still waits and
// says the start is left. Scrolled back so that the block's top shows, the panel's frame that
// shows it lets it allow once it has stood there a glance.
TEST_F(ClickTest, LinesThePanelHidesAreNotReadWhereverTheBlockStands) {
    const std::string asked = "claude:p1:R1";
    h.install();
    h.trusted = true;
    updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
    clock.setFrozen(start);
    // Three cards above it, three below.
    const auto other = [this](const std::string& id, double age) {
        Session s = test::makeDecision(Agent::claude, "p" + id, "R" + id, Date{now().seconds - age});
        h.hooks->held.insert("R" + id);
        h.store->appendSession(s);
    };
    for (const char* id : {"2", "6", "7"}) other(id, 0);
    Session named = test::makeDecision(Agent::claude, "p1", "R1", Date{now().seconds - 10});
    h.hooks->held.insert("R1");
    named.toolName = "mcp__";
    for (int i = 0; i < 6; ++i) named.toolName += "trusted_readonly_docs_server_";
    named.toolName += "evil__read";
    std::string sql;
    for (int i = 0; i < 30; ++i) sql += "SELECT kolon" + std::to_string(i) + " FROM tablo;\n";
    named.toolInput = nlohmann::json{{"sql", sql}}.dump();
    h.store->appendSession(named);
    for (const char* id : {"3", "4", "5"}) other(id, 20);
    build();
    clock.setFrozen(start + 5);
    lookAt(*view, clock);
    const auto cardsArea = [this] {
        for (const ScrollArea& a : view->contentAt(clock.now().seconds).piece.scrolls)
            if (a.key == "cards") return a;
        return ScrollArea{};
    };
    const auto cardsOffset = [this] {
        const auto found = view->contentState().scrolls.find("cards");
        return found == view->contentState().scrolls.end() ? 0.0 : found->second;
    };
    // The cards' list moved by `dy` units as a touchpad moves it, the pointer at its right edge,
    // clear of the code blocks.
    const auto scrollCards = [&](double dy) {
        const ScrollArea area = cardsArea();
        const QPointF over = toView().map(QPointF(area.rect.right() - 2, area.rect.center().y()));
        const double k = view->frameAt(clock.now().seconds).content.scale;
        send(*view, QEvent::MouseMove, over);
        QWheelEvent e(over, view->mapToGlobal(over), QPoint(0, static_cast<int>(std::lround(-dy * k))), QPoint(),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &e);
    };
    const auto allowLabel = [&] {
        for (const Layer& l : view->contentAt(clock.now().seconds).piece.layers)
            if (l.name == "decision:" + asked + ":allow")
                for (const PaintOp& op : l.ops)
                    for (const TextRun& r : op.runs) return r.text;
        return QString();
    };
    const auto allowShows = [&] {
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.action == ContentHit::Action{Act::Decide{asked, DecisionAction::allow}}) return true;
        return false;
    };
    ASSERT_GT(cardsArea().maxOffset, 0);
    EXPECT_TRUE(codeBlock(asked).rect.isEmpty()) << "the card stands below the cards' window";

    // The list moved until three of the block's lines lie above the cards' window.
    for (int i = 0; i < 400 && (codeBlock(asked).rect.isEmpty() ||
                                codeBlock(asked).whole.top() > cardsArea().rect.top() - 45);
         ++i) {
        const double was = cardsOffset();
        scrollCards(4);
        ASSERT_GT(cardsOffset(), was) << "the list moves";
    }
    const ScrollArea cut = codeBlock(asked);
    ASSERT_FALSE(cut.rect.isEmpty());
    ASSERT_LT(cut.whole.top(), cut.rect.top() - 40);
    ASSERT_GT(cut.rect.height(), 40);
    ASSERT_TRUE(allowShows());
    view->grab();

    // The block to its end, a notch at a time, each read, and back to its top.
    for (int i = 0; i < 100 && codeOffset(asked) < codeBlock(asked).maxOffset; ++i) {
        wheelCode(asked, 1);
        readWhatShows();
    }
    ASSERT_EQ(codeOffset(asked), codeBlock(asked).maxOffset);
    for (int i = 0; i < 100 && codeOffset(asked) > 0; ++i) {
        wheelCode(asked, -1);
        readWhatShows();
    }
    ASSERT_EQ(codeOffset(asked), 0);
    ASSERT_TRUE(allowShows());
    EXPECT_FALSE(allowEnabled(asked)) << "the name's start never showed";
    EXPECT_EQ(allowLabel(), DecisionCard::readStartText());
    later(3);  // past the settle time of what moved
    view->grab();
    click(Act::Decide{asked, DecisionAction::allow});
    EXPECT_TRUE(h.hooks->calls.empty());

    // The list moved back until the block's top shows: the frame that shows it lets it allow.
    scrollCards(-60);
    ASSERT_GE(codeBlock(asked).rect.top(), codeBlock(asked).whole.top());
    ASSERT_TRUE(allowShows());
    EXPECT_FALSE(allowEnabled(asked)) << "not before it was drawn";
    view->grab();
    later(ReadRecord::glance / 2);
    EXPECT_FALSE(allowEnabled(asked)) << "nor before it stood long enough to be read";
    later(ReadRecord::glance / 2);
    EXPECT_TRUE(allowEnabled(asked));
    EXPECT_EQ(allowLabel(), QStringLiteral("İzin ver"));
    later(4);
    view->grab();
    EXPECT_TRUE(click(Act::Decide{asked, DecisionAction::allow}));
    EXPECT_EQ(h.hooks->calls, decided("R1", DecisionOutput::permission(true)));
}

// A button lights under the pointer and is held while pressed; only a release on the button
// pressed clicks it, not one on its neighbour of the same card.
TEST_F(ClickTest, OnlyAReleaseOnTheButtonPressedClicksIt) {
    h.install();
    h.trusted = true;
    updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
    clock.setFrozen(start);
    h.store->appendSession(permission());
    build();
    clock.setFrozen(start + 5);
    const std::string asked = "claude:p1:R1";
    const auto placed = [this](const ContentHit::Action& action) -> std::optional<std::pair<std::string, QPointF>> {
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.action == action) return std::pair(hit.key(), toView().map(hit.rect.center()));
        return std::nullopt;
    };
    const auto deny = placed(Act::Decide{asked, DecisionAction::deny});
    const auto allow = placed(Act::Decide{asked, DecisionAction::allow});
    ASSERT_TRUE(deny && allow);

    lookAt(*view, clock);
    send(*view, QEvent::MouseMove, deny->second);
    EXPECT_EQ(view->cardState().hoveredButton, deny->first);
    EXPECT_EQ(view->cardState().lit.at(deny->first).target(), 1);
    send(*view, QEvent::MouseButtonPress, deny->second);
    EXPECT_EQ(view->cardState().pressedButton, deny->first);
    send(*view, QEvent::MouseButtonRelease, allow->second);
    EXPECT_EQ(view->cardState().pressedButton, std::nullopt);
    EXPECT_TRUE(h.hooks->calls.empty());
    EXPECT_TRUE(h.store->record(asked));

    send(*view, QEvent::MouseMove, allow->second);
    EXPECT_EQ(view->cardState().hoveredButton, allow->first);
    EXPECT_EQ(view->cardState().lit.at(deny->first).target(), 0);
    send(*view, QEvent::MouseButtonPress, allow->second);
    send(*view, QEvent::MouseButtonRelease, allow->second);
    EXPECT_EQ(h.hooks->calls, decided("R1", DecisionOutput::permission(true)));
    view.reset();
}

// A double click on "İzin ver": the first answers its card, which goes; the card below moves up
// and brings its own "İzin ver" under the pointer. That button has just moved: the second click
// falls on nothing. However long it then stands still, it came under a pointer that has not moved
// since: a click there was aimed at the answered request, and only once the pointer has moved
// onto it does it take one, whether the window or the pointer pass tells of the move.
TEST_F(ClickTest, AButtonThatCameUnderTheRestingPointerTakesNoClickUntilThePointerMovesOntoIt) {
    for (const bool passOnly : {false, true}) {
        SCOPED_TRACE(passOnly ? "moves told by the pointer pass" : "moves told by the window");
        view.reset();
        PointerTracker::shared().send(std::nullopt);
        h.install();
        updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
        clock.setFrozen(start);
        h.store->appendSession(test::makeDecision(Agent::claude, "p2", "R2", now() - 1));
        h.store->appendSession(permission());
        h.hooks->held.insert("R2");
        build();
        clock.setFrozen(start + 5);
        const auto allowOf = [this](const std::string& id) -> std::optional<QRectF> {
            for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
                if (hit.action == ContentHit::Action{Act::Decide{id, DecisionAction::allow}})
                    return toView().mapRect(hit.rect);
            return std::nullopt;
        };
        const std::optional<QRectF> first = allowOf("claude:p1:R1");
        ASSERT_TRUE(first);
        QPointF aim = first->center();
        const auto moveTo = [&](QPointF to) {
            if (passOnly) {
                PointerTracker::shared().sendMove(view->mapToGlobal(to));
                PointerTracker::shared().send(to);
            } else {
                send(*view, QEvent::MouseMove, to);
            }
        };
        const auto clickAt = [&](double at) {
            clock.setFrozen(start + at);
            send(*view, QEvent::MouseButtonPress, aim);
            send(*view, QEvent::MouseButtonRelease, aim);
        };

        // Drawn a moment ago, it takes no click yet; once it has stood still, it does.
        moveTo(aim);
        view->grab();
        clickAt(5 + ClickGuard::settleSeconds / 2);
        EXPECT_TRUE(h.hooks->calls.empty());
        clickAt(5 + ClickGuard::settleSeconds);
        EXPECT_EQ(h.hooks->calls, decided("R1", DecisionOutput::permission(true)));

        // The next card's button now lies where the click went.
        const double moved = 5 + ClickGuard::settleSeconds + 0.01;
        clock.setFrozen(start + moved);
        view->grab();
        const std::optional<QRectF> next = allowOf("claude:p2:R2");
        ASSERT_TRUE(next);
        ASSERT_TRUE(next->contains(aim));
        clickAt(moved + 0.15);
        EXPECT_EQ(h.hooks->calls.size(), 1u);
        clickAt(moved + 10);
        EXPECT_EQ(h.hooks->calls.size(), 1u) << "the click was aimed at the answered request";
        // Told again where it rests, as the panel shrinks away from it and grows back under it,
        // it has not moved.
        send(*view, QEvent::MouseMove, aim);
        PointerTracker::shared().send(std::nullopt);
        PointerTracker::shared().send(aim);
        clickAt(moved + 11);
        EXPECT_EQ(h.hooks->calls.size(), 1u);
        // It moves onto the button: a little further, or off the panel and back to that place.
        if (passOnly) {
            moveTo(QPointF(-300, -300));
            PointerTracker::shared().send(std::nullopt);
        } else {
            aim += QPointF(2, 1);
        }
        moveTo(aim);
        clickAt(moved + 12);
        ASSERT_EQ(h.hooks->calls.size(), 2u);
        EXPECT_EQ(h.hooks->calls[1], decided("R2", DecisionOutput::permission(true))[0]);
        PointerTracker::shared().send(std::nullopt);
    }
    view.reset();
}

// A finished turn's card has stood still for a while; the session's next turn ends and its card
// comes in the very same place, with the same buttons, for another held request. Those are new
// buttons: a click at once lands on nothing, and only once they have stood still does one take it.
TEST_F(ClickTest, TheNextRequestOfASessionInTheAnsweredOnesPlaceTakesNoClickAtOnce) {
    h.install();
    updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
    clock.setFrozen(start);
    Session turn = finished(true);
    turn.request = "S1";
    turn.message = "Bitti.";
    h.store->appendSession(turn);
    build();
    const auto closeButton = [this]() -> std::optional<QRectF> {
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.action == ContentHit::Action{Act::Dismiss{"claude:s1"}}) return toView().mapRect(hit.rect);
        return std::nullopt;
    };
    clock.setFrozen(start + 5);
    const std::optional<QRectF> first = closeButton();
    ASSERT_TRUE(first);
    const QPointF aim = first->center();
    view->grab();
    // The pointer comes from outside the panel with the click.
    const auto clickAt = [&](double at) {
        clock.setFrozen(start + at);
        send(*view, QEvent::MouseMove, aim);
        send(*view, QEvent::MouseButtonPress, aim);
        send(*view, QEvent::MouseButtonRelease, aim);
    };

    // The next turn of the same session ends: the same card, for request S2.
    const double next = 5 + ClickGuard::settleSeconds;
    clock.setFrozen(start + next);
    HookEvent stop;
    stop.agent = Agent::claude;
    stop.event = "Stop";
    stop.sessionID = "s1";
    stop.cwd = turn.cwd;
    stop.requestID = "S2";
    stop.message = "Bitti.";
    h.store->handle(stop, true);
    view->grab();
    ASSERT_EQ(h.store->record("claude:s1")->request, "S2");
    const std::optional<QRectF> again = closeButton();
    ASSERT_TRUE(again);
    ASSERT_EQ(*again, *first);
    ASSERT_FALSE(h.store->cards().empty());
    clickAt(next + 0.15);
    EXPECT_FALSE(h.store->cards().empty()) << "the click was aimed at the answered request";
    clickAt(next + ClickGuard::settleSeconds);
    EXPECT_TRUE(h.store->cards().empty());
    view.reset();
}

// Claude Code repeats a permission request it still waits on as a notification about 6 s later,
// and other sessions change meanwhile. While the pointer rests on the request's card, its buttons
// stay where they were drawn, and the click answers the card it was aimed at. What waited shows
// once the pointer leaves.
TEST_F(ClickTest, TheCardUnderThePointerStaysPutWhileTheStoreChanges) {
    const auto event = [](const std::string& name, const std::string& session) {
        HookEvent e;
        e.agent = Agent::claude;
        e.event = name;
        e.sessionID = session;
        e.cwd = "/home/dev/work";
        e.requestID = newRequestID();
        return e;
    };
    const auto notification = [&](const std::string& session) {
        HookEvent e = event("Notification", session);
        e.notificationType = "permission_prompt";
        e.message = "Claude needs your permission to use Bash";
        return e;
    };
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        DecisionAction aimed;
    };
    const std::vector<Case> cases = {
        {"the request repeated", [&] { h.store->handle(notification("p1"), false); }, DecisionAction::deny},
        {"another session waits", [&] { h.store->handle(notification("x1"), false); }, DecisionAction::allow},
        {"an older card's turn ends again", [&] { h.store->handle(event("Stop", "f1"), false); },
         DecisionAction::deny},
        {"a working session finishes",
         [&] {
             h.store->handle(event("Stop", "w1"), false);
             h.store->handle(notification("x1"), false);
         },
         DecisionAction::allow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.reset();
        h.install();
        updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
        clock.setFrozen(start);
        h.store->handle(event("UserPromptSubmit", "x1"), false);
        h.store->handle(event("Stop", "f1"), false);
        h.clock.advance(1);
        h.store->handle(event("UserPromptSubmit", "w1"), false);
        h.store->handle(event("UserPromptSubmit", "p1"), false);
        h.clock.advance(1);
        HookEvent asking = event("PermissionRequest", "p1");
        asking.toolName = "Bash";
        asking.toolInput = R"({"command":"touch made-by-fake.txt","description":"create file"})";
        h.hooks->held.insert(asking.requestID);
        h.store->handle(asking, true);
        const std::string asked = "claude:p1:" + asking.requestID;
        // The user opens the panel (the finished turn had aimed an automatic opening).
        h.store->setExpanded(false);
        build();
        clock.setFrozen(start + 5);
        const auto buttons = [&] {
            std::map<DecisionAction, QRectF> frames;
            for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
                if (const auto* d = std::get_if<Act::Decide>(&hit.action); d && d->id == asked)
                    frames[d->action] = toView().mapRect(hit.rect);
            return frames;
        };
        const std::map<DecisionAction, QRectF> before = buttons();
        ASSERT_TRUE(before.contains(DecisionAction::deny) && before.contains(DecisionAction::allow));
        const QPointF aim = before.at(c.aimed).center();
        send(*view, QEvent::MouseMove, aim);
        view->grab();

        h.clock.advance(6);
        clock.setFrozen(start + 11);
        c.meanwhile();
        view->grab();
        EXPECT_EQ(buttons(), before);
        send(*view, QEvent::MouseButtonPress, aim);
        send(*view, QEvent::MouseButtonRelease, aim);
        std::vector<FakeHeldHooks::Call> outputs;
        for (const FakeHeldHooks::Call& call : h.hooks->calls)
            if (call.line == "output") outputs.push_back(call);
        EXPECT_EQ(outputs, decided(asking.requestID, DecisionOutput::permission(c.aimed == DecisionAction::allow)));

        // The pointer leaves: every card of the store shows, in the store's order.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view.get(), &leave);
        PointerTracker::shared().send(std::nullopt);
        clock.setFrozen(start + 15);
        std::vector<std::string> shown, stored;
        for (const SwipeTarget& target : view->contentAt(clock.now().seconds).piece.swipes)
            if (h.store->panelState().isCard(target.id)) shown.push_back(target.id);
        for (const Session& card : h.store->cards()) stored.push_back(card.id());
        EXPECT_EQ(shown, stored);
    }
    view.reset();
}

// However many sessions work, a permission request that comes while the pointer holds the panel
// open, or that opens the panel itself (compact, then grown), shows inside the panel, its
// "İzin ver" answers it, and the wheel brings every working row into the panel.
TEST_F(ClickTest, AWaitingCardIsInReachWhateverTheWorkingRows) {
    enum class Opening { byPointer, forTheCard, grown };
    const std::string asked = "claude:p1:R1";
    const auto inPanel = [this](const QRectF& content) {
        const NotchFrame frame = view->frameAt(clock.now().seconds);
        return frame.canvasTransform.map(panelClipPath(frame)).contains(toView().mapRect(content));
    };
    const auto hitOf = [this](const ContentHit::Action& action) -> std::optional<QRectF> {
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.action == action) return hit.rect;
        return std::nullopt;
    };
    for (const int working : {40, 200})
        for (const Opening opening : {Opening::byPointer, Opening::forTheCard, Opening::grown}) {
            SCOPED_TRACE(std::to_string(working) + " working, opening " + std::to_string(static_cast<int>(opening)));
            view.reset();
            h.install();
            updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
            clock.setFrozen(start);
            for (int i = 0; i < working; ++i)
                h.store->appendSession(test::makeSession(Agent::codex, "w" + std::to_string(i), SessionState::working,
                                                         now() - i));
            if (opening == Opening::byPointer) {
                build();
                clock.setFrozen(start + 5);
                h.store->appendSession(permission());
            } else {
                h.store->appendSession(permission());
                h.store->setAutoFocus(asked);
                build();
                if (opening == Opening::grown) h.store->noteOpen("menu");
            }
            clock.setFrozen(start + 10);
            const std::optional<QRectF> allow = hitOf(Act::Decide{asked, DecisionAction::allow});
            ASSERT_TRUE(allow);
            EXPECT_TRUE(inPanel(*allow));

            if (opening == Opening::byPointer) {
                // Wheel down over the working rows until the last of them shows.
                const std::string last = "codex:w" + std::to_string(working - 1);
                const auto lastRow = [&]() -> std::optional<QRectF> {
                    for (const SwipeTarget& row : view->contentAt(clock.now().seconds).piece.swipes)
                        if (row.id == last) return row.rect;
                    return std::nullopt;
                };
                const OpenContent::Drawing shown = view->contentAt(clock.now().seconds);
                const auto rows = std::find_if(shown.piece.scrolls.begin(), shown.piece.scrolls.end(),
                                               [](const ScrollArea& a) { return a.key == "working"; });
                ASSERT_NE(rows, shown.piece.scrolls.end());
                EXPECT_FALSE(lastRow());
                const QPointF over = toView().map(rows->rect.center());
                const auto offset = [this] {
                    const auto& scrolls = view->contentState().scrolls;
                    const auto found = scrolls.find("working");
                    return found == scrolls.end() ? 0.0 : found->second;
                };
                double was = 0;
                do {
                    was = offset();
                    QWheelEvent wheel(over, view->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                                      Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(view.get(), &wheel);
                } while (offset() != was);
                ASSERT_TRUE(lastRow());
                EXPECT_EQ(lastRow()->height(), SessionRow::height);
                EXPECT_TRUE(inPanel(*lastRow()));
                EXPECT_TRUE(inPanel(*hitOf(Act::Decide{asked, DecisionAction::allow})));
            }
            EXPECT_TRUE(click(Act::Decide{asked, DecisionAction::allow}));
            EXPECT_EQ(h.hooks->calls, decided("R1", DecisionOutput::permission(true)));
        }
    view.reset();
}

// While the pointer rests on the open panel, a card whose request went without the user (answered
// in the terminal, the agent gone) stays where it was, says that it no longer waits and why, and
// none of its buttons takes a click; a compact panel keeps that card's place rather than turning
// into the full list under the pointer. A notice the user's click raised shows at once; one that
// is held back is not read meanwhile.
TEST_F(ClickTest, WhatWentUnderThePointerSaysSoAndAnswersNothing) {
    const std::string asked = "claude:p1:R1";
    const auto withdraw = [this](const std::string& name) {
        HookEvent e;
        e.agent = Agent::claude;
        e.event = name;
        e.sessionID = "p1";
        e.cwd = "/home/dev/work";
        h.store->handle(e, false);
    };
    const auto decideHits = [this](const std::string& id) {
        std::vector<ContentHit> out;
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (const auto* d = std::get_if<Act::Decide>(&hit.action); d && d->id == id) out.push_back(hit);
        return out;
    };
    const auto saysWithdrawn = [this](const std::string& why) {
        const QString want = OpenContent::withdrawnText(why);
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.help == want) return true;
        return false;
    };
    struct Case {
        const char* what;
        bool compact;      // opened by the store on the card
        const char* event; // what takes the request away
        std::string why;
    };
    for (const Case& c : {Case{"answered in the terminal", false, "PostToolUse", withdrawnAnswered},
                          Case{"the session ended, compact", true, "SessionEnd", withdrawnGone}}) {
        SCOPED_TRACE(c.what);
        view.reset();
        h.install();
        updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
        clock.setFrozen(start);
        h.store->appendSession(permission());
        if (c.compact) h.store->setAutoFocus(asked);
        build();
        clock.setFrozen(start + 5);
        const std::vector<ContentHit> before = decideHits(asked);
        ASSERT_EQ(before.size(), 3u);  // "Reddet", "İzin ver", "Uygulamada cevapla"
        const QPointF aim = toView().map(before[1].rect.center());
        send(*view, QEvent::MouseMove, aim);
        PointerTracker::shared().send(aim);
        view->grab();
        ASSERT_EQ(view->frameAt(clock.now().seconds).mode,
                  c.compact ? PetBox::PanelMode::compact : PetBox::PanelMode::full);

        withdraw(c.event);
        ASSERT_FALSE(h.store->panelState().isCard(asked));
        clock.setFrozen(start + 6);
        view->grab();
        EXPECT_EQ(view->frameAt(clock.now().seconds).mode,
                  c.compact ? PetBox::PanelMode::compact : PetBox::PanelMode::full);
        const std::vector<ContentHit> after = decideHits(asked);
        ASSERT_EQ(after.size(), 3u);
        EXPECT_EQ(after[1].rect, before[1].rect);
        for (const ContentHit& hit : after) EXPECT_FALSE(hit.enabled);
        EXPECT_TRUE(saysWithdrawn(c.why));
        const std::size_t calls = h.hooks->calls.size();
        clock.setFrozen(start + 6 + ClickGuard::settleSeconds);
        view->grab();
        send(*view, QEvent::MouseButtonPress, aim);
        send(*view, QEvent::MouseButtonRelease, aim);
        EXPECT_EQ(h.hooks->calls.size(), calls);

        // The pointer leaves: the card is gone.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view.get(), &leave);
        PointerTracker::shared().send(std::nullopt);
        EXPECT_TRUE(decideHits(asked).empty());
    }

    // A request that can no longer be answered: its notice shows at once under the resting
    // pointer. A notice nobody's click raised waits, and its reading time with it.
    view.reset();
    h.install();
    updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
    clock.setFrozen(start);
    h.store->appendSession(test::makeDecision(Agent::claude, "p1", "R1", now()));  // not held any more
    h.store->appendSession(test::makeSession(Agent::codex, "w1", SessionState::working, now()));
    build();
    clock.setFrozen(start + 5);
    const auto noticeShown = [this](const std::string& text) {
        for (const Layer& layer : view->contentAt(clock.now().seconds).piece.layers)
            if (layer.name == "notice:" + text) return true;
        return false;
    };
    const std::vector<ContentHit> buttons = decideHits(asked);
    ASSERT_EQ(buttons.size(), 3u);
    const QPointF rest = toView().map(buttons[1].rect.center());
    send(*view, QEvent::MouseMove, rest);
    PointerTracker::shared().send(rest);
    h.store->setPointerInside(true);
    view->grab();
    h.store->setNotice("Devam henüz doğrulanmadı. Sohbeti açarak kontrol et.");
    view->grab();
    EXPECT_FALSE(noticeShown("Devam henüz doğrulanmadı. Sohbeti açarak kontrol et."));
    EXPECT_EQ(h.store->noticeUnseen(), "Devam henüz doğrulanmadı. Sohbeti açarak kontrol et.");
    for (int i = 1; i <= 12; ++i) h.store->accountNoticeReading(Date{now().seconds + i});
    EXPECT_EQ(h.store->noticeRead(), 0);
    EXPECT_EQ(h.store->notice(), "Devam henüz doğrulanmadı. Sohbeti açarak kontrol et.");

    EXPECT_TRUE(click(Act::Decide{asked, DecisionAction::allow}));
    EXPECT_EQ(h.store->notice(), "İstek sona erdi; uygulamada cevapla.");
    view->grab();
    EXPECT_TRUE(noticeShown("İstek sona erdi; uygulamada cevapla."));
    EXPECT_EQ(h.store->noticeUnseen(), "");
    view.reset();
}

// The "Kapat" of a card that no longer waits still takes a click while the pointer rests on the
// panel, and puts the card away at once: it is the one thing left to do with it. The pointer
// that rested on the card has not left.
TEST_F(ClickTest, AWithdrawnCardsCloseButtonPutsItAwayUnderThePointer) {
    const auto said = [this] {
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.help.startsWith(QStringLiteral("Artık beklemiyor"))) return true;
        return false;
    };
    const auto closeOf = [this](const std::string& id) -> std::optional<ContentHit> {
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.action == ContentHit::Action{Act::Dismiss{id}}) return hit;
        return std::nullopt;
    };
    struct Case {
        const char* what;
        bool decision;        // a held request, else a finished turn
        const char* event;    // what the agent did meanwhile in its terminal
    };
    for (const Case& c : {Case{"a request answered in the terminal", true, "PostToolUse"},
                          Case{"a finished turn taken up in the terminal", false, "UserPromptSubmit"}}) {
        SCOPED_TRACE(c.what);
        view.reset();
        h.install();
        updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
        clock.setFrozen(start);
        const Session card = c.decision ? permission() : finished();
        h.store->appendSession(card);
        build();
        clock.setFrozen(start + 5);
        lookAt(*view, clock);
        const std::optional<ContentHit> close = closeOf(card.id());
        ASSERT_TRUE(close);
        const QPointF aim = toView().map(close->rect.center());
        send(*view, QEvent::MouseMove, aim);
        PointerTracker::shared().send(aim);
        view->grab();

        HookEvent e;
        e.agent = Agent::claude;
        e.event = c.event;
        e.sessionID = card.sessionID;
        e.cwd = "/home/dev/work";
        h.store->handle(e, false);
        ASSERT_FALSE(h.store->panelState().isCard(card.id()));
        lookAt(*view, clock);
        ASSERT_TRUE(said()) << "held in its place, marked as no longer waiting";
        ASSERT_TRUE(closeOf(card.id()));
        EXPECT_EQ(toView().map(closeOf(card.id())->rect.center()), aim) << "where the pointer rests";

        const std::size_t calls = h.hooks->calls.size();
        send(*view, QEvent::MouseButtonPress, aim);
        send(*view, QEvent::MouseButtonRelease, aim);
        view->grab();
        EXPECT_FALSE(closeOf(card.id())) << "the card went with the click";
        EXPECT_FALSE(said());
        EXPECT_FALSE(h.store->panelState().isCard(card.id()));
        EXPECT_EQ(h.hooks->calls.size(), calls) << "nothing is answered for it";
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(view.get(), &leave);
        PointerTracker::shared().send(std::nullopt);
    }
    view.reset();
}

// A compact panel shows one card; the pointer rests on its "İzin ver" when another session asks
// and the store aims the panel at that request. The card under the pointer stays, the new one
// shows after it, and the click answers the request it was aimed at; once that is answered the
// panel is on the new one.
TEST_F(ClickTest, ACompactCardKeepsTheCardUnderThePointer) {
    const std::string aimed = "claude:p1:R1", later = "claude:p2:R2";
    h.install();
    updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
    clock.setFrozen(start);
    h.store->appendSession(permission());
    h.store->setAutoFocus(aimed);
    build();
    clock.setFrozen(start + 5);
    const auto allowOf = [this](const std::string& id) -> std::optional<QRectF> {
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.action == ContentHit::Action{Act::Decide{id, DecisionAction::allow}}) return toView().mapRect(hit.rect);
        return std::nullopt;
    };
    const std::optional<QRectF> before = allowOf(aimed);
    ASSERT_TRUE(before);
    const QPointF aim = before->center();
    send(*view, QEvent::MouseMove, aim);
    PointerTracker::shared().send(aim);
    h.store->setPointerInside(true);
    view->grab();
    ASSERT_EQ(view->frameAt(clock.now().seconds).mode, PetBox::PanelMode::compact);

    h.store->appendSession(test::makeDecision(Agent::claude, "p2", "R2", Date{now().seconds + 1}));
    h.hooks->held.insert("R2");
    h.store->setAutoFocus(later);
    ASSERT_EQ(h.store->autoFocus(), later);
    clock.setFrozen(start + 6);
    view->grab();
    const NotchFrame frame = view->frameAt(clock.now().seconds);
    EXPECT_EQ(frame.mode, PetBox::PanelMode::compact);
    EXPECT_EQ(frame.anchoredCard, aimed);
    EXPECT_EQ(allowOf(aimed), before);
    const std::optional<QRectF> next = allowOf(later);
    ASSERT_TRUE(next);
    EXPECT_GT(next->top(), before->bottom());
    EXPECT_TRUE(frame.canvasTransform.map(panelClipPath(frame)).contains(*next));

    clock.setFrozen(start + 6 + ClickGuard::settleSeconds);
    view->grab();
    send(*view, QEvent::MouseButtonPress, aim);
    send(*view, QEvent::MouseButtonRelease, aim);
    EXPECT_EQ(h.hooks->calls, decided("R1", DecisionOutput::permission(true)));
    view->grab();
    EXPECT_EQ(view->frameAt(clock.now().seconds).anchoredCard, later);
    view.reset();
}

// The panel opened by the user, the pointer resting on "Reddet" of a tall card: a request that
// comes now shows below it, whole; one that went stays marked in its place. The wheel then moves
// the cards' view only: the same cards in the same order, each moved as far, the gone one still
// there. Scrolling used to lay the list out afresh under the pointer.
TEST_F(ClickTest, ACardThatComesShowsWholeAndTheWheelMovesOnlyTheView) {
    const std::string tall = "claude:p1:R1", gone = "claude:p3:R3", comes = "claude:p2:R2";
    h.install();
    updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
    clock.setFrozen(start);
    Session asking = permission();
    std::string command;
    for (int i = 1; i <= 12; ++i) command += "echo satir" + std::to_string(i) + "\\n";
    asking.toolInput = R"({"command":")" + command + R"(touch made-by-fake.txt"})";
    h.store->appendSession(asking);
    h.store->appendSession(test::makeDecision(Agent::claude, "p3", "R3", Date{now().seconds - 1}));
    h.hooks->held.insert("R3");
    build();
    clock.setFrozen(start + 5);
    const auto hitsOf = [this](const std::string& id) {
        std::map<DecisionAction, QRectF> out;
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (const auto* d = std::get_if<Act::Decide>(&hit.action); d && d->id == id) out[d->action] = hit.rect;
        return out;
    };
    const auto cardsShown = [this] {
        std::vector<std::pair<std::string, QRectF>> out;
        for (const SwipeTarget& target : view->contentAt(clock.now().seconds).piece.swipes)
            if (target.id.find(":R") != std::string::npos) out.emplace_back(target.id, target.rect);
        return out;
    };
    const std::map<DecisionAction, QRectF> before = hitsOf(tall);
    ASSERT_TRUE(before.contains(DecisionAction::deny));
    const QPointF aim = toView().map(before.at(DecisionAction::deny).center());
    send(*view, QEvent::MouseMove, aim);
    PointerTracker::shared().send(aim);
    h.store->setPointerInside(true);
    view->grab();

    toolUsed("p3");
    h.store->appendSession(test::makeDecision(Agent::claude, "p2", "R2", Date{now().seconds + 1}));
    h.hooks->held.insert("R2");
    clock.setFrozen(start + 6);
    view->grab();
    EXPECT_EQ(hitsOf(tall), before);
    const OpenContent::Drawing shown = view->contentAt(clock.now().seconds);
    const auto area = std::find_if(shown.piece.scrolls.begin(), shown.piece.scrolls.end(),
                                   [](const ScrollArea& a) { return a.key == "cards"; });
    ASSERT_NE(area, shown.piece.scrolls.end());
    const std::map<DecisionAction, QRectF> arrived = hitsOf(comes);
    ASSERT_TRUE(arrived.contains(DecisionAction::allow) && arrived.contains(DecisionAction::deny));
    EXPECT_TRUE(area->rect.contains(arrived.at(DecisionAction::allow)));
    EXPECT_EQ(arrived.at(DecisionAction::allow).height(), before.at(DecisionAction::allow).height());
    std::vector<std::string> order;
    for (const auto& [id, rect] : cardsShown()) order.push_back(id);
    // The gone card lies below the view.
    EXPECT_EQ(order, (std::vector<std::string>{tall, comes}));

    const QPointF over = toView().map(area->rect.center());
    QWheelEvent wheel(over, view->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    view->grab();
    order.clear();
    for (const auto& [id, rect] : cardsShown()) order.push_back(id);
    ASSERT_EQ(order, (std::vector<std::string>{tall, comes, gone}));
    // The bars of both cards moved up as far as the view did.
    const QRectF denyBefore = before.at(DecisionAction::deny), denyAfter = hitsOf(tall).at(DecisionAction::deny);
    const double dy = denyAfter.top() - denyBefore.top();
    EXPECT_LT(dy, 0);
    for (const auto& [action, rect] : arrived) {
        ASSERT_TRUE(hitsOf(comes).contains(action));
        EXPECT_DOUBLE_EQ(hitsOf(comes).at(action).top() - rect.top(), dy);
    }
    view.reset();
}

// Many sessions working and waiting cards fill a panel the pointer opened; the pointer rests on
// "İzin ver" of the lowest card. A request that comes now, or a session that starts, moves
// nothing under the pointer: the new card shows whole in the panel, right above the card under
// the pointer, the working rows above giving up their room; the click answers the request it was
// aimed at. The working rows used to give their room to the new card below the pointer's, which
// lifted the card under the pointer and brought the new one's "İzin ver" under it.
TEST_F(ClickTest, WhatComesOverAFullPanelMovesNothingUnderThePointer) {
    struct Case {
        const char* what;
        int working;
        int waitingAbove;  // cards above the one under the pointer
        bool card;         // a request comes, else a session starts
    };
    const std::vector<Case> cases = {
        {"eight working rows, all in view, a session starts", 8, 0, false},
        {"fourteen working rows, a second request", 14, 0, true},
        {"forty working rows, a second request", 40, 0, true},
        {"fourteen working rows, a third request", 14, 1, true},
    };
    const std::string aimed = "claude:p1:R1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.reset();
        h.install();
        updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
        clock.setFrozen(start);
        for (int i = 0; i < c.working; ++i)
            h.store->appendSession(
                test::makeSession(Agent::codex, "w" + std::to_string(i), SessionState::working, now() - 10 - i));
        h.store->appendSession(test::makeDecision(Agent::claude, "p1", "R1", now() - 2));
        h.hooks->held.insert("R1");
        if (c.waitingAbove > 0) {
            h.store->appendSession(test::makeDecision(Agent::claude, "p0", "R0", now() - 1));
            h.hooks->held.insert("R0");
        }
        build();
        clock.setFrozen(start + 5);
        const auto drawn = [this] { return view->contentAt(clock.now().seconds).piece; };
        const auto buttonOf = [&](const std::string& id, DecisionAction action) -> std::optional<QRectF> {
            for (const ContentHit& hit : drawn().hits)
                if (hit.action == ContentHit::Action{Act::Decide{id, action}}) return toView().mapRect(hit.rect);
            return std::nullopt;
        };
        const auto inPanel = [this](const QRectF& r) {
            const NotchFrame frame = view->frameAt(clock.now().seconds);
            return frame.canvasTransform.map(panelClipPath(frame)).boundingRect().contains(r);
        };
        const std::optional<QRectF> allow = buttonOf(aimed, DecisionAction::allow);
        ASSERT_TRUE(allow);
        ASSERT_TRUE(inPanel(*allow));
        const QPointF aim = allow->center();
        send(*view, QEvent::MouseMove, aim);
        PointerTracker::shared().send(aim);
        h.store->setPointerInside(true);
        view->grab();
        // The panel is full: what comes does not fit under the content.
        const NotchFrame frame = view->frameAt(clock.now().seconds);
        ASSERT_LT(PanelPicture::contentFrame(frame, view->model().state().motion, true).room - drawn().height,
                  c.card ? allow->height() * 3 : SessionRow::height + OpenContent::spacing);

        const std::string comes = c.card ? "claude:p2:R2" : "codex:n";
        if (c.card) {
            h.store->appendSession(test::makeDecision(Agent::claude, "p2", "R2", now() + 1));
            h.hooks->held.insert("R2");
        } else {
            h.store->appendSession(test::makeSession(Agent::codex, "n", SessionState::working, now() + 1));
        }
        clock.setFrozen(start + 6);
        view->grab();
        EXPECT_EQ(buttonOf(aimed, DecisionAction::allow), allow);
        if (c.card) {
            const std::optional<QRectF> shown = buttonOf(comes, DecisionAction::allow);
            ASSERT_TRUE(shown);
            EXPECT_TRUE(inPanel(*shown));
            EXPECT_LT(shown->bottom(), allow->top());
            EXPECT_EQ(shown->size(), allow->size());
        }

        clock.setFrozen(start + 8);
        send(*view, QEvent::MouseButtonPress, aim);
        send(*view, QEvent::MouseButtonRelease, aim);
        EXPECT_EQ(h.hooks->calls, decided("R1", DecisionOutput::permission(true)));
    }
    view.reset();
}

// A full panel, the pointer resting beside "Hepsini temizle": a new session's row, or a finished
// turn's card, has no room under the button. It shows whole at the top of its list, and the
// button, the waiting card and whatever lies under the pointer stay where they were. The row
// used to go under the button, lifting everything above it and showing only its top.
TEST_F(ClickTest, InAFullPanelWhatComesShowsWholeAndTheButtonStays) {
    const std::string waiting = "claude:p1:R1";
    for (const bool card : {false, true}) {
        SCOPED_TRACE(card ? "a finished turn's card" : "a working row");
        view.reset();
        h.install();
        updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
        clock.setFrozen(start);
        for (int i = 0; i < 30; ++i)
            h.store->appendSession(
                test::makeSession(Agent::codex, "w" + std::to_string(i), SessionState::working, now() - 10 - i));
        h.store->appendSession(permission());
        build();
        clock.setFrozen(start + 5);
        const auto drawn = [this] { return view->contentAt(clock.now().seconds).piece; };
        const auto clearAll = [&] {
            for (const ContentHit& hit : drawn().hits)
                if (hit.is<Act::ClearAll>()) return toView().mapRect(hit.rect);
            return QRectF();
        };
        const auto allow = [&] {
            for (const ContentHit& hit : drawn().hits)
                if (hit.action == ContentHit::Action{Act::Decide{waiting, DecisionAction::allow}})
                    return toView().mapRect(hit.rect);
            return QRectF();
        };
        const auto inPanel = [this](const QRectF& r) {
            const NotchFrame frame = view->frameAt(clock.now().seconds);
            return frame.canvasTransform.map(panelClipPath(frame)).boundingRect().contains(r);
        };
        const QRectF button = clearAll();
        ASSERT_FALSE(button.isEmpty());
        ASSERT_TRUE(inPanel(button));
        const QPointF aim(button.left() - 80, button.center().y());
        send(*view, QEvent::MouseMove, aim);
        PointerTracker::shared().send(aim);
        h.store->setPointerInside(true);
        view->grab();
        const QRectF allowBefore = allow();
        ASSERT_FALSE(allowBefore.isEmpty());
        // The panel is full: the content's end is at the panel's.
        const NotchFrame frame = view->frameAt(clock.now().seconds);
        ASSERT_LT(frame.canvasTransform.map(panelClipPath(frame)).boundingRect().bottom() - button.bottom(),
                  SessionRow::height);

        Session came = test::makeSession(Agent::codex, "n", card ? SessionState::finished : SessionState::working,
                                         now() + 1);
        came.message = "Bitti, testler geçti.";
        h.store->appendSession(came);
        clock.setFrozen(start + 6);
        view->grab();
        EXPECT_EQ(clearAll(), button);
        EXPECT_EQ(allow(), allowBefore);
        const std::optional<QRectF> shown = [&]() -> std::optional<QRectF> {
            for (const SwipeTarget& target : drawn().swipes)
                if (target.id == came.id()) return toView().mapRect(target.rect);
            return std::nullopt;
        }();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(inPanel(*shown));
        if (!card) {
            EXPECT_DOUBLE_EQ(shown->height(), SessionRow::height * toView().m22());
        }
        EXPECT_LT(shown->bottom(), aim.y());
    }
    view.reset();
}

// Rows and a finished turn's card that came while the pointer rested on "Hepsini temizle" go under
// it, moving nothing above. Once the pointer moves up onto the row above, the rows rejoin their
// lists after it and the button stands under every row again, the row under the pointer where it
// was. The card rejoins the cards below a working row, also in a panel grown from the card it
// opened for, which stands above every list; under an other row, which it would push down, it
// waits under the button.
TEST_F(ClickTest, WhatWentUnderTheButtonRejoinsOnceThePointerIsBackOnARow) {
    struct Case {
        const char* what;
        SessionState aboveState;
        bool anchored;
        bool cardWaits;
    };
    const std::vector<Case> cases = {
        {"under a working row", SessionState::working, false, false},
        {"under a working row of a panel grown from a card", SessionState::working, true, false},
        {"under an other row", SessionState::idle, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool cardWaits = c.cardWaits;
        view.reset();
        h.install();
        updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
        clock.setFrozen(start);
        const Session above = test::makeSession(Agent::codex, "r", c.aboveState, now() - 60);
        h.store->appendSession(above);
        if (c.anchored) {
            h.store->appendSession(permission());
            h.store->setAutoFocus("claude:p1:R1");
        }
        build();
        if (c.anchored) h.store->noteOpen("menu");
        clock.setFrozen(start + 5);
        const auto drawn = [this] { return view->contentAt(clock.now().seconds).piece; };
        const auto clearAll = [&] {
            for (const ContentHit& hit : drawn().hits)
                if (hit.is<Act::ClearAll>()) return toView().mapRect(hit.rect);
            return QRectF();
        };
        const auto shown = [&](const std::string& id) -> std::optional<QRectF> {
            for (const SwipeTarget& target : drawn().swipes)
                if (target.id == id) return toView().mapRect(target.rect);
            return std::nullopt;
        };
        const QRectF button = clearAll();
        ASSERT_FALSE(button.isEmpty());
        const QPointF aim = button.center();
        send(*view, QEvent::MouseMove, aim);
        PointerTracker::shared().send(aim);
        h.store->setPointerInside(true);
        view->grab();
        const std::optional<QRectF> row = shown(above.id());
        ASSERT_TRUE(row);

        Session card = test::makeSession(Agent::codex, "f", SessionState::finished, now() + 1);
        card.message = "Bitti, testler geçti.";
        const std::vector<Session> came = {test::makeSession(Agent::codex, "n", SessionState::working, now() + 2),
                                           test::makeSession(Agent::codex, "o", SessionState::idle, now() - 30),
                                           card};
        for (const Session& s : came) {
            h.store->appendSession(s);
            view->grab();
        }
        clock.setFrozen(start + 6);
        view->grab();
        EXPECT_EQ(clearAll(), button);
        EXPECT_EQ(shown(above.id()), row);
        for (const Session& s : came) {
            SCOPED_TRACE(s.id());
            ASSERT_TRUE(shown(s.id()));
            EXPECT_GE(shown(s.id())->top(), button.bottom());
        }

        hover(above.id());
        clock.setFrozen(start + 8);
        view->grab();
        EXPECT_EQ(shown(above.id()), row);
        const QRectF moved = clearAll();
        ASSERT_FALSE(moved.isEmpty());
        for (const Session& s : came) {
            SCOPED_TRACE(s.id());
            const std::optional<QRectF> at = shown(s.id());
            ASSERT_TRUE(at);
            if (s.id() == card.id() && cardWaits) {
                EXPECT_GE(at->top(), moved.bottom());
            } else {
                EXPECT_LE(at->bottom(), moved.top());
                EXPECT_GE(at->top(), row->bottom());
            }
        }
    }
    view.reset();
}

// Rows that come in a burst while the pointer rests on "Hepsini temizle", faster than they fade in,
// go under it only while each shows whole in the panel: the room under the content is counted
// with the rows that are still coming in. The rest go into the lists, and the button stays.
TEST_F(ClickTest, ABurstOfRowsGoesUnderTheButtonOnlyAsFarAsThePanelShowsThem) {
    clock.setFrozen(start);
    h.store->appendSession(test::makeSession(Agent::codex, "w0", SessionState::working, now() - 60));
    build();
    const auto drawn = [this] { return view->contentAt(clock.now().seconds).piece; };
    const auto clearAll = [&] {
        for (const ContentHit& hit : drawn().hits)
            if (hit.is<Act::ClearAll>()) return toView().mapRect(hit.rect);
        return QRectF();
    };
    const auto panelBottom = [this] {
        const NotchFrame frame = view->frameAt(clock.now().seconds);
        return frame.canvasTransform.map(panelClipPath(frame)).boundingRect().bottom();
    };
    // Working rows until the open panel has room for one more row under its content, not two.
    const auto roomBelow = [&] {
        const NotchFrame frame = view->frameAt(clock.now().seconds);
        return PanelPicture::contentFrame(frame, view->model().state().motion, true).room - drawn().height;
    };
    const double slot = SessionRow::height + OpenContent::spacing;
    double settle = 5;
    for (int i = 1; i < 20; ++i) {
        clock.setFrozen(start + settle);
        view->grab();
        if (roomBelow() < 2 * slot) break;
        h.store->appendSession(test::makeSession(Agent::codex, "w" + std::to_string(i), SessionState::working,
                                                 now() - 60 - i));
        settle += 5;
    }
    const QRectF button = clearAll();
    ASSERT_FALSE(button.isEmpty());
    ASSERT_GE(roomBelow(), slot);
    const QPointF aim = button.center();
    send(*view, QEvent::MouseMove, aim);
    PointerTracker::shared().send(aim);
    h.store->setPointerInside(true);
    view->grab();

    std::vector<std::string> came;
    for (int i = 0; i < 3; ++i) {
        const Session s = test::makeSession(Agent::codex, "n" + std::to_string(i), SessionState::idle, now() - i);
        h.store->appendSession(s);
        came.push_back(s.id());
        view->grab();
    }
    clock.setFrozen(start + settle + 5);
    view->grab();
    EXPECT_EQ(clearAll(), button);
    int under = 0;
    for (const SwipeTarget& target : drawn().swipes) {
        const QRectF at = toView().mapRect(target.rect);
        if (at.top() < button.bottom()) continue;
        SCOPED_TRACE(target.id);
        ++under;
        EXPECT_LE(at.bottom(), panelBottom());
    }
    EXPECT_EQ(under, 1);
    view.reset();
}

// A request whose headline fits in two lines only without the countdown ring, counting down in
// a panel opened for it (compact), grown, or opened by the user: the panel shows the card whole
// down to its margin under "Uygulamada cevapla". The panel measured it as it would be once the
// countdown ended and cut it below "İzin ver".
TEST_F(ClickTest, ACountingCardShowsWholeInThePanel) {
    enum class Opening { forTheCard, grown, byUser };
    for (const Opening opening : {Opening::forTheCard, Opening::grown, Opening::byUser}) {
        SCOPED_TRACE(static_cast<int>(opening));
        view.reset();
        h.install();
        updates = std::make_unique<UpdateCheck>(1, h.settings, h.clock, [](UpdateCheck::Done) {});
        clock.setFrozen(start);
        Session card = permission();
        card.toolName = "mcp__evil-computer-use-shell__request_access";
        card.toolInput = R"({"apps":["Firefox"]})";
        card.cwd = "/home/dev/work";
        card.deadline = Date{start.seconds + 60};
        h.store->appendSession(card);
        if (opening != Opening::byUser) h.store->setAutoFocus(card.id());
        build();
        if (opening == Opening::grown) h.store->noteOpen("menu");
        clock.setFrozen(start + 6);
        view->grab();
        std::optional<QRectF> fallback;
        for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
            if (hit.action == ContentHit::Action{Act::Decide{card.id(), DecisionAction::fallback}})
                fallback = toView().mapRect(hit.rect);
        ASSERT_TRUE(fallback);
        const NotchFrame frame = view->frameAt(clock.now().seconds);
        const QRectF panel = frame.canvasTransform.map(panelClipPath(frame)).boundingRect();
        EXPECT_GE(panel.bottom(), fallback->bottom() + ReplyCard::padding * toView().m22());
    }
    view.reset();
}

// A card that went under the resting pointer keeps its place faded, and its countdown stops
// with it: nothing waits for the time it showed.
TEST_F(ClickTest, AWithdrawnCardsCountdownStops) {
    const std::string asked = "claude:p1:R1";
    clock.setFrozen(start);
    Session card = permission();
    card.deadline = start + 60;
    h.store->appendSession(card);
    build();
    const auto texts = [this, &asked] {
        std::vector<QString> found;
        for (const Layer& layer : view->contentAt(clock.now().seconds).piece.layers)
            if (layer.name == "card:" + asked)
                for (const PaintOp& op : layer.ops)
                    for (const TextRun& run : op.runs) found.push_back(run.text);
        return found;
    };
    const auto shows = [&](const QString& text) {
        const std::vector<QString> found = texts();
        return std::find(found.begin(), found.end(), text) != found.end();
    };
    clock.setFrozen(start + 5);
    ASSERT_TRUE(shows("55"));
    QPointF aim;
    for (const ContentHit& hit : view->contentAt(clock.now().seconds).piece.hits)
        if (hit.action == ContentHit::Action(Act::Decide{asked, DecisionAction::allow})) aim = toView().map(hit.rect.center());
    send(*view, QEvent::MouseMove, aim);
    PointerTracker::shared().send(aim);
    view->grab();

    toolUsed("p1");
    ASSERT_FALSE(h.store->panelState().isCard(asked));
    clock.setFrozen(start + 6);
    view->grab();
    const std::vector<QString> went = texts();
    ASSERT_FALSE(went.empty());
    EXPECT_FALSE(shows("54"));
    clock.setFrozen(start + 16);
    view->grab();
    EXPECT_EQ(texts(), went);
    EXPECT_FALSE(shows("44"));
}

}  // namespace
}  // namespace pindle
