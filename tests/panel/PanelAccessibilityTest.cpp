#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "AnswerFakes.h"
#include "ModelFakes.h"
#include "PanelTestSupport.h"
#include "limits/ProviderTable.h"
#include "RivirOzid/DecisionOutput.h"
#include "decisions/DecisionCard.h"
#include "decisions/ReadRecord.h"
#include "panel/ClickGuard.h"
#include "panel/NotchFrame.h"
#include "panel/NotchView.h"
#include "ui/PaintOps.h"
#include "panel/PanelClock.h"

namespace pindle {
namespace {

constexpr std::uint32_t here = 3;
const Date start{800000000};

struct Seen {
    QAccessible::Role role;
    QString name;
    QAccessibleInterface* element;
};

// The elements assistive tools find under the view, in the order they are listed.
std::vector<Seen> walk(QWidget& view) {
    std::vector<Seen> seen;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view);
    if (!root) return seen;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child) continue;
        EXPECT_EQ(child->parent(), root);
        EXPECT_EQ(root->indexOfChild(child), i);
        seen.push_back({child->role(), child->text(QAccessible::Name), child});
    }
    return seen;
}

const Seen* find(const std::vector<Seen>& seen, const QString& name) {
    for (const Seen& s : seen)
        if (s.name == name) return &s;
    return nullptr;
}

bool press(const Seen& element) {
    QAccessibleActionInterface* actions = element.element->actionInterface();
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) return false;
    actions->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

struct Heard {
    QAccessible::Event type;
    QObject* object;
    QAccessibleInterface* element;
};
std::vector<Heard> events;
void record(QAccessibleEvent* event) {
    events.push_back({event->type(), event->object(), event->accessibleInterface()});
}


class PanelAccessibilityTest : public ::testing::Test {
protected:
    PanelAccessibilityTest() { test::installClaudeAndCodex(); }
    ~PanelAccessibilityTest() override {
        PanelAccessibility::setListener(nullptr);
    }

    void build() {
        NotchViewSetup setup;
        setup.placement = {here, 220, 24, 1, 0};
        setup.services = h.panelServices();
        view = std::make_unique<NotchView>(*h.store, h.store->actions(), clock, desktop, setup);
        view->resize(720, 760);
    }
    void open() {
        h.store->setActiveScreen(here);
        h.store->setExpanded(true);
        clock.setFrozen(start + 3);
        view->sync();
    }
    // What the view shows is painted and stands still long enough to take a press, as a click
    // needs it to.
    void settle() {
        view->grab();
        clock.setFrozen(clock.now() + ClickGuard::settleSeconds);
    }

    struct WidgetApp {
        WidgetApp() { test::ensureWidgetApp(); }
    } app;
    test::AnswerHarness h;
    PanelClock clock;
    test::FakeDesktopEffects desktop;
    std::unique_ptr<NotchView> view;
};

TEST(DisplayListElements, ShowWhereTheirLayerPutsThemAndGoWithIt) {
    const auto element = [](QString name) {
        return accessibleElement(QRectF(0, 0, 20, 10), Accessible::Role::text, std::move(name));
    };
    DisplayList list;
    list.transform = QTransform::fromScale(2, 2);
    list.layers.push_back({"moved", 1, QTransform::fromTranslate(10, 5), {element("a")}});
    list.layers.push_back({"faded out", 0, {}, {element("b")}});
    Layer cut("half clipped", 0.3, {}, {element("c"), PaintOps::fill(PaintOps::rounded({0, 0, 5, 5}, 1), Qt::red)});
    cut.clip = PaintOps::rounded(QRectF(10, 0, 100, 100), 0);
    list.layers.push_back(cut);
    Layer away("clipped away", 1, {}, {element("d")});
    away.clip = PaintOps::rounded(QRectF(50, 50, 10, 10), 0);
    list.layers.push_back(away);
    const std::vector<PlacedElement> placed = list.elements();
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].accessible.name, "a");
    EXPECT_EQ(placed[0].rect, QRectF(20, 10, 40, 20));
    EXPECT_EQ(placed[1].accessible.name, "c");
    EXPECT_EQ(placed[1].rect, QRectF(20, 0, 20, 20));
}

