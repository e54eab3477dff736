#pragma once
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <QColor>
#include <QImage>
#include <QString>

#include "RivirOzid/Agent.h"
#include "RivirOzid/AppName.h"
#include "onboardingui/OnboardingMarks.h"
#include "mascot/CharacterCache.h"
#include "onboarding/Permissions.h"

namespace pindle {

class OnboardingModel;
class SetupCheck;

// What each step's screen says, derived from the model on every draw.

namespace WelcomeScreen {
inline const QString headline =
    QStringLiteral("Masaüstündeki ajana\n") + QString::fromStdString(AppName::stripIn(AppName::Case::ablative)) + QStringLiteral(" cevap ver.");
inline const QString lead = QStringLiteral(
    "İşi bitince ya da bir şey sorunca pindle açılır.\nYazarsın, aynı sohbet kaldığı yerden sürer.");
// What assistive tools hear of the miniature panel, which plays a scene nobody reads out.
inline const QString miniatureLabel = QStringLiteral("Örnek: pindle açılıyor, biten bir işe cevap yazılıyor.");
}  // namespace WelcomeScreen

namespace AgentsScreen {

struct CardState {
    QString text;
    std::optional<OnboardingMarks::Mark> mark;
    QColor colour;
    bool operator==(const CardState&) const = default;
};

// Every detected agent's hooks are current and Codex trusts them.
bool allConnected(const OnboardingModel& model);
QString headline(const OnboardingModel& model);
QString lead(const OnboardingModel& model);
// Empty: the line stays in place, transparent.
QString note(const OnboardingModel& model);
CardState state(const OnboardingModel& model, Agent agent);
// Said when the agent is here but its tool is not, so its limits cannot be read.
std::optional<QString> limitLine(const OnboardingModel& model, Agent agent);
double opacity(const OnboardingModel& model, Agent agent);
inline const QString needsTitle = QStringLiteral("Ne gerekiyor?");
inline const QString factsTitle = QStringLiteral("Bağlantı ne yapar, ne görür?");
inline const QString codexTrust = QStringLiteral(
    "Codex, kim eklerse eklesin yeni ya da değişen her hook’u sana sorar. Onay verene kadar "
    "çalıştırmaz. Bu Codex’in güvenlik kuralı; Pindle senin yerine onaylayamaz.");

}  // namespace AgentsScreen

namespace TestScreen {
QString headline(const SetupCheck& check);
QString lead(const SetupCheck& check);
QString testTitle(const SetupCheck& check);
inline const QString needsTitle = QStringLiteral("Giriş ve kurulum");
}  // namespace TestScreen

namespace PermissionsScreen {

inline const QString headline = QStringLiteral("Gerekeni aç, gerisi kalsın.");
inline const QString lead = QStringLiteral(
    "Hepsi isteğe bağlı. Açmadığın izin yalnız kendi özelliğini kapalı tutar.\nYeni sürümü aynı "
    "yere kurarsan hepsi olduğu gibi kalır.");

// What the reply switch changes, said alike on its card and under the switch in the settings:
// a reply is typed into the desktop app's chat, only for a session that app opened, and Claude
// in a terminal is then no longer held for a reply, which lands on the clipboard. Where the app
// is not installed (most Linux desktops) no switch is offered: the card and the settings say
// so instead (Permissions::noClaudeAppText). Two lines at most, so that a note still fits the
// card.
inline const QString replyExplanation = QStringLiteral(
    "Cevabın Claude’daki sohbete kendi mesajın olarak gider. Terminaldeki Claude’a cevap panoya "
    "kopyalanır.");

struct Fixed {
    OnboardingMarks::Mark mark;
    QString title;
    QString explanation;
};
Fixed fixed(OnboardingPermission permission);

struct Control {
    enum class Kind { toggle, none, onLabel, button };
    Kind kind = Kind::none;
    bool on = false;       // the toggle's position
    QString title;         // the button's or label's text
    QString accessible;    // what a screen reader says
    bool operator==(const Control&) const = default;
};
// Pressing the card's button opens the desktop's settings rather than asking directly.
bool opensSettings(OnboardingPermission permission, const PermissionStatus& status,
                   const std::set<OnboardingPermission>& asked);
// A button only where asking can change something (Permissions::askable).
Control control(OnboardingPermission permission, const PermissionStatus& status,
                const std::set<OnboardingPermission>& asked);
QString note(OnboardingPermission permission, const PermissionStatus& status,
             const std::set<OnboardingPermission>& asked, const std::optional<std::string>& loginError);

}  // namespace PermissionsScreen

namespace PetScreen {

inline const QString headline = QStringLiteral("Haberi kim versin?");
inline const QString ready = QStringLiteral("Hazırsın.");
// Where the menu is: the tray's icon, or a right-click on the strip where there is no tray.
QString lead(bool menuInTray);
inline const QString help = QStringLiteral("Bir şey ters giderse");
// Where the troubleshooting help lives.
inline const std::string helpPage = "https://pindle.app/pindle/yardim/";

// How far the visible part of a picture reaches, top to bottom, as fractions of its height;
// none for a picture with nothing visible.
std::optional<std::pair<double, double>> extent(const QImage& image);

// How much to enlarge a card's picture and how far to move it down (a fraction of its side),
// so characters with different empty margins look alike in their cards.
struct Fit {
    double scale = 1;
    double drop = 0;
    bool operator==(const Fit&) const = default;
};
Fit fit(std::optional<std::pair<double, double>> extent);

// A pack's still picture, PetThumbnail::image kept for the run; null when it cannot be read.
QImage thumbnail(const PackInfo& pack);

}  // namespace PetScreen

}  // namespace pindle
