/*
 * Turns the onboarding drawings into hosted ones, with layers, a height and press targets whose
 * actions are bound to the setup check, the clipboard or the opener. The two widgets hand these
 * functions to DrawingHost as their draw function and ask for a redraw when the check announces a
 * change. SettingsSetupRows also runs the check's tests and polling, but only while both the
 * widget and the settings window are visible.
 */
#include "settingsui/SetupViews.h"

#include <utility>

#include <QGuiApplication>

#include "RivirOzid/AgentNeed.h"
#include "limits/UsageMonitor.h"
#include "onboarding/SetupCheck.h"
#include "onboardingui/SetupRows.h"
#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "settingsui/SettingsRoute.h"

namespace pindle {

namespace SetupViews {

// Each hit of the drawing becomes one target, with its rectangle, layer and look carried over. The
// actions hold the check by reference, so it must outlive the drawing; the command, agent and
// action are copied, since the hits are gone when this returns.
HostedDrawing rows(SetupCheck& check, bool codexTool, double width) {
    SetupRows::Drawing drawn =
        SetupRows::draw(SetupRows::content(check, codexTool), size, false, 0, 0, width, check.connecting());
    HostedDrawing hosted{std::move(drawn.layers), {}, drawn.height};
    for (const SetupRows::Hit& hit : drawn.hits) {
        if (!hit.copy.isEmpty()) {
            // The command of a fix no terminal took, for the user to run.
            hosted.targets.push_back({hit.rect, true,
                                      [command = hit.copy.toStdString()] { systemPasteboard()->setText(command); },
                                      QStringLiteral("Kopyala"), hit.layer, hit.look});
            continue;
        }
        std::function<void()> press;
        const Agent agent = hit.agent;
        switch (hit.action) {
            case SetupAction::retest: press = [&check, agent] { check.retest(agent); }; break;
            case SetupAction::connect: press = [&check, agent] { check.connect(agent); }; break;
            // The press stays empty, but the target is still added with the hit's own enabled
            // state.
            case SetupAction::none: break;
            default:
                press = [&check, agent, action = hit.action] { check.performAgentAction(action, agent); };
                break;
        }
        hosted.targets.push_back({hit.rect, hit.enabled, std::move(press), {}, hit.layer, hit.look});
    }
    return hosted;
}

// Here all targets are enabled, and the kind of the hit decides the action; only the copy buttons
// get a tip. The check and the opener are held by reference and must outlive the drawing.
HostedDrawing needs(const AgentNeedsView::Status& status, SetupCheck& check, Opener& opener, double width) {
    AgentNeedsView::Drawing drawn = AgentNeedsView::draw(AgentNeedsView::rows(status), size, {0, 0}, width);
    HostedDrawing hosted{std::move(drawn.layers), {}, drawn.height};
    for (const AgentNeedsView::Hit& hit : drawn.hits) {
        HostedDrawing::Target target{hit.rect, true, {}, {}, hit.layer, hit.look};
        const Provider provider = hit.provider;
        switch (hit.kind) {
            case AgentNeedsView::Hit::Kind::copy:
                target.press = [command = hit.command.toStdString()] { systemPasteboard()->setText(command); };
                target.tip = QStringLiteral("Kopyala");
                break;
            case AgentNeedsView::Hit::Kind::login:
                target.press = [&check, provider] { check.performAgentAction(SetupAction::login, agent(provider)); };
                break;
            case AgentNeedsView::Hit::Kind::page:
                target.press = [&opener, provider] { opener.openURL(AgentNeed::of(provider).page); };
                break;
        }
        hosted.targets.push_back(std::move(target));
    }
    return hosted;
}

}  // namespace SetupViews

// The draw function captures the constructor's parameters, because the DrawingHost base is built
// before the members check_ and route_.
SettingsSetupRows::SettingsSetupRows(SetupCheck& check, const SettingsRoute& route, bool codexTool, QWidget* parent)
    : DrawingHost([&check, codexTool](double width) { return SetupViews::rows(check, codexTool, width); }, parent),
      check_(check),
      route_(route) {
    // The braced list has a single element type, so its signals must all share one signature.
    // Those below are connected one at a time.
    for (auto changed : {&SetupCheck::detectedChanged, &SetupCheck::hooksValueChanged, &SetupCheck::linkChanged,
                         &SetupCheck::loginsChanged, &SetupCheck::heardChanged, &SetupCheck::sinceChanged,
                         &SetupCheck::failuresChanged, &SetupCheck::terminalFailuresChanged})
        connect(&check, changed, this, &DrawingHost::redraw);
    connect(&check, &SetupCheck::codexWaitingChanged, this, &DrawingHost::redraw);
    connect(&check, &SetupCheck::codexUnreadChanged, this, &DrawingHost::redraw);
    connect(&check, &SetupCheck::connectingChanged, this, &DrawingHost::redraw);
    connect(&check, &SetupCheck::testingChanged, this, &DrawingHost::redraw);

    poll_.setInterval(pollInterval);
    // Connected for good, but the timer runs only between follow's start and stop.
    connect(&poll_, &QTimer::timeout, &check, &SetupCheck::pollCodex);
    connect(&route, &SettingsRoute::visibleChanged, this, &SettingsSetupRows::follow);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Coming back to the application while the rows are out of view does nothing; follow runs
        // a full test when they are next seen.
        if (state == Qt::ApplicationActive && live_) check_.recheck();
    });
}

void SettingsSetupRows::showEvent(QShowEvent* event) {
    DrawingHost::showEvent(event);
    follow();
}

void SettingsSetupRows::hideEvent(QHideEvent* event) {
    DrawingHost::hideEvent(event);
    follow();
}

// Called on show, on hide and when the route's visibility changes. Two calls can report the same
// state, so only a real change of live_ acts; otherwise one opening of the window could start two
// tests.
void SettingsSetupRows::follow() {
    const bool live = isVisible() && route_.visible();
    if (live == live_) return;
    live_ = live;
    if (!live) {
        poll_.stop();
        return;
    }
    // A test already running runs once more instead.
    check_.runTest();
    // Started after the full test, so the first light poll comes 3 seconds later.
    poll_.start();
}

// The status function moves into the draw function and is asked again on each draw. `usage` may be
// null; the list then follows the check alone.
SettingsAgentNeeds::SettingsAgentNeeds(AgentNeedsView::Status status, SetupCheck& check, Opener& opener,
                                       const UsageMonitor* usage, QWidget* parent)
    : DrawingHost([status = std::move(status), &check, &opener](double width) {
          return SetupViews::needs(status, check, opener, width);
      },
                  parent) {
    for (auto changed : {&SetupCheck::detectedChanged, &SetupCheck::loginsChanged, &SetupCheck::hooksValueChanged})
        connect(&check, changed, this, &DrawingHost::redraw);
    // A limit line shown from an older reading would contradict the panel and the login line.
    if (usage) connect(usage, &UsageMonitor::limitsChanged, this, &DrawingHost::redraw);
}

void SettingsAgentNeeds::showEvent(QShowEvent* event) {
    // Drawn anew on each showing, as an agent's status may have changed without one of the
    // connected signals.
    redraw();
    DrawingHost::showEvent(event);
}

}  // namespace pindle
