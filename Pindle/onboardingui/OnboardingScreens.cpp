/*
 * Chooses the words, marks, colours and controls of the agents, test, permissions and pet screens
 * from the state it is handed, leaving layout and drawing to its callers. Most functions are
 * chains of early returns in which the first match wins, so the order of the checks is the
 * priority of the messages. The agents and test screens derive headline and lead from one shared
 * condition, which keeps the two in agreement. For pets, a thumbnail's visible extent feeds the
 * fit that scales and shifts it; the thumbnail cache is the one state kept between calls.
 */
#include "onboardingui/OnboardingScreens.h"

#include <algorithm>
#include <map>

#include "RivirOzid/AgentNeed.h"
#include "RivirOzid/AppName.h"
#include "onboardingui/OnboardingLook.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/SetupCheck.h"
#include "ui/PaintOps.h"
#include "ui/TextStyle.h"
#include "mascot/PetThumbnail.h"

namespace pindle {

using OnboardingMarks::Mark;

// --- Agents -------------------------------------------------------------------------------------

namespace AgentsScreen {

namespace {

// An agent with no known hook state counts as not current.
bool isCurrent(const OnboardingModel& model, Agent agent) {
    const auto found = model.hooks().find(agent);
    return found != model.hooks().end() && found->second == HookSetup::State::current;
}

// Starts with a space because note appends it directly to a finished sentence.
const QString grokTrust = QStringLiteral(" Grok klasöre güven sorarsa onayla.");

}  // namespace

bool allConnected(const OnboardingModel& model) {
    // The empty check is needed because all_of is true for an empty set, which would report
    // success with no agent at all. A codexWaiting other than 0 blocks success here, while note
    // and state react only to values above 0.
    if (model.codexWaiting() != 0 || model.detected().empty()) return false;
    return std::all_of(model.detected().begin(), model.detected().end(),
                       [&](Agent agent) { return isCurrent(model, agent); });
}

QString headline(const OnboardingModel& model) {
    return allConnected(model) ? QStringLiteral("Ajanların bağlı.") : QStringLiteral("Ajanlarını bağla.");
}

QString lead(const OnboardingModel& model) {
    if (model.detected().empty())
        return QStringLiteral("Bu bilgisayarda desteklenen bir ajan bulunamadı.\nBirini kurunca Ayarlar’dan bağlarsın.");
    if (allConnected(model)) {
        // With no outcomes recorded the text just says where the connection lives; once there are
        // some, it speaks of the dated backups beside the changed files.
        if (model.outcomes().empty())
            return model.detected().contains(Agent::codex)
                       ? QStringLiteral("Bağlantı hepsinin ayar dosyasında.\nCodex’ten haber gelmiyorsa hook onayını orada kabul et.")
                       : QStringLiteral("Bağlantı hepsinin ayar dosyasında.");
        return QStringLiteral("Değişen ayar dosyalarının tarihli yedeği yanlarında duruyor.\nBağlantıyı Ayarlar’dan kaldırabilirsin.");
    }
    return QStringLiteral("Pindle, ajanın ayar dosyasına küçük bir komut (hook) ekler.\nAldığı bilgi bu bilgisayarda kalır; dosyanın önce yedeği alınır.");
}

QString note(const OnboardingModel& model) {
    const std::set<Agent> connected = model.connected();
    // Empty unless Grok is connected, so the returns below can append it without asking again.
    const QString grok = connected.contains(Agent::grok) ? grokTrust : QString();
    // The fix of an unsafe way comes first: the hooks in place run a program others could swap.
    if (const auto& unsafe = model.check().unsafeWay();
        unsafe && std::any_of(model.detected().begin(), model.detected().end(),
                              [&](Agent agent) { return isCurrent(model, agent); }))
        return TextStyle::qt(*unsafe);
    if (model.codexWaiting() > 0)
        return QStringLiteral("Codex güvenlik için onay istiyor; sonraki ekranda adım adım yapacağız.");
    if (connected.contains(Agent::codex))
        return QStringLiteral("Sırada Codex onayı ve kısa bir deneme var.") + (connected.size() == 1 ? QString() : grok);
    if (connected.empty()) return {};
    return QStringLiteral("Bağlantı yeni açtığın sohbetlerde çalışır.") + grok;
}

// Starts with agents missing from this computer, then reports failures and warnings, then success,
// and last what is planned for agents not yet connected. Moving a check changes which message
// hides another.
CardState state(const OnboardingModel& model, Agent agent) {
    using State = HookSetup::State;
    const auto found = model.hooks().find(agent);
    // Whether the agent's hook entries are known to be in `wanted`; no state known is none of them.
    const auto hooksAre = [&](State wanted) { return found != model.hooks().end() && found->second == wanted; };
    const bool hooksCurrent = hooksAre(State::current);
    const bool on = model.isOn(agent);
    const bool rides = model.ridesOnClaude(agent);
    if (!model.detected().contains(agent))
        return {QStringLiteral("Bu bilgisayarda yok\n") +
                    TextStyle::qt(AgentNeed::of(providerFromAgent(agent)).chats),
                std::nullopt, PaintOps::white(0.85)};
    const auto outcome = model.outcomes().find(agent);
    // An outcome's failure is shown just while the hooks are not current, so an old failure does
    // not cover a connection that is now in place.
    if (outcome != model.outcomes().end() && !hooksCurrent)
        if (const auto failure = outcome->second.failure())
            return {TextStyle::qt(*failure), Mark::warning, OnboardingPalette::warn()};
    // Has to precede the plain connected answer below: Codex's hooks can be current while its
    // approval is still pending, and the card would otherwise turn green.
    if (hooksCurrent && agent == Agent::codex && model.codexWaiting() > 0)
        return {QStringLiteral("Codex’te onayını bekliyor"), Mark::warning, OnboardingPalette::warn()};
    if (hooksCurrent && model.check().unsafeWay())
        return {model.check().lastHeard(agent) ? QStringLiteral("Haber geliyor, ama yolu güvensiz")
                                               : QStringLiteral("Bağlı, ama yolu güvensiz"),
                Mark::warning, OnboardingPalette::warn()};
    if (hooksCurrent)
        return {rides ? QStringLiteral("Claude Code üzerinden bağlı") : QStringLiteral("Bağlı"), Mark::check,
                OnboardingPalette::good()};
    // Current hooks were answered above, so this is an agent that will follow Claude Code's
    // choice. Its own partial, unreadable or outdated hooks are not mentioned on the card.
    if (rides)
        return {on ? QStringLiteral("Claude Code ile birlikte bağlanır") : QStringLiteral("Claude Code ile birlikte atlanır"),
                std::nullopt, OnboardingPalette::body()};
    // Comes before the hook problems, so an agent switched off reads as skipped even when its
    // hooks are partial or outdated.
    if (!on) return {QStringLiteral("Atlanacak"), std::nullopt, OnboardingPalette::dim()};
    if (hooksAre(State::partial))
        return {QStringLiteral("Bağlantı eksik, yenilenecek"), Mark::refresh, OnboardingPalette::warn()};
    if (hooksAre(State::unreadable))
        return {QStringLiteral("Ayar dosyası okunamıyor"), Mark::warning, OnboardingPalette::warn()};
    if (hooksAre(State::outdated))
        return {QStringLiteral("Bağlantı eski konumu gösteriyor"), Mark::refresh, OnboardingPalette::warn()};
    // Left for a detected agent that is switched on and has no hook state, or one not named above.
    return {QStringLiteral("Bu bilgisayarda var"), std::nullopt, OnboardingPalette::body()};
}

// Gives a line just for an agent that is detected but absent from tools(); for an undetected one,
// state already tells what is needed.
std::optional<QString> limitLine(const OnboardingModel& model, Agent agent) {
    if (!model.detected().contains(agent) || model.tools().contains(agent)) return std::nullopt;
    return QStringLiteral("Limit için ") + TextStyle::qt(AgentNeed::of(providerFromAgent(agent)).tool) +
           QStringLiteral(" gerekir");
}

// Detection outranks the switch: an agent not on this computer gets 0.6 even if it is on.
double opacity(const OnboardingModel& model, Agent agent) {
    if (!model.detected().contains(agent)) return 0.6;
    return model.isOn(agent) ? 1 : 0.75;
}

}  // namespace AgentsScreen

// --- Test -----------------------------------------------------------------------------------------

namespace TestScreen {

QString headline(const SetupCheck& check) {
    return check.allConnected() ? QStringLiteral("Çalışıyor.") : QStringLiteral("Şimdi deneyelim.");
}

QString lead(const SetupCheck& check) {
    return check.allConnected()
               ? QStringLiteral("Bağlı ajanların hepsinden haber geldi.")
               : QStringLiteral("Her ajanda “selam” yaz, satırı yeşile dönsün. Aynı test Ayarlar’da da var.");
}

QString testTitle(const SetupCheck& check) {
    return check.testing() ? QStringLiteral("Deneniyor…") : QStringLiteral("Testi yenile");
}

}  // namespace TestScreen

// --- Permissions ------------------------------------------------------------------------------------

namespace PermissionsScreen {

using Kind = PermissionStatus::Kind;
using P = OnboardingPermission;

Fixed fixed(P permission) {
    switch (permission) {
        case P::reply: return {Mark::bubble, QStringLiteral("Masaüstüne cevap"), replyExplanation};
        case P::screen:
            return {Mark::waves, QStringLiteral("Ekran efekti"),
                    QStringLiteral("Mesaj gelince ekran bükülür. Ekran yakalanamadığında daha hafif bir efekt oynar.")};
        case P::focus:
            // What happens where it cannot be read, or nothing can be heard, is the note's.
            return {Mark::moon, QStringLiteral("Odak"), QStringLiteral("Odak açıkken bildirim sesi çalmaz.")};
        case P::login:
            return {Mark::power, QStringLiteral("Girişte aç"), QStringLiteral("Bilgisayar açılınca Pindle de yerini alır.")};
    }
    // For a value outside the cases: a neutral mark with empty texts.
    return {Mark::dotted, {}, {}};
}

// Decides whether the button leads to the desktop's settings or makes the request itself. A
// waiting permission goes to the settings at once, except reply, which must have been asked first.
// One that is off goes there after it has been asked: focus, when off, first offers "Aç" and then
// "Ayarları aç".
bool opensSettings(P permission, const PermissionStatus& status, const std::set<P>& asked) {
    if (status.kind == Kind::waiting) return permission != P::reply || asked.contains(P::reply);
    if (status.kind == Kind::off) return asked.contains(permission);
    return false;
}

Control control(P permission, const PermissionStatus& status, const std::set<P>& asked) {
    const QString title = fixed(permission).title;
    // Comes before the general "on" case, which would turn login into a fixed label that cannot be
    // switched off again.
    if (permission == P::login && (status.kind == Kind::on || status.kind == Kind::off))
        return {Control::Kind::toggle, status.kind == Kind::on, QString(), title};
    if (status.kind == Kind::unavailable) return {};
    if (status.kind == Kind::on)
        return {Control::Kind::onLabel, true, QStringLiteral("Açık"), title + QStringLiteral(" açık")};
    // Placed after the "on" label, so a permission that cannot be asked for still shows that it is
    // on, but gets no button when off or waiting.
    if (!Permissions::askable(permission)) return {};
    if (opensSettings(permission, status, asked))
        return {Control::Kind::button, false, QStringLiteral("Ayarları aç"),
                title + QStringLiteral(" için masaüstü ayarlarını aç")};
    return {Control::Kind::button, false, QStringLiteral("Aç"), title + QStringLiteral(" özelliğini aç")};
}

QString note(P permission, const PermissionStatus& status, const std::set<P>& asked,
             const std::optional<std::string>& loginError) {
    if ((status.kind == Kind::waiting || status.kind == Kind::unavailable) && !status.text.empty())
        return TextStyle::qt(status.text);
    // Do Not Disturb, read, with sounds that cannot be heard.
    if (status.kind == Kind::on) return TextStyle::qt(status.text);
    // Also catches waiting and unavailable with an empty text, which passed the first check.
    if (status.kind != Kind::off) return {};
    if (permission == P::login)
        return loginError ? QStringLiteral("Açılamadı. ") + TextStyle::qt(*loginError) : QString();
    // Before the first request the reply's status text is held back; the other permissions get no
    // note while off, apart from login's error.
    if (permission == P::reply && asked.contains(P::reply)) return TextStyle::qt(status.text);
    return {};
}

}  // namespace PermissionsScreen

// --- Pet ---------------------------------------------------------------------------------------------

namespace PetScreen {

// Finds the visible part of a picture from top to bottom, as fractions of its height. A null or
// entirely faint picture has no extent.
std::optional<std::pair<double, double>> extent(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    // The alpha of a 64 × 64 copy, whatever the picture's own proportions.
    const QImage alpha = image.convertToFormat(QImage::Format_ARGB32)
                             .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Alpha8);
    std::optional<int> first;
    int last = -1;
    for (int row = 0; row < 64; ++row) {
        const uchar* line = alpha.constScanLine(row);
        // A row counts once one pixel's alpha exceeds 40 of 255, which keeps faint shadows and
        // soft edges from stretching the extent.
        if (std::any_of(line, line + 64, [](uchar a) { return a > 40; })) {
            if (!first) first = row;
            last = row;
        }
    }
    if (!first) return std::nullopt;
    // The bottom is the lower edge of the last row, hence the + 1: rows 16 to 55 give 0.25 and
    // 0.875. Even a single row has a height of 1/64, so fit can divide by the difference.
    return std::pair(*first / 64.0, (last + 1) / 64.0);
}

QString lead(bool menuInTray) {
    const QString toStrip = QString::fromStdString(AppName::stripIn(AppName::Case::dative));
    return QStringLiteral("İmleci ") + toStrip + QStringLiteral(" götür, panel açılır.\n") +
           (menuInTray ? QStringLiteral("Ayarlar sistem tepsisindeki Pindle simgesinde.")
                       : QStringLiteral("Ayarlar için ") + toStrip + QStringLiteral(" sağ tıkla."));
}

QImage thumbnail(const PackInfo& pack) {
    // Found pictures are kept for the run; a missing one is looked for again next time.
    static std::map<std::string, QImage> found;
    // Looked up by id alone, so a picture that changes under the same id is not noticed during the
    // run. The map has no lock; calls belong on one thread.
    if (const auto cached = found.find(pack.id); cached != found.end()) return cached->second;
    // The same picture as the settings' pickers show, in sRGB.
    const std::optional<QImage> picture = PetThumbnail::image(pack);
    // The null image returned here has no extent, and fit answers that with its default.
    if (!picture) return {};
    found.emplace(pack.id, *picture);
    return *picture;
}

Fit fit(std::optional<std::pair<double, double>> extent) {
    if (!extent) return {};
    const auto [top, bottom] = *extent;
    // Enlarges the visible part towards 0.92 of the box but never shrinks it, and stops at 1.35.
    // An extent of 0.1 to 0.8 gives 0.92 / 0.7 ≈ 1.31.
    const double scale = std::clamp(0.92 / (bottom - top), 1.0, 1.35);
    const double c = 0.48 - (bottom - 0.5) * scale;
    return {scale, c >= 0 ? std::min(c, 0.2) / 1.04 : 0};
}

}  // namespace PetScreen

}  // namespace pindle