TEST_F(PanelAccessibilityTest, TheClosedStripSpeaksEachLimitAsOneElement) {
    clock.setFrozen(start);
    h.settings.set(SettingKey::limitStripCount, qint64(2));
    AgentLimits claude;
    claude.session = LimitWindow{42.5, h.clock.now() + 3600, std::nullopt};
    claude.asOf = h.clock.now();
    AgentLimits codex;
    codex.problem = "giriş yok";
    h.usage->publish({{Provider::claude, claude}, {Provider::codex, codex}});
    build();
    const std::vector<Seen> seen = walk(*view);
    const Seen* c = find(seen, "Claude Code 5 saat limiti yüzde 42");
    ASSERT_TRUE(c) << "children: " << seen.size();
    EXPECT_EQ(c->role, QAccessible::StaticText);
    EXPECT_FALSE(c->element->actionInterface());
    const QRect onScreen = c->element->rect();
    EXPECT_TRUE(view->rect().contains(view->mapFromGlobal(onScreen.center())));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view.get())->childAt(onScreen.center().x(), onScreen.center().y()),
              c->element);
    const auto unknown = std::count_if(seen.begin(), seen.end(), [](const Seen& s) {
        return s.name.startsWith("Codex ") && s.name.endsWith(" limiti bilinmiyor");
    });
    EXPECT_EQ(unknown, 1);
    // What the rings are drawn of is not told apart: one element each, and nothing else.
    EXPECT_EQ(seen.size(), 2u);

    // Remaining on: the label says what is left.
    h.settings.set(SettingKey::limitShowRemaining, true);
    EXPECT_TRUE(find(walk(*view), "Claude Code 5 saat limiti kalan yüzde 57"));
}

TEST_F(PanelAccessibilityTest, RowsCardsAndTilesAreNamedAndTheirButtonsPress) {
    clock.setFrozen(start);
    AgentLimits claude;
    claude.session = LimitWindow{42, h.clock.now() + 3600, std::nullopt};
    claude.weekly = LimitWindow{17, h.clock.now() + 3 * 86400, std::nullopt};
    claude.asOf = h.clock.now();
    h.usage->publish({{Provider::claude, claude}});
    Session grok = test::makeSession(Agent::grok, "g1", SessionState::working, h.clock.now());
    grok.launcher = AgentLauncher{Agent::claude, "c0"};
    h.store->appendSession(grok);
    h.store->appendSession(test::makeSession(Agent::codex, "x1", SessionState::waiting, h.clock.now()));
    build();
    open();
    std::vector<Seen> seen = walk(*view);

    const Seen* badge = find(seen, "Grok, Claude Code başlattı");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->role, QAccessible::Graphic);
    EXPECT_TRUE(find(seen, "Codex"));  // the card's badge
    const Seen* tile = find(seen, "Claude Code: 5 saat kullanılan yüzde 42, haftalık kullanılan yüzde 17");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->role, QAccessible::Button);
    const Seen* close = find(seen, "Kapat");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->role, QAccessible::Button);
    // Only the element's own parts speak: no text drawn inside a tile or a row is a child.
    EXPECT_FALSE(find(seen, "%42"));

    // Pressing the tile does what a tap does: its card opens.
    ASSERT_TRUE(press(*tile));
    EXPECT_EQ(view->limitHover().shown(), Provider::claude);
    // Pressing "Kapat" reaches the store: the card is put away.
    settle();
    ASSERT_TRUE(press(*find(walk(*view), "Kapat")));
    EXPECT_TRUE(h.store->cards().empty());
    EXPECT_FALSE(find(walk(*view), "Kapat"));
}

