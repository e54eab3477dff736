/*
 * Works out which providers' limits are shown and which are picked for the strip, and builds the
 * settings controls for them. LimitSettings holds the rules: it computes its answers from the
 * stored settings and the facts about this machine at each call and keeps no copy, so a change
 * shows at the next question. LimitSettingsSection draws those answers as rows of controls. A
 * click writes to the settings, their changed signal schedules one rebuild, and the controls are
 * made again from the model instead of being adjusted one by one.
 */
#include "settingsui/LimitSettingsSection.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "RivirOzid/AppName.h"
#include "RivirOzid/LimitSelection.h"
#include "RivirOzid/Places.h"
#include "limits/ProviderIcons.h"
#include "ui/SystemColours.h"
#include "settings/Settings.h"
#include "settingsui/SettingsForm.h"

namespace pindle {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

bool contains(const std::vector<Provider>& list, Provider p) {
    return std::find(list.begin(), list.end(), p) != list.end();
}

// The list as stored, with no check against what is installed or shown; shown() and validPicks()
// do that filtering.
std::vector<Provider> decoded(const Settings& settings, SettingKey key) {
    return LimitSelection::decode(settings.text(key).toStdString());
}

void store(Settings& settings, SettingKey key, const std::vector<Provider>& providers) {
    settings.set(key, QString::fromStdString(LimitSelection::encode(providers)));
}

}  // namespace

QString LimitSettings::aboutProbes() {
    return QStringLiteral(
               "Limitler ajanların terminal araçlarına sorulur (claude, codex, agy, grok); o araçta girişin açık "
               "olmalı. Hiçbir giriş bilgisi okunmaz. Ne gerektiği Ajanlar ve izinler › Gerekenler’de, ayrıntılar ") +
           QString::fromStdString(Places::shown(Places::limitsLog(), "limits.log")) + QStringLiteral(" dosyasında.");
}

// The switch has no default, so a compiler can warn when a provider is added without a title. The
// empty string after it covers a value outside the enum.
QString LimitSettings::title(Provider provider) {
    switch (provider) {
        case Provider::claude: return QStringLiteral("Claude Code");
        case Provider::codex: return QStringLiteral("ChatGPT · Codex");
        case Provider::antigravity: return QStringLiteral("Antigravity · Gemini");
        case Provider::grok: return QStringLiteral("Grok Build · SuperGrok");
    }
    return {};
}

bool LimitSettings::showLimits() const { return settings_.flag(SettingKey::showLimits); }
bool LimitSettings::remaining() const { return settings_.flag(SettingKey::limitShowRemaining); }
bool LimitSettings::automatic() const { return settings_.text(SettingKey::limitStripMode) == "auto"; }

// Returns -1 when nothing is stored, to keep that apart from a stored 0, which is the user's
// choice of "Yok".
long long LimitSettings::storedCount() const {
    const QVariant stored = settings_.value(SettingKey::limitStripCount);
    return stored.isValid() ? stored.toLongLong() : -1;
}

// Combines the stored choice with the installed providers, so it can differ from the list decoded
// straight from the setting.
std::vector<Provider> LimitSettings::shown() const {
    const std::string stored = settings_.text(SettingKey::limitProviders).toStdString();
    return LimitSelection::shown(stored, facts_.installed);
}

// Picks of providers that are not shown now are passed over but not removed from the setting. The
// stored order is kept, because badge() reads the position in the strip from it.
std::vector<Provider> LimitSettings::validPicks() const {
    const std::vector<Provider> shownNow = shown();
    std::vector<Provider> picks;
    for (Provider p : decoded(settings_, SettingKey::limitStripPicks))
        if (contains(shownNow, p)) picks.push_back(p);
    return picks;
}

// A negative count means none was chosen, and the screen's width decides. A stored one is capped
// at maxStrip while still a long long, so a huge number cannot wrap in the cast to int.
int LimitSettings::effectiveCount() const {
    const long long stored = storedCount();
    if (stored < 0) return LimitSelection::defaultStripCount(facts_.screenWidth);
    return static_cast<int>(std::min<long long>(stored, LimitSelection::maxStrip));
}

