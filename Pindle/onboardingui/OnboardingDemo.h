#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>

#include "limits/UsageMonitor.h"
#include "platform/Clock.h"
#include "store/Session.h"

namespace pindle {

class SessionStore;
struct StoreServices;

// The demo store's usage monitor: frozen, it never probes a tool, never counts tokens and
// never writes the limits file, and it holds no limits, so the miniature shows none.
class FrozenUsageMonitor final : public UsageMonitor {
public:
    void start() override {}
    void refresh(bool, std::optional<Provider>) override {}
    void refreshTokens() override {}
};

// The welcome step's scripted scene, played on a session store of its own that is never
// started (no socket, no tick, no probes, no files): an agent works on a project, finishes
// with a question, the panel opens on its card, a reply is typed in and delivered, the mascot
// gives a thumbs-up, the panel closes, and the scene plays once more up to the typed reply.
// Nothing of it is real. Main thread.
class OnboardingDemo : public QObject {
    Q_OBJECT

public:
    // `store` is the demo's own, built idle; it is marked as a demo and given the working
    // session.
    explicit OnboardingDemo(std::unique_ptr<SessionStore> store, QObject* parent = nullptr);
    ~OnboardingDemo() override;

    SessionStore& store() { return *store_; }
    // A step of the scene is waiting to run.
    bool playing() const { return next_ != nullptr; }

    // Plays the scene from where the panel stands: closed, it starts over; open, only the
    // mascot's idle routine starts.
    void play();
    // Stops the scene where it stands and the mascot's running clip.
    void halt();
    // Empties the panel, closes it and resets the mascot.
    void reset();
    // Shows the finished card and opens the panel.
    void finish();

    static Session workingSession(Date now);
    // What the demo's store is built from: `parts` with a bridge that has no socket to bind
    // and a frozen usage monitor in place of theirs.
    static StoreServices storeParts(StoreServices parts);

    static constexpr const char* reply = "Ekle. 3 taksitle başla.";
    static constexpr const char* question =
        "Ödeme sayfası hazır, 42 testin hepsi geçti. Canlıya almadan önce taksit seçeneğini de "
        "ekleyeyim mi?";

private:
    // Runs `step` after `seconds` on the store's clock, unless the scene is stopped first.
    void after(double seconds, std::function<void()> step);
    void stopWaiting();
    void pass();
    void type(int count);
    void deliver();
    // The scene is over: the mascot leaves its call for attention and idles by the open card.
    void rest();

    std::unique_ptr<SessionStore> store_;
    std::optional<Clock::TimerID> wait_;
    std::function<void()> next_;
    bool firstPass_ = true;
};

}  // namespace pindle