TEST_F(PanelAccessibilityTest, PressingYanıtlaOpensTheReplyBoxWithItsSendButton) {
    clock.setFrozen(start);
    h.settings.set(SettingKey::debugHover, true);  // the card offers its reply button without a pointer
    h.store->appendSession(test::makeSession(Agent::claude, "f1", SessionState::finished, h.clock.now()));
    build();
    open();
    std::vector<Seen> seen = walk(*view);
    const Seen* reply = find(seen, "Yanıtla");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->role, QAccessible::Button);
    EXPECT_FALSE(find(seen, "Gönder claude"));
    settle();
    ASSERT_TRUE(press(*find(walk(*view), "Yanıtla")));
    ASSERT_EQ(h.store->sessions().size(), 1u);
    EXPECT_TRUE(h.store->sessions()[0].replyOpen);
    // The reply row comes in with a fade: its button is there once the row has arrived.
    view->grab();
    clock.setFrozen(start + 6);
    view->sync();
    view->grab();  // a painted frame puts the reply box in its place
    seen = walk(*view);
    EXPECT_FALSE(find(seen, "Yanıtla"));
    const Seen* send = find(seen, "Gönder claude");
    ASSERT_TRUE(send);
    EXPECT_EQ(send->role, QAccessible::Button);
    EXPECT_TRUE(send->element->state().disabled) << "nothing typed yet";
    h.store->actions().setDraft("tamam", h.store->sessions()[0].id());
    EXPECT_FALSE(find(walk(*view), "Gönder claude")->element->state().disabled);
    // The reply box is a real child widget beside the drawn elements.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.role == QAccessible::EditableText; }));
}

TEST_F(PanelAccessibilityTest, ListenersHearWhenElementsComeGoOrChangeTheirNames) {
    clock.setFrozen(start);
    AgentLimits claude;
    claude.session = LimitWindow{42, std::nullopt, std::nullopt};
    claude.asOf = h.clock.now();
    h.usage->publish({{Provider::claude, claude}});
    build();
    PanelAccessibility::setListener(record);
    ASSERT_TRUE(find(walk(*view), "Claude Code 5 saat limiti yüzde 42"));
    events.clear();

    // A new reading renames the element in place.
    claude.session->used = 60;
    h.usage->publish({{Provider::claude, claude}});
    const std::vector<Seen> seen = walk(*view);
    const Seen* renamed = find(seen, "Claude Code 5 saat limiti yüzde 60");
    ASSERT_TRUE(renamed);
    const auto named = std::count_if(events.begin(), events.end(), [&](const Heard& e) {
        return e.type == QAccessible::NameChanged && e.element == renamed->element;
    });
    EXPECT_GE(named, 1);
    EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                             [](const Heard& e) { return e.type == QAccessible::ObjectReorder; }));

    // Hiding the limits takes the element away: the view's children are reordered.
    events.clear();
    h.settings.set(SettingKey::showLimits, false);
    EXPECT_FALSE(find(walk(*view), "Claude Code 5 saat limiti yüzde 60"));
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Heard& e) {
        return e.type == QAccessible::ObjectReorder && e.object == view.get();
    }));
}

// A screen reader has read the first card's "Reddet"; then a new request comes on top and the
// cards move down. The element read stands for that card's "Reddet" or for nothing: pressing it
// never answers the card that now lies where it was. Found again, the button presses as a click
// would: only once it has stood still where it now is.
TEST_F(PanelAccessibilityTest, AButtonReadBeforeTheCardsMovedPressesItselfOrNothing) {
    clock.setFrozen(start);
    const auto decision = [this](const std::string& session, const std::string& request, double ago) {
        h.hooks->held.insert(request);
        return test::makeDecision(Agent::claude, session, request, h.clock.now() - ago);
    };
    h.store->appendSession(decision("p2", "R2", 2));
    h.store->appendSession(decision("p1", "R1", 1));
    build();
    open();
    settle();
    const auto denies = [this] {
        std::vector<QAccessibleInterface*> found;
        for (const Seen& s : walk(*view))
            if (s.name == "Reddet") found.push_back(s.element);
        return found;
    };
    ASSERT_EQ(denies().size(), 2u);
    const QAccessible::Id read = QAccessible::uniqueId(denies()[0]);  // the newest card's: R1's

    h.store->appendSession(decision("p3", "R3", 0));
    view->sync();
    settle();
    ASSERT_GE(denies().size(), 2u);
    if (QAccessibleInterface* same = QAccessible::accessibleInterface(read)) {
        ASSERT_TRUE(press({same->role(), same->text(QAccessible::Name), same}));
    }
    for (const test::FakeHeldHooks::Call& call : h.hooks->calls) {
        EXPECT_EQ(call.request, "R1");
    }

    // Another request on top moves the cards down: the card that was first, R3's, now second.
    // Its "Reddet", read afresh, takes no press at once after it moved, and one once it has
    // stood still where it is.
    h.hooks->calls.clear();
    h.store->appendSession(decision("p4", "R4", -1));
    view->sync();
    view->grab();
    ASSERT_GE(denies().size(), 2u);
    ASSERT_TRUE(press({QAccessible::Button, "Reddet", denies()[1]}));
    EXPECT_TRUE(h.hooks->calls.empty()) << "it just moved";
    clock.setFrozen(clock.now() + ClickGuard::settleSeconds);
    view->grab();
    ASSERT_TRUE(press({QAccessible::Button, "Reddet", denies()[1]}));
    ASSERT_EQ(h.hooks->calls.size(), 1u);
    EXPECT_EQ(h.hooks->calls[0].request, "R3");
    EXPECT_EQ(h.hooks->calls[0].payload, DecisionOutput::permission(false));
}