// With no valid pick the shown providers stand in, cut to the count: if shown() gives claude,
// codex and grok and the count is 2, the result is claude and codex. The max with 0 keeps a
// negative count from becoming an enormous size.
std::vector<Provider> LimitSettings::effectivePicks() const {
    std::vector<Provider> from = validPicks();
    if (from.empty()) from = shown();
    from.resize(std::min(from.size(), static_cast<std::size_t>(std::max(effectiveCount(), 0))));
    return from;
}

// Edits the stored list, not shown(), as writing back the filtered list would lose the providers
// that are not installed. This can write two settings, so one click may signal a change twice.
void LimitSettings::setShown(Provider provider, bool on) {
    std::vector<Provider> list = decoded(settings_, SettingKey::limitProviders);
    // Erased in both cases, so turning on a provider that is already listed does not add it twice.
    std::erase(list, provider);
    if (on) {
        list.push_back(provider);
    } else {
        // A provider taken out of the panel also loses its pick; otherwise it would return to the
        // strip unasked once it is shown again.
        std::vector<Provider> picks = decoded(settings_, SettingKey::limitStripPicks);
        std::erase(picks, provider);
        store(settings_, SettingKey::limitStripPicks, picks);
    }
    // Kept in provider order; stored providers that are not installed stay stored.
    std::vector<Provider> ordered;
    for (Provider p : allProviders)
        if (contains(list, p)) ordered.push_back(p);
    store(settings_, SettingKey::limitProviders, ordered);
}

// With no valid pick, effectivePicks() falls back on the head of shown(), and that is what gets
// stored. Valid picks from an earlier time are left as they are.
void LimitSettings::setMode(bool automaticMode) {
    // Fixed picks start as what the strip showed.
    if (!automaticMode && validPicks().empty()) store(settings_, SettingKey::limitStripPicks, effectivePicks());
    settings_.set(SettingKey::limitStripMode, automaticMode ? QStringLiteral("auto") : QStringLiteral("manual"));
}

// Lowering the count shortens the picks for good: with codex and grok picked, 1 stores codex
// alone, and going back to 2 does not bring grok back. What is stored is the valid picks, so those
// no longer shown drop out here.
void LimitSettings::setCount(int count) {
    settings_.set(SettingKey::limitStripCount, qint64(count));
    std::vector<Provider> picks = validPicks();
    // Nothing is stored without a valid pick, so effectivePicks() goes on falling back on the
    // shown providers.
    if (picks.empty()) return;
    // "Yok" keeps one pick for later.
    picks.resize(std::min(picks.size(), static_cast<std::size_t>(std::max(count, 1))));
    store(settings_, SettingKey::limitStripPicks, picks);
}

// Works on the effective picks, which are the ones the user sees ticked. If those were only the
// fallback, the first click turns them into stored picks.
void LimitSettings::togglePick(Provider provider) {
    store(settings_, SettingKey::limitStripPicks,
          LimitSelection::toggle(provider, effectivePicks(), effectiveCount()));
}

// With a count of 1 any provider can be chosen, since a new choice takes the place of the old one.
// For other counts LimitSelection decides from the picks and the count.
bool LimitSettings::canPick(Provider provider) const {
    return effectiveCount() == 1 || LimitSelection::canPick(provider, effectivePicks(), effectiveCount());
}

// Marks the place in the strip when two are shown: the first pick gets "1" with a note on where it
// stands, the second gets "2" from its index 1 plus 1. A provider that cannot be picked is told
// the limit, and the rest get an empty badge.
QString LimitSettings::badge(Provider provider) const {
    const std::vector<Provider> picks = effectivePicks();
    const auto at = std::find(picks.begin(), picks.end(), provider);
    if (at != picks.end() && effectiveCount() == 2)
        return at == picks.begin() ? QString::fromStdString("1 · " + AppName::stripIn(AppName::Case::dative) + " en yakın")
                                    : QString::number(at - picks.begin() + 1);
    if (!canPick(provider)) return QStringLiteral("en çok iki");
    return {};
}

QString LimitSettings::percentNote() const {
    return remaining() ? QStringLiteral("Halkalar, yüzdeler ve haftalık çubuk ne kadar kaldığını gösterir.")
                       : QStringLiteral("Halkalar, yüzdeler ve haftalık çubuk ne kadar kullandığını gösterir.");
}

