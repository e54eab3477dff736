#pragma once
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "RivirOzid/AgentNeed.h"
#include "RivirOzid/Provider.h"

namespace pindle {

class Settings;

// The limits settings: whether limits show and as used or left, which providers the open
// panel shows (with what each still lacks), the closed strip's count, recent or fixed
// providers and its fixed picks, the right wing's widening and token counting. Every choice is
// written to the settings at once; the panel, the strip and the usage monitor read the same
// keys.
class LimitSettings {
public:
    struct Facts {
        std::set<Provider> installed;
        double screenWidth = 0;
        // What the provider lacks, with the running usage monitor's last reading.
        std::function<AgentNeedStatus(Provider)> need;
        // Its desktop application is on this computer.
        std::function<bool(Provider)> hasApp;
    };

    LimitSettings(Settings& settings, Facts facts) : settings_(settings), facts_(std::move(facts)) {}

    bool showLimits() const;
    bool remaining() const;
    bool automatic() const;  // "Son çalışanlar"
    // The stored count, negative when none (automatic).
    long long storedCount() const;
    std::vector<Provider> shown() const;
    std::vector<Provider> validPicks() const;
    int effectiveCount() const;
    std::vector<Provider> effectivePicks() const;

    void setShown(Provider provider, bool on);
    void setMode(bool automatic);
    void setCount(int count);
    void togglePick(Provider provider);
    bool canPick(Provider provider) const;
    // "1 · pindleye en yakın", "2", "en çok iki" or empty.
    QString badge(Provider provider) const;

    QString percentNote() const;
    QString stripNote() const;
    struct Status {
        QString text;
        bool warning = false;  // orange; else the quieter text colour
        bool operator==(const Status&) const = default;
    };
    Status statusLine(Provider provider) const;

    // "Claude Code", "ChatGPT · Codex", …
    static QString title(Provider provider);
    // How the limits are read, and the log file with the details (wherever the state folder is).
    static QString aboutProbes();

    const Facts& facts() const { return facts_; }

private:
    Settings& settings_;
    Facts facts_;
};

// The section as a widget for the settings window's Limits pane; it follows the settings.
class LimitSettingsSection : public QWidget {
    Q_OBJECT

public:
    LimitSettingsSection(Settings& settings, LimitSettings::Facts facts, QWidget* parent = nullptr);

    // Room between one section's note and the next one's header, as in every other pane.
    static constexpr int sectionSpacing = 18;

    const LimitSettings& model() const { return model_; }
    // Builds the controls from the settings now.
    void rebuild();

private:
    LimitSettings model_;
    Settings& settings_;
    bool pending_ = false;
};

}  // namespace pindle