// A request longer than its code block: the waiting allow bar is an "İzin ver" that assistive
// tools read as disabled, with why it waits, and offers no press; the block's whole text can be
// read. "Sonuna git" goes on a window a press: pressed once, the bar still waits for the end;
// pressed until it goes, every line has been on screen, after which the same element is
// enabled (listeners are told) and its press allows.
TEST_F(PanelAccessibilityTest, AWaitingAllowBarIsDisabledUntilSonunaGitHasShownEveryLine) {
    clock.setFrozen(start);
    Session card = test::makeDecision(Agent::claude, "p1", "R1", h.clock.now());
    h.hooks->held.insert("R1");
    std::string sql;
    for (int i = 0; i < 100; ++i) sql += "SELECT kolon" + std::to_string(i) + " FROM tablo;\n";
    card.toolName = "mcp__veritabani__sorgu";
    card.toolInput = nlohmann::json{{"sql", sql + "DROP TABLE users;"}}.dump();
    h.store->appendSession(card);
    build();
    open();
    settle();
    events.clear();
    PanelAccessibility::setListener(record);

    const std::vector<Seen> unread = walk(*view);
    const Seen* allow = find(unread, "İzin ver");
    ASSERT_TRUE(allow);
    EXPECT_EQ(allow->role, QAccessible::Button);
    EXPECT_TRUE(allow->element->state().disabled);
    EXPECT_EQ(allow->element->text(QAccessible::Description), QStringLiteral("Sonuna kadar oku"));
    QAccessibleInterface* const allowElement = allow->element;
    press(*allow);
    EXPECT_TRUE(h.hooks->calls.empty());
    bool codeRead = false;
    for (const Seen& s : walk(*view))
        if (s.role == QAccessible::StaticText && s.name.contains("DROP TABLE users;")) codeRead = true;
    EXPECT_TRUE(codeRead);

    int presses = 0;
    for (; presses < 100; ++presses) {
        settle();  // an assistive tool's press, like a click, takes only a button that stood still
        const std::vector<Seen> now = walk(*view);
        const Seen* toEnd = find(now, "Sonuna git");
        if (!toEnd) break;
        ASSERT_TRUE(press(*toEnd));
        view->grab();
        PanelAccessibility::contentChanged(view.get());
        if (presses == 0) {
            EXPECT_TRUE(allowElement->state().disabled) << "one press is one window, not the end";
            EXPECT_EQ(allowElement->text(QAccessible::Description), QStringLiteral("Sonuna kadar oku"));
            settle();
            press({QAccessible::Button, "İzin ver", allowElement});
            EXPECT_TRUE(h.hooks->calls.empty());
        }
    }
    EXPECT_GT(presses, 5) << "a window a press";
    EXPECT_LT(presses, 100);
    const std::vector<Seen> read = walk(*view);
    const Seen* ready = find(read, "İzin ver");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->element, allowElement);  // the same element, now pressable
    EXPECT_FALSE(ready->element->state().disabled);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Heard& e) {
        return e.type == QAccessible::StateChanged && e.element == allowElement;
    }));
    settle();
    ASSERT_TRUE(press({QAccessible::Button, "İzin ver", allowElement}));
    ASSERT_EQ(h.hooks->calls.size(), 1u);
    EXPECT_EQ(h.hooks->calls[0].request, "R1");
    EXPECT_EQ(h.hooks->calls[0].payload, DecisionOutput::permission(true));
}

