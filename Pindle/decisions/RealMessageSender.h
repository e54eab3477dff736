#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RivirOzid/Coroutine.h"
#include "decisions/RealMessageLog.h"
#include "platform/Accessibility.h"
#include "platform/AppWindows.h"
#include "platform/Keyboard.h"
#include "platform/Opener.h"
#include "platform/Pasteboard.h"
#include "platform/Clock.h"
#include "store/ReplySender.h"
#include "store/Session.h"

namespace pindle {

// What the user reads when a send fails; most say that the reply is on the clipboard.
namespace SendFailure {
inline constexpr std::string_view busy = "Başka bir mesaj iletiliyor; panoda";
// The agent's desktop app is not installed: most Linux desktops have none.
inline constexpr std::string_view noClaudeApp = "Claude masaüstü uygulaması bu bilgisayarda yok; panoda";
inline constexpr std::string_view noCodexApp = "Codex masaüstü uygulaması bu bilgisayarda yok; panoda";
inline constexpr std::string_view noAccessibility = "Masaüstünün erişilebilirlik desteği kapalı; panoda";
inline constexpr std::string_view noKeyboard = "Tuşlara basılamıyor: X sunucusunda XTest eklentisi yok; panoda";
inline constexpr std::string_view noIdentity =
    "Sohbet kimliği veya transcript doğrulanamadı; panoda";
inline constexpr std::string_view notOpened = "Sohbet açılamadı; panoda";
inline constexpr std::string_view noBox =
    "Doğru sohbet ve yazı alanı erişilebilirlik arayüzünde doğrulanamadı; panoda";
inline constexpr std::string_view notInFront = "Sohbet öne getirilemedi; panoda";
inline constexpr std::string_view noFocus = "Yanıt alanı odaklanamadı; panoda";
inline constexpr std::string_view draft =
    "Claude’da bu sohbetin yazı kutusunda taslak var; onu gönder ya da sil, sonra tekrar dene "
    "(metin panoda)";
inline constexpr std::string_view notPasted = "Yapıştırma başarısız; panoda";
inline constexpr std::string_view pasteMissing = "Yapıştırma gerçekleşmedi; panoda";
inline constexpr std::string_view pasteDiffers =
    "Metin Claude’un yazı kutusunda ama doğrulanamadı; kontrol edip gönder";
inline constexpr std::string_view notCleared = "Kuru prova metni silinemedi";
inline constexpr std::string_view notSent = "Gönderme başarısız; metin yazı kutusunda";
inline constexpr std::string_view notProven = "Gönderilemedi · panoda";
}  // namespace SendFailure

// The desktop services a send goes through.
struct DesktopAccess {
    std::unique_ptr<Accessibility> accessibility;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<AppWindows> windows;
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<Opener> opener;
    // Ends editing in this app's own text boxes before another app takes the keyboard.
    std::function<void()> endEditing;
    // This process, which is never brought forward again as "the app the user was in".
    std::int32_t ownPid = 0;
};

// Ends editing in this app's own text boxes: a composition under way is committed and the
// box that has the keyboard gives it up.
void endOwnEditing();

// The desktop's own services for the running app.
DesktopAccess systemDesktopAccess();

// Opens the session in its desktop app by link, finds the session's message box through the
// accessibility interface, pastes the reply into it with a synthetic Ctrl-V, reads it back,
// sends it with Return and waits until the agent's transcript shows it as a user message. The
// user's clipboard and the window they were in are given back. Every wait has a deadline.
class DesktopMessageSender final : public RealMessageSender {
public:
    // Deadlines and pauses, in seconds.
    static constexpr double findFor = 3.0;
    static constexpr double findPause = 0.08;
    static constexpr double frontFor = 1.5;
    static constexpr double frontPause = 0.05;
    static constexpr double verifyFor = 1.5;
    static constexpr double verifyPause = 0.06;
    static constexpr double selectPause = 0.08;
    static constexpr double deletePause = 0.2;
    static constexpr double proofFor = 10.0;
    static constexpr double proofPause = 0.2;
    // The proof reads at most this much of what the transcript gained since the send began.
    static constexpr std::size_t proofBytes = 1048576;

    DesktopMessageSender(Clock& clock, DesktopAccess desktop, RealMessageLog log);
    // A send still running ends where it stands, without its `done`.
    ~DesktopMessageSender() override;
    DesktopMessageSender(const DesktopMessageSender&) = delete;
    DesktopMessageSender& operator=(const DesktopMessageSender&) = delete;

    bool busy() const override { return busy_; }
    // The app that opens the agent's session links has a desktop entry here.
    bool reaches(Agent agent) const override;
    void send(std::string text, Session session, bool dryRun,
              std::function<void(SendOutcome)> done) override;

private:
    struct Pause;
    struct Saved;

    Coroutine<SendOutcome> run(std::string text, Session session, std::string identity, bool dryRun);
    Pause pause(double seconds);
    void advance();
    void answerLater(std::function<void(SendOutcome)> done, std::string_view why);
    SendOutcome fail(Saved& saved, std::string_view step, std::string_view why);
    void restore(Saved& saved);
    void giveBackPasteboard(Saved& saved);
    bool post(Key key, std::int32_t pid);
    std::string boxText(AccessibleElement& box);

    Clock& clock_;
    DesktopAccess desktop_;
    RealMessageLog log_;
    bool busy_ = false;
    Coroutine<SendOutcome> steps_;
    std::function<void(SendOutcome)> done_;
    std::optional<Clock::TimerID> timer_;
};

}  // namespace pindle