QString LimitSettings::stripNote() const {
    QString first;
    // Tested before the mode, which makes no difference once the user has chosen to show none.
    if (storedCount() == 0)
        first = QString::fromStdString("Kapalı " + AppName::stripIn(AppName::Case::locative) + " limit görünmez. ");
    else if (automatic())
        first = QString("Açık paneldekilerden en son çalışan ") + (effectiveCount() == 2 ? "ikisi" : "ajan") + ". ";
    else if (effectiveCount() == 2)
        first = QString::fromStdString("Seçtiklerinin limiti hep görünür; ilk seçtiğin " + AppName::stripIn(AppName::Case::dative) +
                                       " en yakın durur. ");
    else
        first = "Seçtiğin ajanın limiti hep görünür; başkasını seçince yer değiştirir. ";
    // The second half depends on this flag alone and is added whatever the count and the mode are.
    const bool widen = settings_.flag(SettingKey::widenWhileWorking);
    return first + (widen ? "Bir ajan çalışırken kendi renginde sayacı her zaman çıkar; yer yetmezse önce "
                            "limitler kısılır."
                          : "Genişletme kapalıyken şerit hep aynı genişlikte kalır.");
}

// Gives a quiet line when the provider is not installed and a warning when it is installed but its
// tool's status has tone 0. An empty text means there is nothing to tell, and the row then has no
// second line.
LimitSettings::Status LimitSettings::statusLine(Provider provider) const {
    const AgentNeed& need = AgentNeed::of(provider);
    if (!facts_.installed.contains(provider)) {
        QString text = "limit için terminal aracı " + qt(need.tool) + " gerekir, bulunamadı";
        if (facts_.hasApp && facts_.hasApp(provider)) text += " (uygulaması var)";
        return {text, false};
    }
    // The need is asked for only when its answer would be shown: limits on, the provider in the
    // panel and a function to ask. This also keeps an empty function from being called.
    if (!showLimits() || !contains(shown(), provider) || !facts_.need) return {};
    const AgentNeedStatus status = facts_.need(provider);
    const AgentNeed::ToolLine line = AgentNeed::toolStatus(need, status);
    if (line.tone != 0) return {};
    QString text = qt(line.text);
    // The login hint is added only when status.tool is set, as signing in needs the tool first.
    if (status.tool) text += " · giriş: " + qt(need.login);
    return {text, true};
}

namespace {

// A row of exclusive buttons; `choose` gets the index clicked.
QWidget* segmented(const QStringList& labels, int selected, std::function<void(int)> choose) {
    // The group is exclusive by default and is owned by the box. Its ids are the label indexes, so
    // `choose` gets the position in `labels`.
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels[i]);
        button->setCheckable(true);
        button->setChecked(i == selected);
        group->addButton(button, i);
        layout->addWidget(button);
    }
    // idClicked comes from a user's click and not from setChecked, so marking the selected button
    // above does not call `choose`.
    QObject::connect(group, &QButtonGroup::idClicked, box, [choose = std::move(choose)](int id) { choose(id); });
    return box;
}

QLabel* icon(Provider provider, bool present) {
    auto* label = new QLabel;
    const auto& icons = ProviderIcons::icons();
    const auto found = icons.find(provider);
    // A provider without a picture gets an empty label, which also skips the fixed size set below.
    if (found == icons.end()) return label;
    QImage image = found->second.scaled(44, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // 44 pixels at a ratio of 2 take up 22 units on screen, the size the label is fixed to.
    image.setDevicePixelRatio(2);
    if (!present) {
        // Greyed out and faint for a provider that is not here.
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const int grey = qGray(c.rgb());
                // Grey replaces all three channels, and the opacity is scaled instead of set, so
                // clear parts stay clear: 255 becomes 114 and 0 stays 0.
                image.setPixelColor(x, y, QColor(grey, grey, grey, static_cast<int>(c.alpha() * 0.45)));
            }
    }
    label->setPixmap(QPixmap::fromImage(image));
    label->setFixedSize(22, 22);
    return label;
}