// A tool's name taller than the block, thirty lines of input below it, read with an assistive
// tool's presses alone: "Sonuna git", pressed while it shows, brings the block down through
// the name and the input, each view drawn, "İzin ver" waiting until the end; there "Başa git"
// goes straight back to the top, everything above having been read, and "İzin ver" allows.
TEST_F(PanelAccessibilityTest, SonunaGitBringsEveryLineOfALongNameAndBasaGitGoesBack) {
    clock.setFrozen(start);
    Session card = test::makeDecision(Agent::claude, "p1", "R1", h.clock.now());
    h.hooks->held.insert("R1");
    test::giveLongToolName(card);
    h.store->appendSession(card);
    build();
    open();
    settle();
    const std::string key = DecisionCard::codeScrollKey(card.id());
    const auto offset = [&] {
        const auto found = view->contentState().scrolls.find(key);
        return found == view->contentState().scrolls.end() ? 0.0 : found->second;
    };
    const auto allowElement = [&] {
        const std::vector<Seen> seen = walk(*view);
        const Seen* allow = find(seen, "İzin ver");
        return allow ? std::optional<Seen>(*allow) : std::nullopt;
    };
    EXPECT_FALSE(find(walk(*view), "Başa git")) << "the block stands at its top";
    int presses = 0;
    for (; presses < 100; ++presses) {
        settle();
        const std::vector<Seen> now = walk(*view);
        const Seen* toEnd = find(now, "Sonuna git");
        if (!toEnd) break;
        EXPECT_EQ(toEnd->role, QAccessible::Button);
        std::optional<Seen> allow = allowElement();
        ASSERT_TRUE(allow);
        EXPECT_TRUE(allow->element->state().disabled) << "at press " << presses;
        ASSERT_TRUE(press(*toEnd));
        view->grab();
        PanelAccessibility::contentChanged(view.get());
    }
    EXPECT_GT(presses, 2) << "the name is more than one window";
    EXPECT_LT(presses, 100);
    std::optional<Seen> allow = allowElement();
    ASSERT_TRUE(allow);
    EXPECT_FALSE(allow->element->state().disabled);

    settle();
    const std::vector<Seen> atEnd = walk(*view);
    const Seen* back = find(atEnd, "Başa git");
    ASSERT_TRUE(back);
    ASSERT_TRUE(press(*back));
    view->grab();
    EXPECT_EQ(offset(), 0);
    allow = allowElement();
    ASSERT_TRUE(allow);
    EXPECT_FALSE(allow->element->state().disabled);
    settle();
    ASSERT_TRUE(press(*allow));
    ASSERT_EQ(h.hooks->calls.size(), 1u);
    EXPECT_EQ(h.hooks->calls[0].request, "R1");
    EXPECT_EQ(h.hooks->calls[0].payload, DecisionOutput::permission(true));
}

