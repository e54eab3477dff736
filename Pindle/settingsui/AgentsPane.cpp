/*
 * Shows how each agent's hooks stand, installs or removes them, and manages the permission for
 * replies typed into Claude's app. The functions in AgentsPaneModel turn states into texts and
 * tones without touching a widget. In the pane, reload() reads the hook files and
 * readPermissions() the desktop's permissions into members, and refresh() paints the widgets from
 * those members and the shared services. change() does its file work in the background, then comes
 * back through reload() and refresh(). Code that alters one of those members has to be followed by
 * refresh(), or the widgets keep showing the old state.
 */
#include "settingsui/AgentsPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "RivirOzid/AppName.h"
#include "RivirOzid/Provider.h"
#include "onboarding/CodexApproval.h"
#include "decisions/HookFacts.h"
#include "limits/ProviderIcons.h"
#include "onboarding/InBackground.h"
#include "onboarding/Permissions.h"
#include "onboarding/SetupCheck.h"
#include "onboardingui/OnboardingScreens.h"
#include "platform/FreeMemory.h"
#include "ui/SystemColours.h"
#include "settings/Settings.h"
#include "settingsui/SettingsBindings.h"
#include "settingsui/SettingsForm.h"
#include "settingsui/SettingsRoute.h"
#include "settingsui/SettingsServices.h"
#include "store/AgentTraits.h"

