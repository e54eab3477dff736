#pragma once
#include <map>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "RivirOzid/Agent.h"
#include "RivirOzid/HookSetup.h"
#include "ui/Symbols.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace pindle {

struct SettingsServices;
class SettingsSection;

// What the agents pane shows, from the hook states and Codex's trust count.
namespace AgentsPaneModel {

enum class Tone { quiet, attention, good };

struct RowStatus {
    QString text;
    std::optional<std::string_view> symbol;
    Tone tone = Tone::quiet;
    bool operator==(const RowStatus&) const = default;
};

// The value side of an agent's hook row; no state means never read. `unsafeWay`: others could
// change a folder on the way to the hook program the entries run.
RowStatus rowStatus(Agent agent, std::optional<HookSetup::State> state, int codexWaiting, bool unsafeWay = false);
// Some hook entry is partial or outdated.
bool needsRefresh(const std::map<Agent, HookSetup::State>& states);
// The result note of an installation (`install`) or removal: a head line unless every agent
// failed, then one line per failure.
QString report(const std::vector<HookSetup::Outcome>& outcomes, bool install);
// The orange note while hooks in place run a program on an unsafe way; `fix` says what is
// open and how to close it.
QString unsafeNote(const std::string& fix);
// The orange note while Codex has not trusted `waiting` of our hooks.
QString codexNote(int waiting);
// The footer of the Claude replies section: without Claude's desktop app, that it is not here
// and the reply goes through the hook; with both permissions, what the switch does, in the
// words of its onboarding card.
QString replyFooter(bool claudeApp, bool trusted, bool canPost);
// What pressing "Aç" came to, under the accessibility row: empty once accessibility is on,
// else why it is still off and what turns it on.
QString accessibilityOutcome(bool busRunning, bool enabled, bool gnome);

inline const QString codexRule = QStringLiteral(
    "Codex, kim eklerse eklesin yeni ya da değişen her hook’u sana sorar. Onay verene kadar çalıştırmaz. Bu "
    "Codex’in güvenlik kuralı; Pindle senin yerine onaylayamaz.");
inline const QString refreshNote =
    QStringLiteral("Bazı hook’lar eski bir konumu gösteriyor ya da eksik. Yenileyince Codex onayı bir kez daha ister.");

}  // namespace AgentsPaneModel

// "Ajanlar ve izinler": the setup test and its rows, the state of every agent's hook entries
// with install, refresh and removal, Codex's hook trust, what each agent needs, and replies
// typed into Claude's app with the permissions they depend on.
class AgentsPane : public QWidget {
    Q_OBJECT

public:
    explicit AgentsPane(SettingsServices& services, QWidget* parent = nullptr);

    // Reads every agent's hook state and asks Codex about its trust again.
    void reload();
    // Installs or removes the hooks of the default agents off the main thread; nothing while
    // one runs.
    void change(bool install);
    void revealFiles();
    // "Yenile": reads the permissions again; still without accessibility, the stored real-message
    // choice is turned off.
    void recheckPermissions();
    // "Aç": turns the desktop's accessibility on where it can, reads the result back and says
    // why it is still off; opens the desktop's settings page when that may help.
    void requestPermissions();

    const std::map<Agent, HookSetup::State>& states() const { return states_; }
    bool changing() const { return changing_; }
    QString message() const;
    // The shown status of an agent's row.
    QString rowText(Agent agent) const;
    QPushButton* installButton() const { return install_; }
    QPushButton* removeButton() const { return remove_; }
    QCheckBox* realMessageSwitch() const { return realMessage_; }
    // The setup rows while the window is open, else none.
    QWidget* setupRows() const { return setupRows_; }

signals:
    // An installation or removal finished and the pane took its outcomes.
    void changed();

private:
    void refresh();
    void showSetupRows();
    void readPermissions();
    // The switch shows off, and cannot be changed, while Claude's desktop app is not here or
    // accessibility is off.
    void showRealMessage();

    SettingsServices& services_;
    std::map<Agent, HookSetup::State> states_;
    bool changing_ = false;
    bool claudeApp_ = true;
    bool trusted_ = false;
    bool canPost_ = false;

    SettingsSection* test_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QWidget* setupRows_ = nullptr;
    QPushButton* runTest_ = nullptr;
    std::map<Agent, QLabel*> rowSymbols_;
    std::map<Agent, QLabel*> rowTexts_;
    QWidget* codexBlock_ = nullptr;
    QLabel* codexNote_ = nullptr;
    QLabel* refreshNote_ = nullptr;
    QLabel* unsafeNote_ = nullptr;
    std::optional<std::string> unsafeWay_;
    QPushButton* install_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* message_ = nullptr;
    QCheckBox* realMessage_ = nullptr;
    QWidget* granted_ = nullptr;
    QWidget* ask_ = nullptr;
    QLabel* accessNote_ = nullptr;
    SettingsSection* replies_ = nullptr;
};

}  // namespace pindle