// A tool's name far longer than the header shows heads the code block, thirty lines of input
// below it. The wheel flung over the block brings its end into view at once, passing the
// name's lines: "İzin ver" stays disabled, saying the start is left, and its press allows
// nothing. "Başa git", pressed by an assistive tool while it shows, brings the block back up a
// window a press through what the fling passed; then "İzin ver" is enabled and its press allows.
TEST_F(PanelAccessibilityTest, BasaGitBringsBackWhatAFlingPassed) {
    clock.setFrozen(start);
    Session card = test::makeDecision(Agent::claude, "p1", "R1", h.clock.now());
    h.hooks->held.insert("R1");
    test::giveLongToolName(card);
    h.store->appendSession(card);
    build();
    open();
    settle();
    const std::string key = DecisionCard::codeScrollKey(card.id());
    const auto offset = [&] {
        const auto found = view->contentState().scrolls.find(key);
        return found == view->contentState().scrolls.end() ? 0.0 : found->second;
    };
    const auto allowElement = [&] {
        const std::vector<Seen> seen = walk(*view);
        const Seen* allow = find(seen, "İzin ver");
        return allow ? std::optional<Seen>(*allow) : std::nullopt;
    };
    // One turn of the wheel, far enough for the whole block, over it.
    {
        const double t = clock.now().seconds;
        const NotchFrame frame = view->frameAt(t);
        QPointF over;
        for (const ScrollArea& a : view->contentAt(t).piece.scrolls)
            if (a.key == key) over = (view->contentTransform(frame) * frame.canvasTransform).map(a.rect.center());
        QMouseEvent move(QEvent::MouseMove, over, view->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
        QWheelEvent fling(over, view->mapToGlobal(over), QPoint(), QPoint(0, -120 * 200), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &fling);
    }
    // The end drawn, and read once it has stood there a glance.
    view->grab();
    clock.setFrozen(clock.now() + ReadRecord::glance);
    view->grab();
    PanelAccessibility::contentChanged(view.get());
    ASSERT_GT(offset(), 0);
    EXPECT_FALSE(find(walk(*view), "Sonuna git")) << "the end is in view";
    std::optional<Seen> allow = allowElement();
    ASSERT_TRUE(allow);
    EXPECT_TRUE(allow->element->state().disabled);
    EXPECT_EQ(allow->element->text(QAccessible::Description), DecisionCard::readStartText());
    settle();
    press(*allow);
    EXPECT_TRUE(h.hooks->calls.empty());

    int presses = 0;
    for (; presses < 100; ++presses) {
        settle();
        const std::vector<Seen> now = walk(*view);
        const Seen* back = find(now, "Başa git");
        if (!back) break;
        EXPECT_EQ(back->role, QAccessible::Button);
        ASSERT_TRUE(press(*back));
        view->grab();
        PanelAccessibility::contentChanged(view.get());
    }
    EXPECT_GT(presses, 2) << "a window a press";
    EXPECT_LT(presses, 100);
    EXPECT_EQ(offset(), 0);
    allow = allowElement();
    ASSERT_TRUE(allow);
    EXPECT_FALSE(allow->element->state().disabled);
    settle();
    ASSERT_TRUE(press(*allow));
    ASSERT_EQ(h.hooks->calls.size(), 1u);
    EXPECT_EQ(h.hooks->calls[0].request, "R1");
    EXPECT_EQ(h.hooks->calls[0].payload, DecisionOutput::permission(true));
}

// A surface of two overlapping buttons with a real child widget in one corner.
class OverlappingSurface final : public QWidget, public AccessibleSurface {
public:
    OverlappingSurface() {
        resize(200, 100);
        corner.setGeometry(150, 0, 50, 20);
    }
    std::vector<PlacedElement> accessibleElements() override {
        return {{{Accessible::Role::button, QStringLiteral("Arkadaki"), {}, true, std::nullopt}, QRectF(0, 0, 200, 100)},
                {{Accessible::Role::button, QStringLiteral("Öndeki"), {}, true, std::nullopt}, QRectF(20, 20, 60, 40)}};
    }
    void pressAt(QPointF) override {}
    QWidget corner{this};
};

TEST(SurfaceHitTest, ThePointFindsTheChildWidgetElseTheFrontElement) {
    test::ensureWidgetApp();
    PanelAccessibility::install();
    OverlappingSurface surface;
    surface.setAttribute(Qt::WA_DontShowOnScreen);
    surface.show();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&surface);
    ASSERT_TRUE(root);
    const struct {
        QPoint at;
        QString name;  // empty: the child widget
    } cases[] = {{{40, 40}, QStringLiteral("Öndeki")}, {{120, 80}, QStringLiteral("Arkadaki")}, {{170, 10}, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.x());
        QAccessibleInterface* hit = root->childAt(surface.mapToGlobal(c.at).x(), surface.mapToGlobal(c.at).y());
        ASSERT_TRUE(hit);
        if (c.name.isEmpty())
            EXPECT_EQ(hit->object(), &surface.corner);
        else
            EXPECT_EQ(hit->text(QAccessible::Name), c.name);
    }
}

}  // namespace
}  // namespace pindle
