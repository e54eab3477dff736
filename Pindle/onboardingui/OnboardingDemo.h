#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "limits/UsageMonitor.h"
#include "mascot/MascotParts.h"
#include "panel/PanelServices.h"
#include "platform/Clock.h"
#include "sound/Caffeine.h"
#include "store/PanelCommands.h"
#include "store/Session.h"
#include "store/SessionModel.h"

namespace pindle {

class AutoOpenLog;

// The demo's usage monitor: frozen, it never probes a tool, never counts tokens and
// never writes the limits file, and it holds no limits, so the miniature shows none.
class FrozenUsageMonitor final : public UsageMonitor {
public:
    void start() override {}
    void refresh(bool, std::optional<Provider>) override {}
    void refreshTokens() override {}
};

// The welcome step's scripted scene, played on a bare session model of its own with no session
// store behind it (no bridge, no tick, no probes, no files): an agent works on a project,
// finishes with a question, the panel opens on its card, a reply is typed in and delivered,
// the mascot gives a thumbs-up, the panel closes, and the scene plays once more up to the
// typed reply. Nothing of it is real; what the miniature's view asks of it only moves the
// mascot. Main thread.
class OnboardingDemo : public QObject {
    Q_OBJECT

public:
    // What the miniature shows besides the demo's sessions: a mascot and a keep-awake switch
    // of its own (the limits are frozen and empty).
    struct Parts {
        MascotParts mascot;
        std::unique_ptr<Caffeine> caffeine;
    };

    // The demo's model is built on `clock`'s time, marked as a demo and given the working
    // session; the scene's steps wait on `clock`, the view reads `settings`. `log` only takes
    // what the model writes of a panel grown by the user, which the miniature never is.
    OnboardingDemo(Parts parts, Settings& settings, Clock& clock, AutoOpenLog& log,
                   QObject* parent = nullptr);
    ~OnboardingDemo() override;

    // What the miniature's view reads, and what it asks of the scene.
    SessionModel& model() { return model_; }
    PanelCommands& commands() { return commands_; }
    // The scene's mascot director; null where a test's fake stands in for it.
    MascotDirector* mascot() const { return parts_.mascot.director(); }
    // What the miniature's view reads besides the demo's model; `approval` and `setup` are the
    // window's own.
    PanelServices panelServices(CodexApproval* approval, SetupCheck* setup);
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

    static constexpr const char* reply = "Ekle. 3 taksitle başla.";
    static constexpr const char* question =
        "Ödeme sayfası hazır, 42 testin hepsi geçti. Canlıya almadan önce taksit seçeneğini de "
        "ekleyeyim mi?";

private:
    // The miniature takes no clicks and no keys (its cards' controls are disabled in a demo):
    // the card actions do nothing, the mascot follows the model, the hold windows are the
    // bridge's standard ones.
    class Commands final : public PanelCommands {
    public:
        Commands(SessionModel& model, TovDirector& tov) : model_(model), tov_(tov) {}
        void decide(const std::string&, DecisionAction) override {}
        void toggleOption(const std::string&, const std::string&, std::optional<bool>,
                          const std::vector<AgentQuestion::Option>&, const std::string&) override {}
        void sendReply(const std::string&, const std::string&) override {}
        void close(const std::string&) override {}
        void dismiss(const std::string&) override {}
        void clear(const std::string&, bool) override {}
        void clearAll() override {}
        void openAgentApp(const Session&) override {}
        void openUsagePage(Provider) override {}
        void openReply(const std::string&) override {}
        void setDraft(const std::string&, const std::string&) override {}
        void setFocus(bool, const std::string&) override {}
        void updateMascot() override;
        double decisionWindow() const override;
        double replyWindow() const override;

    private:
        SessionModel& model_;
        TovDirector& tov_;
    };

    // Runs `step` after `seconds` on the demo's clock, unless the scene is stopped first.
    void after(double seconds, std::function<void()> step);
    void stopWaiting();
    void pass();
    void type(int count);
    void deliver();
    // The scene is over: the mascot leaves its call for attention and idles by the open card.
    void rest();
    // Unfocuses the card and closes the panel; the mascot follows.
    void collapse();

    Parts parts_;
    Settings& settings_;
    Clock& clock_;
    FrozenUsageMonitor usage_;
    KeepAwakeNews keepAwake_;
    SessionModel model_;
    Commands commands_;
    std::optional<Clock::TimerID> wait_;
    std::function<void()> next_;
    bool firstPass_ = true;
};

}  // namespace pindle