// An icon, then the title over an optional status line, then an optional badge at the far end. A
// warning turns the status orange, and a quiet badge keeps the normal weight where others are half
// bold.
QWidget* providerLabel(Provider provider, bool present, const QString& title, const QString& status,
                       bool warning, const QString& badge = {}, bool quietBadge = false) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    row->addWidget(icon(provider, present));
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(plainLabel(title));
    if (!status.isEmpty()) {
        auto* line = settingsNote(status);
        if (warning) line->setStyleSheet(QString("color: %1;").arg(SystemColours::orange().name()));
        column->addWidget(line);
    }
    // The column takes the spare width, which pushes the badge to the end of the row.
    row->addLayout(column, 1);
    if (!badge.isEmpty()) {
        auto* mark = settingsNote(badge);
        mark->setWordWrap(false);
        if (!quietBadge) {
            QFont f = mark->font();
            f.setWeight(QFont::DemiBold);
            mark->setFont(f);
        }
        row->addWidget(mark);
    }
    return box;
}

}  // namespace

LimitSettingsSection::LimitSettingsSection(Settings& settings, LimitSettings::Facts facts, QWidget* parent)
    : QWidget(parent), model_(settings, std::move(facts)), settings_(settings) {
    // Laid out as the other panes are: flush with the pane, each section clear of the note
    // above it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(sectionSpacing);
    // The slot ignores which key changed, so settings written from elsewhere refresh these
    // controls as well.
    connect(&settings_, &Settings::changed, this, [this] {
        // A click writes several keys; the controls are built again once, after it.
        if (pending_) return;
        pending_ = true;
        // Waits for the event loop, so the clicked control is not taken apart inside its own
        // signal. Tied to `this`, the timer does nothing if the section is gone by then.
        QTimer::singleShot(0, this, [this] { rebuild(); });
    });
    rebuild();
}

