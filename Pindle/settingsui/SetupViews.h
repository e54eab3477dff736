#pragma once
#include <QTimer>

#include "onboardingui/AgentNeedsView.h"
#include "settingsui/DrawingHost.h"

namespace pindle {

class Opener;
class SettingsRoute;
class SetupCheck;
class UsageMonitor;

// The onboarding's setup drawings as the Agents pane shows them: light, at base size 12, their
// buttons acting on the setup check.
namespace SetupViews {

inline constexpr double size = 12;

// The rows of `check`; `codexTool` whether Codex's command-line tool is found.
HostedDrawing rows(SetupCheck& check, bool codexTool, double width);
// The requirement list, each agent's status asked anew; its copy buttons put their command on
// the clipboard, its page buttons open the vendor's page.
HostedDrawing needs(const AgentNeedsView::Status& status, SetupCheck& check, Opener& opener, double width);

}  // namespace SetupViews

// The setup rows, redrawn whenever the check publishes a change. While shown in a visible
// settings window they keep the check fresh: one full test on coming into view, Codex's light
// poll every 3 seconds, and a re-check whenever the application becomes active.
class SettingsSetupRows : public DrawingHost {
    Q_OBJECT

public:
    SettingsSetupRows(SetupCheck& check, const SettingsRoute& route, bool codexTool, QWidget* parent = nullptr);

    // The live checks run.
    bool live() const { return live_; }

    static constexpr int pollInterval = 3000;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    SetupCheck& check_;
    const SettingsRoute& route_;
    QTimer poll_;
    bool live_ = false;
};

// The requirement list, asking every agent's status anew whenever it is shown or the check's
// view of the installed agents and their logins changes.
class SettingsAgentNeeds : public DrawingHost {
    Q_OBJECT

public:
    // `usage`, where given, is what the limit lines read: the list follows its changes too.
    SettingsAgentNeeds(AgentNeedsView::Status status, SetupCheck& check, Opener& opener,
                       const UsageMonitor* usage = nullptr, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace pindle