namespace pindle {

namespace AgentsPaneModel {

// Grok is answered before the state is looked at, because it has no hook file of its own here. For
// the others a missing state counts as not installed. Among installed hooks the unsafe path
// outranks Codex's pending approvals: Codex with 2 waiting shows the approval text, but the path
// text once unsafeWay is also true.
RowStatus rowStatus(Agent agent, std::optional<HookSetup::State> state, int codexWaiting, bool unsafeWay) {
    if (agent == Agent::grok) return {QStringLiteral("Claude’un hook dosyasını okur"), std::nullopt, Tone::quiet};
    switch (state.value_or(HookSetup::State::none)) {
        case HookSetup::State::none: return {QStringLiteral("Kurulu değil"), "xmark.circle", Tone::quiet};
        case HookSetup::State::partial:
        case HookSetup::State::outdated: return {QStringLiteral("Yenile"), "arrow.clockwise.circle.fill", Tone::attention};
        case HookSetup::State::current:
            if (unsafeWay) return {QStringLiteral("Kurulu, yolu güvensiz"), "exclamationmark.triangle.fill", Tone::attention};
            if (agent == Agent::codex && codexWaiting > 0)
                return {QStringLiteral("Codex’te onay bekliyor"), "exclamationmark.triangle.fill", Tone::attention};
            return {QStringLiteral("Kurulu"), "checkmark.circle.fill", Tone::good};
        case HookSetup::State::unreadable: return {QStringLiteral("Dosya okunamıyor"), "exclamationmark.triangle.fill", Tone::attention};
    }
    // The switch has no default, so a compiler can warn when a new state is left out; this return
    // serves only a value outside the enum.
    return {};
}

// Only a damaged or old install counts. Agents with no hooks at all do not, so a fresh setup is
// offered as an install and not as a refresh.
bool needsRefresh(const std::map<Agent, HookSetup::State>& states) {
    for (const auto& [agent, state] : states)
        if (state == HookSetup::State::partial || state == HookSetup::State::outdated) return true;
    return false;
}

QString report(const std::vector<HookSetup::Outcome>& outcomes, bool install) {
    QStringList failures;
    QStringList backups;
    for (const HookSetup::Outcome& outcome : outcomes) {
        // A failure hides the backup of the same outcome, so the backups listed belong to files
        // that were changed successfully.
        if (auto failure = outcome.failure())
            failures << QString::fromUtf8(displayName(outcome.agent).data(), displayName(outcome.agent).size()) +
                            QStringLiteral(": ") + QString::fromStdString(*failure);
        else if (auto backup = outcome.backup())
            backups << QString::fromStdString(*backup);
    }
    QStringList lines;
    // The success line needs at least one outcome that did not fail. With 3 outcomes and 1
    // failure, 1 < 3 gives the success line followed by the failure; with 3 failures only those
    // are listed. No outcomes give an empty text, for which refresh() hides the label.
    if (failures.size() < static_cast<qsizetype>(outcomes.size())) {
        QString head = install ? QStringLiteral("Kuruldu.") : QStringLiteral("Kaldırıldı.");
        if (!backups.isEmpty()) head += QStringLiteral(" Yedekler: ") + backups.join(QStringLiteral(", "));
        lines << head;
    }
    lines << failures;
    return lines.join('\n');
}

QString unsafeNote(const std::string& fix) {
    return QStringLiteral("Hook’lar çalışıyor, haber geliyor; ama çalıştırdıkları bağlantı programına giden yol "
                          "güvensiz. ") +
           QString::fromStdString(fix);
}

QString codexNote(int waiting) {
    return QStringLiteral("Codex’te ") + QString::number(waiting) +
           QStringLiteral(" hook onayını bekliyor; onaya kadar haber gelmez. Onay Codex’in kendi terminalinde "
                          "olur: “Terminalde onayla” codex’i açar, “Hooks need review” sorusunda ") +
           QString::fromStdString(AppName::named(AppName::Case::genitive)) +
           QStringLiteral(" hook’larına güven (Trust all bekleyenlerin hepsini onaylar).") +
           QStringLiteral(" Sonra yeni bir mesaj gönder.");
}

// Names the first obstacle in the order the user can clear them: the app must be there before
// accessibility matters, and accessibility before key presses do. The general explanation appears
// only when nothing is in the way.
QString replyFooter(bool claudeApp, bool trusted, bool canPost) {
    if (!claudeApp) return QString::fromUtf8(Permissions::noClaudeAppText);
    if (!trusted)
        return QStringLiteral("Masaüstünün erişilebilirlik desteği kapalıyken gerçek mesaj kipi kullanılamaz; "
                              "“Aç” onu açar.");
    if (!canPost) return QStringLiteral("Bu oturumda tuşlara basılamıyor (XTest yok): gerçek mesaj yapıştırılamaz.");
    return PermissionsScreen::replyExplanation;
}

QString accessibilityOutcome(bool busRunning, bool enabled, bool gnome) {
    // An empty text means success, and refresh() hides the note for it.
    if (enabled) return {};
    if (!busRunning) return QStringLiteral("Açılamadı. Masaüstünün erişilebilirlik hizmeti çalışmıyor.");
    return QStringLiteral("Açılamadı. ") + QString::fromStdString(Permissions::accessibilityHint(gnome));
}

}  // namespace AgentsPaneModel

namespace {

using AgentsPaneModel::Tone;

QColor toneColour(Tone tone, const QPalette& palette) {
    switch (tone) {
        case Tone::attention: return SystemColours::orange();
        case Tone::good: return SystemColours::green();
        case Tone::quiet: break;
    }
    // Quiet text takes its colour from the palette passed in, so it follows the desktop's theme,
    // unlike the two signal colours.
    return palette.color(QPalette::PlaceholderText);
}

QString nameOf(Agent agent) {
    const std::string_view name = displayName(agent);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QLabel* agentIcon(Agent agent, QWidget* parent) {
    auto* label = new QLabel(parent);
    const auto& icons = ProviderIcons::icons();
    const auto found = icons.find(providerFromAgent(agent));
    // The size is fixed before the icon is looked up, so an agent without one still leaves a
    // 20-point gap and the names stay in line.
    label->setFixedSize(20, 20);
    if (found != icons.end() && !found->second.isNull()) {
        const double scale = parent ? parent->devicePixelRatioF() : 1.0;
        // The image is made in device pixels: at a scale of 2 it is 40 × 40. Setting the ratio
        // lets the drawing below go on in 20-point coordinates.
        QImage icon(QSize(20, 20) * scale, QImage::Format_ARGB32_Premultiplied);
        icon.setDevicePixelRatio(scale);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, 20, 20), 5, 5);
        painter.setClipPath(corners);
        painter.drawImage(QRectF(0, 0, 20, 20), found->second);
        // Painting has to be finished before the image is turned into a pixmap.
        painter.end();
        label->setPixmap(QPixmap::fromImage(icon));
    }
    return label;
}

// A drawing's room in its section: 4 points above and below.
QWidget* padded(QWidget* content) {
    auto* room = new QWidget;
    auto* layout = new QVBoxLayout(room);
    layout->setContentsMargins(0, 4, 0, 4);
    // Null content gives an empty room; the constructor uses one as the holder that
    // showSetupRows() fills later.
    if (content) {
        content->setParent(room);
        layout->addWidget(content);
    }
    return room;
}

QWidget* across(std::initializer_list<QWidget*> widgets, bool stretch = true) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets) {
        widget->setParent(row);
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    }
    // The stretch keeps the widgets at the left edge. Without it the row is no wider than its
    // contents ask for, which suits a row that is itself placed in a cell.
    if (stretch) layout->addStretch(1);
    return row;
}

}  // namespace