// Empties the layout and builds the sections again from the model. Except for the first time, it
// is reached through the timer set in the constructor.
void LimitSettingsSection::rebuild() {
    // Cleared before building, so a change that arrives during the build schedules another one and
    // is not lost.
    pending_ = false;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // takeAt returns null once the layout is empty, which ends the loop. Deleting an item does not
    // delete its widget, so widgets are dealt with separately; the stretch at the end has none.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Out of the tree at once, deleted once any event it is handling is over.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const LimitSettings& m = model_;
    // The lambdas below copy this pointer. It points at a member, so it stays valid from one
    // rebuild to the next for as long as the section lives.
    LimitSettings* writer = &model_;
    const bool on = m.showLimits();

    auto* general = new SettingsSection;
    auto* show = new QCheckBox("Limitleri göster");
    // Here and below a box gets its state before it is connected, since connecting first would
    // write the setting while the controls are being built.
    show->setChecked(on);
    connect(show, &QCheckBox::toggled, this, [this](bool value) { settings_.set(SettingKey::showLimits, value); });
    general->addRow(show);
    QWidget* percent = segmented({"Kullanılan", "Kalan"}, m.remaining() ? 1 : 0, [this](int i) {
        settings_.set(SettingKey::limitShowRemaining, i == 1);
    });
    // With limits off, the controls that depend on them are greyed out but keep showing their
    // stored values.
    percent->setEnabled(on);
    general->addLabelledRow("Yüzdeler", percent);
    general->setFooter(m.percentNote());
    layout->addWidget(general);

    auto* panel = new SettingsSection("Açık panelde");
    const std::vector<Provider> shown = m.shown();
    // Providers that are not installed are listed too, with the row disabled and the icon faded,
    // so that the status line can say what is missing.
    for (Provider p : allProviders) {
        const bool present = m.facts().installed.contains(p);
        const LimitSettings::Status status = m.statusLine(p);
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(providerLabel(p, present, LimitSettings::title(p), status.text, status.warning), 1);
        auto* toggle = new QCheckBox;
        toggle->setChecked(std::find(shown.begin(), shown.end(), p) != shown.end());
        connect(toggle, &QCheckBox::toggled, this, [writer, p](bool value) { writer->setShown(p, value); });
        h->addWidget(toggle);
        row->setEnabled(present);
        // The prefix tells this row from the same provider's "pick-" row in the strip section.
        row->setObjectName(QString("shown-") + QString::fromUtf8(rawValue(p).data()));
        panel->addRow(row);
    }
    panel->setFooter(
        "Dördü de yan yana sığar. Üç ya da dört seçiliyken kutucuklar sadeleşir; ayrıntılar halkanın üstünde "
        "durunca açılan kartta.");
    panel->setEnabled(on);
    layout->addWidget(panel);

    auto* strip = new SettingsSection(QString::fromStdString("Kapalı " + AppName::stripIn(AppName::Case::locative)));
    // The segment's index is the count itself: "Yok" is 0, then 1 and 2. The effective count can
    // therefore select the button, and the clicked index can be stored as it is.
    strip->addLabelledRow("Limit sayısı", segmented({"Yok", "1", "2"}, m.effectiveCount(),
                                                    [writer](int i) { writer->setCount(i); }));
    // With a count of 0 neither the mode nor the picks have a use, so their rows are not built.
    if (m.effectiveCount() != 0) {
        strip->addLabelledRow("Hangileri", segmented({"Sabit", "Son çalışanlar"}, m.automatic() ? 1 : 0,
                                                     [writer](int i) { writer->setMode(i == 1); }));
        // Picks matter in the fixed mode only. The rows cover the shown providers, as validPicks()
        // would pass over a pick of any other.
        if (!m.automatic()) {
            if (shown.empty()) strip->addRow(settingsNote("Önce açık panelde gösterilecek bir sağlayıcı seç."));
            const std::vector<Provider> picks = m.effectivePicks();
            for (Provider p : shown) {
                const bool pickable = m.canPick(p);
                const bool picked = std::find(picks.begin(), picks.end(), p) != picks.end();
                auto* row = new QWidget;
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                // The badge is quiet on a row that cannot be picked, where it states the limit and
                // not a place in the strip.
                h->addWidget(providerLabel(p, true, LimitSettings::title(p), {}, false, m.badge(p), !pickable), 1);
                auto* toggle = new QCheckBox;
                toggle->setChecked(picked);
                // The box's new value is ignored: togglePick() works out the change from the
                // current picks, and the rebuild then shows the result.
                connect(toggle, &QCheckBox::toggled, this, [writer, p](bool) { writer->togglePick(p); });
                h->addWidget(toggle);
                // Disabling the row disables its box too, so a click cannot go past the count; the
                // tooltip says what to do first.
                row->setEnabled(pickable);
                row->setToolTip(pickable ? QString() : QString::fromStdString(AppName::stripIn(AppName::Case::genitive) + " yanına en çok iki sağlayıcı sığar; önce birini kaldır."));
                row->setObjectName(QString("pick-") + QString::fromUtf8(rawValue(p).data()));
                strip->addRow(row);
            }
        }
    }
    // Outside the test on the count, because widening is a choice of its own and stays available
    // when the strip shows no limits.
    auto* widen = new QCheckBox("Çalışırken sağ kanadı genişlet");
    widen->setChecked(settings_.flag(SettingKey::widenWhileWorking));
    connect(widen, &QCheckBox::toggled, this, [this](bool v) { settings_.set(SettingKey::widenWhileWorking, v); });
    strip->addRow(widen);
    strip->setFooter(m.stripNote());
    strip->setEnabled(on);
    layout->addWidget(strip);

    auto* tokens = new SettingsSection("Token");
    auto* count = new QCheckBox("Token kullanımını say");
    count->setChecked(settings_.flag(SettingKey::limitShowTokens));
    connect(count, &QCheckBox::toggled, this, [this](bool v) { settings_.set(SettingKey::limitShowTokens, v); });
    tokens->addRow(count);
    tokens->setFooter(
        "Açıkken halkanın kartında son 5 saatte ve bu hafta kullanılan token görünür. Yalnız bu bilgisayardaki "
        "kayıtlar okunur (Claude Code, Codex, Grok Build, Antigravity); Antigravity’ninkiler yaklaşık. Kapalıyken "
        "hiçbir kayıt okunmaz.");
    tokens->setEnabled(on);
    layout->addWidget(tokens);

    layout->addWidget(settingsNote(LimitSettings::aboutProbes()));
    // Takes up the height left over, so the sections stay together at the top.
    layout->addStretch(1);
}

}  // namespace pindle