// Every widget is built once, here. Those whose text depends on state start blank and get it from
// the refresh() at the end, so a new state-dependent widget needs its line there as well.
AgentsPane::AgentsPane(SettingsServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // The setup test.
    test_ = new SettingsSection(QStringLiteral("Kurulum testi"));
    // The holder keeps the rows' place at the top of the section while the rows themselves come
    // and go with the window.
    rowsHolder_ = padded(nullptr);
    test_->addRow(rowsHolder_);
    runTest_ = new QPushButton;
    connect(runTest_, &QPushButton::clicked, this, [this] { services_.check.runTest(); });
    test_->addRow(across({runTest_}));
    test_->setFooter(QStringLiteral("Yeşil “Haber geliyor”, o ajandan gerçek bir haber geldiği anlamına gelir. Limit "
                                    "girişi haber almak için gerekmez."));
    layout->addWidget(test_);

    // The hooks.
    auto* hooks = new SettingsSection(QStringLiteral("Hook’lar"));
    for (Agent agent : HookSetup::agents()) {
        auto* label = new QWidget;
        auto* named = new QHBoxLayout(label);
        named->setContentsMargins(0, 0, 0, 0);
        named->setSpacing(8);
        named->addWidget(agentIcon(agent, label));
        named->addWidget(plainLabel(nameOf(agent), label));
        named->addStretch(1);
        auto* value = new QWidget;
        auto* shown = new QHBoxLayout(value);
        shown->setContentsMargins(0, 0, 0, 0);
        shown->setSpacing(4);
        // refresh() looks these labels up with at(), which throws for a missing key, so each agent
        // that HookSetup::agents() returns needs both entries.
        rowSymbols_[agent] = plainLabel({}, value);
        rowTexts_[agent] = plainLabel({}, value);
        shown->addWidget(rowSymbols_[agent]);
        shown->addWidget(rowTexts_[agent]);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        label->setParent(row);
        value->setParent(row);
        line->addWidget(label, 1);
        line->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
        hooks->addRow(row);
    }
    // The note, the rule and the button share one container so that they appear and vanish
    // together.
    codexBlock_ = new QWidget;
    auto* codex = new QVBoxLayout(codexBlock_);
    codex->setContentsMargins(0, 0, 0, 0);
    codex->setSpacing(8);
    codexNote_ = settingsNote({}, SystemColours::orange(), codexBlock_);
    codex->addWidget(codexNote_);
    codex->addWidget(settingsNote(AgentsPaneModel::codexRule, codexBlock_));
    // The trust is given in Codex's own terminal, which the setup rows' fix opens too.
    auto* openCodex = new QPushButton(QStringLiteral("Terminalde onayla"), codexBlock_);
    connect(openCodex, &QPushButton::clicked, this,
            [this] { services_.check.performAgentAction(SetupAction::approveCodex, Agent::codex); });
    codex->addWidget(openCodex, 0, Qt::AlignLeft);
    hooks->addRow(codexBlock_);
    refreshNote_ = settingsNote(AgentsPaneModel::refreshNote);
    hooks->addRow(refreshNote_);
    unsafeNote_ = settingsNote({}, SystemColours::orange());
    // The note ends with the fix, which the user can select and copy from here.
    unsafeNote_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    hooks->addRow(unsafeNote_);
    install_ = new QPushButton;
    install_->setDefault(true);
    remove_ = new QPushButton(QStringLiteral("Kaldır"));
    connect(install_, &QPushButton::clicked, this, [this] { change(true); });
    connect(remove_, &QPushButton::clicked, this, [this] { change(false); });
    hooks->addRow(across({install_, remove_}));
    message_ = settingsNote({});
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    hooks->addRow(message_);

    auto* facts = new QWidget;
    auto* disclosed = new QVBoxLayout(facts);
    disclosed->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new QToolButton(facts);
    toggle->setText(QStringLiteral("Hook nedir, ne görür?"));
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setAutoRaise(true);
    disclosed->addWidget(toggle, 0, Qt::AlignLeft);
    auto* content = new QWidget(facts);
    auto* inside = new QVBoxLayout(content);
    inside->setContentsMargins(0, 6, 0, 6);
    inside->setSpacing(12);
    inside->addWidget(new HookFactsView(12, content));
    auto* reveal = new QPushButton(QStringLiteral("Eklenen dosyaları dosya yöneticisinde göster"), content);
    connect(reveal, &QPushButton::clicked, this, &AgentsPane::revealFiles);
    inside->addWidget(reveal, 0, Qt::AlignLeft);
    // Starts hidden to match the unchecked toggle and its right-pointing arrow; the handler below
    // reacts only to changes.
    content->hide();
    disclosed->addWidget(content);
    connect(toggle, &QToolButton::toggled, content, [toggle, content](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    hooks->addRow(facts);
    hooks->setFooter(QStringLiteral(
        "Kurulumdan sonra Codex’te yeni hook’ları onayla; Claude, Antigravity ve Grok’ta yeni sohbet aç; Grok "
        "klasöre güven sorarsa onayla. Her değişiklikten önce ayar dosyası yedeklenir."));
    layout->addWidget(hooks);

    // What each agent needs.
    auto* needs = new SettingsSection(QStringLiteral("Gerekenler"));
    // The factory is optional; a plain sentence takes its place so that the section is never
    // empty.
    needs->addRow(services.agentNeeds ? padded(services.agentNeeds())
                                      : settingsNote(QStringLiteral("Ajanların gereksinimleri burada listelenir.")));
    layout->addWidget(needs);

    // Replies typed into Claude's app.
    replies_ = new SettingsSection(QStringLiteral("Claude yanıtları"));
    realMessage_ = SettingsBindings::toggle(QStringLiteral("Claude’a gerçek mesaj olarak gönder"), services.settings,
                                            SettingKey::claudeRealMessage);
    replies_->addRow(realMessage_);
    auto* grantedLabel = plainLabel(QStringLiteral("Açık"));
    auto* grantedMark = new QLabel;
    grantedMark->setPixmap(Symbols::pixmap("checkmark.circle.fill", SystemColours::green(), 14,
                                                   devicePixelRatioF()));
    granted_ = across({grantedMark, grantedLabel}, false);
    auto* again = new QPushButton(QStringLiteral("Yenile"));
    auto* grant = new QPushButton(QStringLiteral("Aç"));
    connect(again, &QPushButton::clicked, this, &AgentsPane::recheckPermissions);
    connect(grant, &QPushButton::clicked, this, &AgentsPane::requestPermissions);
    ask_ = across({again, grant}, false);
    auto* access = new QWidget;
    auto* accessRow = new QHBoxLayout(access);
    accessRow->setContentsMargins(0, 0, 0, 0);
    granted_->setParent(access);
    ask_->setParent(access);
    // Both widgets sit in the same cell, and refresh() shows exactly one of them.
    accessRow->addWidget(granted_);
    accessRow->addWidget(ask_);
    replies_->addLabelledRow(QStringLiteral("Erişilebilirlik"), access);
    accessNote_ = settingsNote({}, SystemColours::orange());
    replies_->addRow(accessNote_);
    layout->addWidget(replies_);
    layout->addStretch(1);

    // The test and the approval count only change what is painted, so they lead to refresh() and
    // no file is read again.
    connect(&services.check, &SetupCheck::testingChanged, this, &AgentsPane::refresh);
    connect(&services.approval, &CodexApproval::waitingChanged, this, &AgentsPane::refresh);
    connect(&services.route, &SettingsRoute::openChanged, this, &AgentsPane::showSetupRows);
    // Whatever the stored choice, the switch shows off while it cannot be used.
    connect(&services.settings, &Settings::changed, this, [this](const QString& name) {
        if (name == QStringLiteral("claudeRealMessage")) showRealMessage();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // The hook files may have been edited by another program while the app was in the
        // background, so they are read again on return. The check of the route avoids that disk
        // work when the settings are not on show.
        if (state != Qt::ApplicationActive || !services_.route.showing()) return;
        reload();
        // Back from the desktop's settings, where accessibility may have been switched on.
        readPermissions();
        // reload() has already painted once, but with the permissions from before; this pass shows
        // the new ones.
        refresh();
    });

    // The connections above report later changes only, so the first state is fetched by hand.
    // refresh() comes last because reload() paints before the permissions have been read.
    showSetupRows();
    reload();
    readPermissions();
    refresh();
}

void AgentsPane::readPermissions() {
    claudeApp_ = Permissions::claudeAppHere(services_.permissions);
    // Each source is an optional function, and one that is not set counts as not granted.
    trusted_ = services_.permissions.accessibilityEnabled && services_.permissions.accessibilityEnabled();
    canPost_ = services_.permissions.syntheticKeys && services_.permissions.syntheticKeys();
    // Once access is granted, an earlier failure message no longer applies. The label is only
    // emptied here; the caller's refresh() hides it.
    if (trusted_) accessNote_->clear();
}

void AgentsPane::showRealMessage() {
    // Signals are blocked because this is painting, not a press: showing the switch off must not
    // be reported as the user's choice.
    const QSignalBlocker quiet(realMessage_);
    const bool usable = claudeApp_ && trusted_;
    // The stored choice is only read. Stored true without accessibility shows as off and disabled,
    // and shows as on again when access returns.
    realMessage_->setChecked(usable && services_.settings.flag(SettingKey::claudeRealMessage));
    realMessage_->setEnabled(usable);
}

void AgentsPane::showSetupRows() {
    // The rows run their re-checks only while the window is open.
    if (services_.route.open() && !setupRows_ && services_.setupRows) {
        setupRows_ = services_.setupRows();
        rowsHolder_->layout()->addWidget(setupRows_);
    } else if (!services_.route.open() && setupRows_) {
        // Deleting the widget also takes it out of the holder's layout. The pointer must be
        // cleared with it, since both branches use it to tell whether rows exist.
        delete setupRows_;
        setupRows_ = nullptr;
    }
    // An empty holder would still take up its 4 + 4 points of margin, so it is hidden.
    rowsHolder_->setVisible(setupRows_ != nullptr);
}

void AgentsPane::reload() {
    const HookSetup setup = services_.hookSetup();
    std::map<Agent, HookSetup::State> states;
    for (Agent agent : HookSetup::agents()) states[agent] = setup.state(agent);
    // The files are parsed whole: a big one must not leave the app that much bigger for good.
    const auto agents = HookSetup::agents();
    giveBackFreeMemoryAfter(setup.configs({agents.begin(), agents.end()}));
    states_ = std::move(states);
    unsafeWay_ = setup.exposedFolder();
    // The members are set before this call: should it signal waitingChanged, refresh() runs at
    // once and reads them.
    services_.approval.check(services_.hookSetup());
    refresh();
}

void AgentsPane::change(bool install) {
    // One change at a time: a second run would work on the same files. The refresh() below
    // disables both buttons for as long as the flag is set.
    if (changing_) return;
    changing_ = true;
    refresh();
    QPointer<AgentsPane> self(this);
    // The pane may be rebuilt or its window gone before the outcomes arrive; the setup check
    // and the route live for the whole run and still hear of them.
    SetupCheck* check = &services_.check;
    SettingsRoute* route = &services_.route;
    const HookSetup setup = services_.hookSetup();
    // The work captures copies only and touches no member of the pane, so it can go on after the
    // pane is gone. A changeHooks function in the services, when set, takes the place of the real
    // change.
    inBackground(
        [setup, install, change = services_.changeHooks] {
            std::vector<HookSetup::Outcome> outcomes =
                change ? change(setup, install) : setup.change(setup.defaultAgents(), install);
            giveBackFreeMemoryAfter(setup.configs(setup.defaultAgents()));
            return outcomes;
        },
        [self, check, route, install](std::vector<HookSetup::Outcome> outcomes) {
            // This part sets widgets, so it has to run on the main thread. The flag is cleared
            // before any refresh() that follows, or the buttons would stay disabled.
            if (self) {
                self->changing_ = false;
                self->message_->setText(AgentsPaneModel::report(outcomes, install));
            }
            check->hooksChanged(outcomes);
            // The pointer is tested again after each call to a shared service, as it turns null if
            // the pane is destroyed meanwhile. Reading the files again is left out when the
            // settings are not on show.
            if (self && route->showing()) self->reload();
            check->scan();
            // Only an installation is followed by a test; after a removal there are no hooks left
            // to hear from.
            if (install && route->showing()) check->runTest();
            if (self) {
                // Needed even after reload(), which may have been skipped: the report's label
                // becomes visible only through refresh().
                self->refresh();
                emit self->changed();
            }
        },
        // Work that threw still ends the change, so the buttons come back.
        [setup](std::exception_ptr failure) { return failedOutcomes(setup.defaultAgents(), failure); });
}

void AgentsPane::revealFiles() {
    const HookSetup setup = services_.hookSetup();
    // Grok shares Claude's file.
    HookFacts::revealInFileManager({setup.helper, setup.config(Agent::claude), setup.config(Agent::codex),
                                    setup.config(Agent::antigravity)},
                                   services_.reveal);
}

void AgentsPane::recheckPermissions() {
    readPermissions();
    // Unlike showRealMessage(), this does overwrite the stored choice: if access is still missing
    // when the user asks again, the switch stays off even after access is granted later.
    if (!trusted_) services_.settings.set(SettingKey::claudeRealMessage, false);
    refresh();
}

void AgentsPane::requestPermissions() {
    const PermissionSources& sources = services_.permissions;
    // Without the accessibility bus there is no switch to turn: say so rather than nothing.
    const bool bus = sources.accessibilityBus && sources.accessibilityBus();
    if (bus && sources.enableAccessibility) sources.enableAccessibility();
    // The switch answers at once: the row shows what the press did.
    readPermissions();
    // The desktop's settings open only as a second resort, when the bus runs but the direct switch
    // left access off.
    if (bus && !trusted_ && sources.openSettings) sources.openSettings(SettingsPage::accessibility);
    // Without the bus the text says that the service is not running. With access granted it is
    // empty, so no note is shown.
    accessNote_->setText(AgentsPaneModel::accessibilityOutcome(bus, trusted_, sources.gnome && sources.gnome()));
    refresh();
}

QString AgentsPane::message() const { return message_->text(); }

// Throws for an agent that has no row.
QString AgentsPane::rowText(Agent agent) const { return rowTexts_.at(agent)->text(); }

// Paints everything from the current state and reads no file, so it may be called as often as
// needed. New state goes into the members first.
void AgentsPane::refresh() {
    const bool testing = services_.check.testing();
    runTest_->setText(testing ? QStringLiteral("Deneniyor…") : QStringLiteral("Testi yenile"));
    runTest_->setEnabled(!testing);

    const int waiting = services_.approval.waiting();
    bool anyCurrent = false;
    for (Agent agent : HookSetup::agents()) {
        const auto found = states_.find(agent);
        // Remembered for the note about the unsafe path, which matters only while at least one
        // agent has its hooks installed.
        anyCurrent = anyCurrent || (found != states_.end() && found->second == HookSetup::State::current);
        const AgentsPaneModel::RowStatus status = AgentsPaneModel::rowStatus(
            agent, found == states_.end() ? std::nullopt : std::optional(found->second), waiting,
            unsafeWay_.has_value());
        const QColor colour = toneColour(status.tone, palette());
        QLabel* text = rowTexts_.at(agent);
        text->setText(status.text);
        // A copy of the label's own palette is altered, so its other colour roles stay as they
        // were.
        QPalette shade = text->palette();
        shade.setColor(QPalette::WindowText, colour);
        text->setPalette(shade);
        QLabel* mark = rowSymbols_.at(agent);
        mark->setVisible(status.symbol.has_value());
        if (status.symbol) mark->setPixmap(Symbols::pixmap(*status.symbol, colour, 14, devicePixelRatioF()));
    }
    const bool refreshing = AgentsPaneModel::needsRefresh(states_);
    // A needed refresh comes first: with 2 approvals waiting and one outdated file, only the
    // refresh note shows, and the approval block follows once the files are current.
    codexBlock_->setVisible(waiting >= 1 && !refreshing);
    codexNote_->setText(AgentsPaneModel::codexNote(waiting));
    refreshNote_->setVisible(refreshing);
    unsafeNote_->setVisible(unsafeWay_ && anyCurrent);
    if (unsafeWay_) unsafeNote_->setText(AgentsPaneModel::unsafeNote(*unsafeWay_));
    // Only the caption differs; in both cases the press runs change(true).
    install_->setText(refreshing ? QStringLiteral("Hook’ları yenile") : QStringLiteral("Hook’ları kur"));
    install_->setEnabled(!changing_);
    remove_->setEnabled(!changing_);
    message_->setVisible(!message_->text().isEmpty());

    // Has to come before the focus is moved below, which asks whether the switch is enabled.
    showRealMessage();
    accessNote_->setVisible(!accessNote_->text().isEmpty());
    // Both permissions are required. With accessibility alone the buttons stay, and the footer
    // explains that keys cannot be pressed.
    const bool granted = trusted_ && canPost_;
    granted_->setVisible(granted);
    // The pressed "Aç" goes as the row turns to "Açık": the keyboard stays in this section, on
    // the switch it made usable (else on "Açık" itself), rather than going on to the next
    // control in the window, which the pane would scroll away to show.
    if (granted && ask_->isAncestorOf(QApplication::focusWidget())) {
        QWidget* stay = realMessage_->isEnabled() ? static_cast<QWidget*>(realMessage_) : granted_;
        stay->setFocus(Qt::OtherFocusReason);
    }
    // Hidden only after the focus has moved; hiding a focused widget makes Qt pass the focus on by
    // itself.
    ask_->setVisible(!granted);
    replies_->setFooter(AgentsPaneModel::replyFooter(claudeApp_, trusted_, canPost_));
}

}  // namespace pindle
