// The onboarding's steps in their main states, on a made-up machine: the welcome, the agents
// found and missing, the test waiting and passed, the permissions on, off and unavailable, and
// the pet step with the built-in character chosen.
#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "ModelFakes.h"
#include "Shots.h"
#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "onboardingui/OnboardingDemo.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/Permissions.h"
#include "onboardingui/OnboardingMotion.h"
#include "onboardingui/OnboardingScreens.h"
#include "onboardingui/OnboardingView.h"
#include "onboarding/SetupCheck.h"
#include "panel/NotchView.h"
#include "panel/PanelClock.h"
#include "panel/PanelViews.h"
#include "platform/DesktopEffects.h"
#include "RivirOzid/AgentNeed.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/PetBox.h"
#include "RivirOzid/Provider.h"
#include "settings/Settings.h"
#include "platform/Clock.h"
#include "store/SessionStore.h"
#include "store/StoreServices.h"

namespace pindle {
namespace {

using State = HookSetup::State;
using P = OnboardingPermission;

class FixedClock final : public Clock {
public:
    Date now() const override { return Date{799579812}; }
    TimerID after(double, std::function<void()>) override { return 0; }
    void cancel(TimerID) override {}
};

// A machine as the shot describes it; nothing here touches the real one.
struct Machine {
    std::set<Agent> detected;
    std::map<Agent, State> states;
    std::set<Agent> tools{Agent::claude, Agent::codex, Agent::grok, Agent::antigravity};
    std::map<P, PermissionStatus> permissions;
    std::set<Agent> heard;
    // A connect fails for every agent with this text; none: it never answers.
    std::optional<std::string> failure;
    // What is wrong with the way to the hook program in place; none: it is safe.
    std::optional<std::string> unsafeWay;

    OnboardingServices onboarding() {
        OnboardingServices s;
        s.detect = [this] { return detected; };
        s.hooks = [this](Agent a) { return states.contains(a) ? states.at(a) : State::none; };
        s.connect = [this](std::vector<Agent> agents, OnboardingServices::Reply<std::vector<HookSetup::Outcome>> reply) {
            if (!failure) return;
            std::vector<HookSetup::Outcome> outcomes;
            for (Agent a : agents) outcomes.push_back({a, HookSetup::Outcome::Failed{*failure}});
            reply(outcomes);
        };
        s.permission = [this](P p) { return permissions.contains(p) ? permissions.at(p) : PermissionStatus::off(); };
        s.request = [](P, bool) {};
        s.enableReply = [] {};
        s.setLogin = [](bool) { return std::optional<std::string>(); };
        s.pickPet = [](const std::string&) {};
        s.codexWaiting = [](OnboardingServices::Reply<std::optional<int>> reply) { reply(0); };
        s.tool = [this](Agent a) { return tools.contains(a); };
        return s;
    }
    // What the requirement list reads of the same machine: an agent the onboarding found is
    // here, its tool where the machine has one, and the usage monitor has read Claude's limits.
    AgentNeedStatus::Sources needSources() const {
        AgentNeedStatus::Sources s;
        s.toolFound = [this](Provider p) { return tools.contains(agent(p)); };
        s.installed = [this](Provider p) { return detected.contains(agent(p)); };
        s.hasApp = [](Provider) { return false; };
        s.limits = [this](Provider p) {
            return p == Provider::claude && tools.contains(Agent::claude) ? std::optional(LimitReading{Date{799579000}, {}})
                                                                          : std::nullopt;
        };
        return s;
    }
    SetupCheck::Services setup() {
        SetupCheck::Services s;
        s.detect = [this] { return detected; };
        s.hooks = [this](Agent a) { return states.contains(a) ? states.at(a) : State::none; };
        s.connect = [](std::vector<Agent>, SetupCheck::Reply<std::vector<HookSetup::Outcome>>) {};
        s.codexWaiting = [](SetupCheck::Reply<std::optional<int>> reply) { reply(0); };
        s.probe = [this](SetupCheck::Reply<LinkState> reply) {
            reply(unsafeWay ? LinkState::failed(*unsafeWay) : LinkState::ok());
        };
        s.unsafeWay = [this] { return unsafeWay; };
        s.login = [](Agent, SetupCheck::Reply<LoginState> reply) { reply(LoginState::ok("Pro")); };
        return s;
    }
};

struct Scene {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "pindle-onboarding-shots";
    Settings settings{folder / "settings.json"};
    FixedClock clock;
    Machine machine;
    std::unique_ptr<SetupCheck> check;
    std::unique_ptr<OnboardingModel> model;
    OnboardingView::Inputs inputs;

    explicit Scene(Machine m, AgentActions actions = {}) : machine(std::move(m)) {
        std::filesystem::remove_all(folder);
        check = std::make_unique<SetupCheck>(machine.setup(), std::move(actions), settings, clock);
        check->scan();
        for (Agent a : machine.heard) {
            HookEvent event;
            event.agent = a;
            event.event = "Stop";
            event.sessionID = "s";
            check->heard(event, clock.now());
        }
        inputs.needStatus = [this](Provider p) { return AgentNeedStatus::check(p, machine.needSources()); };
    }
    QImage at(OnboardingStep step) {
        model = std::make_unique<OnboardingModel>(machine.onboarding(), std::nullopt, step, *check);
        return render();
    }
    QImage render() {
        QImage image(OnboardingView::size.toSize() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paintDisplayList(painter, OnboardingView::build(*model, inputs).list);
        return image;
    }
};

// The welcome's miniature panel as the scene shows it: the demo's own model with the real
// mascot, the panel view on it, and the finished card open with `typed` characters of the
// reply in its box; unless `open`, the panel closed on the working session, as the scene starts.
QImage miniature(int typed, bool open = true) {
    test::StoreHarness harness;
    PanelClock clock;
    PlainDesktopEffects effects;
    const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
    OnboardingDemo::Parts parts;
    parts.mascot.characters = std::make_unique<CharacterCache>(
        CharacterCache::packsRoot(QCoreApplication::arguments(), folder), harness.settings, harness.clock);
    parts.mascot.tov = std::make_unique<MascotDirector>(*parts.mascot.characters, harness.settings,
                                                        harness.clock, panelMascotSurroundings(clock));
    parts.caffeine = std::make_unique<test::FakeCaffeine>();
    OnboardingDemo demo(std::move(parts), harness.settings, harness.clock, harness.log);
    PanelViewSetup setup;
    setup.model = &demo.model();
    setup.commands = &demo.commands();
    setup.services = demo.panelServices(&harness.codexApproval, &harness.setupCheck);
    setup.screenID = 1;
    setup.compact = PetBox::layout(1, 32, 185).strip.width;
    setup.compactHeight = 32;
    setup.scale = 1;
    setup.notchGap = 185;
    const Date start{800000000};
    clock.setFrozen(start);
    std::unique_ptr<QWidget> view(notchViewFactory(clock, effects, {}, nullptr, {})(setup));
    view->setAttribute(Qt::WA_DontShowOnScreen);
    if (auto* notch = qobject_cast<NotchView*>(view.get())) notch->setSolid(true);
    view->resize(920, 236);
    if (open) demo.finish();
    if (open && typed > 0)
        demo.model().editSessions([typed](std::vector<Session>& list) {
            list.front().focused = true;
            list.front().draft = QString::fromUtf8(OnboardingDemo::reply).left(typed).toStdString();
        });
    // Long enough for the panel to have opened.
    clock.setFrozen(Date{start.seconds + 3});
    QImage image(QSize(920, 236) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // The first picture places the reply box, the second draws it, as the window's frames do.
    for (int pass = 0; pass < 2; ++pass) {
        image.fill(Qt::transparent);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return image;
}

Machine found() {
    Machine m;
    m.detected = {Agent::claude, Agent::codex, Agent::grok};
    m.states = {{Agent::codex, State::partial}};
    m.tools = {Agent::claude, Agent::grok};
    return m;
}

Machine connected(bool heard) {
    Machine m;
    m.detected = {Agent::claude, Agent::codex};
    m.states = {{Agent::claude, State::current}, {Agent::codex, State::current}};
    if (heard) m.heard = {Agent::claude, Agent::codex};
    return m;
}

// The permissions a desktop gives, read the way the app reads them: by default X11 without a
// compositing manager, Do Not Disturb unreadable, nothing switched on.
struct Desktop {
    bool wayland = false, compositing = false, focusReadable = false;
    bool accessibility = false, replies = false, loginItem = false, gnome = false;
    bool accessibilityService = true;

    Machine machine() const {
        PermissionSources s;
        s.accessibilityBus = [this] { return accessibilityService; };
        s.accessibilityEnabled = [this] { return accessibility; };
        s.syntheticKeys = [] { return true; };
        s.realMessage = [this] { return replies; };
        s.wayland = [this] { return wayland; };
        s.canCapture = [this] { return compositing && !wayland; };
        s.compositing = [this] { return compositing; };
        s.focusReadable = [this] { return focusReadable; };
        s.loginItem = [this] { return loginItem; };
        s.gnome = [this] { return gnome; };
        Machine m;
        for (P p : allPermissions) m.permissions[p] = Permissions::read(p, s);
        return m;
    }
};

const bool registered = [] {
    shots::add("onboarding-welcome", [] {
        Scene scene(found());
        scene.inputs.miniature = miniature(0, false);
        return scene.at(OnboardingStep::welcome);
    });
    shots::add("onboarding-welcome-card", [] {
        Scene scene(found());
        scene.inputs.miniature = miniature(0);
        return scene.at(OnboardingStep::welcome);
    });
    shots::add("onboarding-welcome-typing", [] {
        Scene scene(found());
        scene.inputs.miniature = miniature(12);
        return scene.at(OnboardingStep::welcome);
    });
    shots::add("onboarding-agents-found", [] {
        Scene scene(found());
        scene.inputs.pointer.hovered = "primary";
        return scene.at(OnboardingStep::agents);
    });
    shots::add("onboarding-agents-entering", [] {
        // 0.12 s into the change from the welcome: the welcome fading up and out, the agents'
        // first parts rising in, the backdrop on its way left.
        Scene scene(found());
        OnboardingMotion motion(OnboardingStep::welcome, {}, 0);
        motion.goTo(OnboardingStep::agents, 10);
        scene.inputs.motion = &motion;
        scene.inputs.time = 10.12;
        return scene.at(OnboardingStep::agents);
    });
    shots::add("onboarding-agents-missing", [] { return Scene(Machine{}).at(OnboardingStep::agents); });
    shots::add("onboarding-agents-connected", [] { return Scene(connected(false)).at(OnboardingStep::agents); });
    shots::add("onboarding-agents-needs", [] {
        Scene scene(found());
        scene.inputs.popover = OnboardingView::Popover::needs;
        return scene.at(OnboardingStep::agents);
    });
    shots::add("onboarding-agents-facts", [] {
        Scene scene(found());
        scene.inputs.popover = OnboardingView::Popover::facts;
        return scene.at(OnboardingStep::agents);
    });
    shots::add("onboarding-agents-failed-long", [] {
        // The hook program could not be copied: the card keeps the text inside its border.
        Machine m = found();
        m.failure = HookSetup::copyFailure(
            std::filesystem::filesystem_error("copy", std::make_error_code(std::errc::permission_denied)));
        Scene scene(m);
        scene.model = std::make_unique<OnboardingModel>(scene.machine.onboarding(), std::nullopt, OnboardingStep::agents,
                                                        *scene.check);
        scene.model->connect();
        return scene.render();
    });
    shots::add("onboarding-agents-failed-exposed", [] {
        // Two folders on the way to the hook program others may write: the card names both and
        // the one command that closes them.
        Machine m = found();
        const std::filesystem::path home = Places::home().value_or("/home/ayse");
        m.failure = HookSetup::copyFailure(
            std::filesystem::filesystem_error("refuse", home / ".local", make_error_code(InstallerError::exposedFolder)),
            {home / ".local", home / ".local/share"});
        Scene scene(m);
        scene.model = std::make_unique<OnboardingModel>(scene.machine.onboarding(), std::nullopt, OnboardingStep::agents,
                                                        *scene.check);
        scene.model->connect();
        return scene.render();
    });
    shots::add("onboarding-agents-keyboard", [] {
        Scene scene(found());
        scene.inputs.pointer.focused = "agent:claude";
        return scene.at(OnboardingStep::agents);
    });
    shots::add("onboarding-agents-needs-scrolled", [] {
        // Scrolled to its end with the keyboard on a copy button: the Grok row and the closing
        // note show, and the bar tells where the list stands.
        Scene scene(found());
        scene.inputs.popover = OnboardingView::Popover::needs;
        scene.inputs.popoverScroll = 10000;
        scene.model = std::make_unique<OnboardingModel>(scene.machine.onboarding(), std::nullopt, OnboardingStep::agents,
                                                        *scene.check);
        const OnboardingView::Drawing d = OnboardingView::build(*scene.model, scene.inputs);
        scene.inputs.popoverScroll = std::stod(std::find_if(d.hits.begin(), d.hits.end(), [](const auto& h) {
                                                   return h.id == "popover";
                                               })->payload);
        for (const OnboardingView::Hit& hit : d.order)
            if (hit.id.starts_with("need-copy:grok")) scene.inputs.pointer.focused = hit.id;
        return scene.render();
    });
    shots::add("onboarding-test-needs", [] {
        Scene scene(connected(false));
        scene.inputs.popover = OnboardingView::Popover::needs;
        return scene.at(OnboardingStep::test);
    });
    shots::add("onboarding-permissions-keyboard", [] {
        Scene scene(Desktop{}.machine());
        scene.inputs.pointer.focused = "permission:login";
        return scene.at(OnboardingStep::permissions);
    });
    shots::add("onboarding-test-waiting", [] { return Scene(connected(false)).at(OnboardingStep::test); });
    shots::add("onboarding-test-no-terminal", [] {
        // "Aç ve dene" pressed for Claude Code, without its desktop app, where no terminal starts.
        AgentActions actions;
        actions.tool = [](Agent agent) { return "/home/ayse/.local/bin/" + std::string(rawValue(agent)); };
        actions.desktopApp = [](Agent) { return std::optional<std::string>(); };
        actions.openScript = [](const ScriptRequest&) { return false; };
        Scene scene(connected(false), std::move(actions));
        scene.check->performAgentAction(SetupAction::tryIt, Agent::claude);
        return scene.at(OnboardingStep::test);
    });
    shots::add("onboarding-test-passed", [] { return Scene(connected(true)).at(OnboardingStep::test); });
    shots::add("onboarding-permissions-off", [] { return Scene(Desktop{}.machine()).at(OnboardingStep::permissions); });
    shots::add("onboarding-permissions-mixed", [] {
        const Desktop wayland{.wayland = true, .compositing = true, .focusReadable = true, .accessibility = true,
                              .replies = true, .loginItem = true};
        return Scene(wayland.machine()).at(OnboardingStep::permissions);
    });
    shots::add("onboarding-permissions-no-accessibility-service", [] {
        const Desktop bare{.accessibilityService = false};
        return Scene(bare.machine()).at(OnboardingStep::permissions);
    });
    shots::add("onboarding-permissions-composited", [] {
        const Desktop x11{.compositing = true, .focusReadable = true};
        return Scene(x11.machine()).at(OnboardingStep::permissions);
    });
    shots::add("onboarding-agents-unsafe-way", [] {
        // Hooks from before, events arriving from Claude Code, and the way to the program in
        // place since opened to others.
        Machine m = connected(false);
        m.heard = {Agent::claude};
        m.unsafeWay = "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir: ~/.local. "
                      "İzinlerini daralt: chmod go-w ~/.local";
        return Scene(m).at(OnboardingStep::agents);
    });
    shots::add("onboarding-test-unsafe-way", [] {
        Machine m = connected(false);
        m.heard = {Agent::claude};
        m.unsafeWay = "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir: ~/.local. "
                      "İzinlerini daralt: chmod go-w ~/.local";
        Scene scene(m);
        scene.check->refresh();
        return scene.at(OnboardingStep::test);
    });
    for (const bool gnome : {true, false}) {
        // Asked once for the accessibility switch, which stayed off.
        shots::add(gnome ? "onboarding-permissions-asked-gnome" : "onboarding-permissions-asked-elsewhere", [gnome] {
            Scene scene(Desktop{.gnome = gnome}.machine());
            scene.model = std::make_unique<OnboardingModel>(scene.machine.onboarding(), std::nullopt,
                                                            OnboardingStep::permissions, *scene.check);
            scene.model->request(P::reply);
            return scene.render();
        });
    }
    for (const bool tray : {true, false}) {
        // Where the menu is said to be: the tray's icon, or a right-click on the strip.
        shots::add(tray ? "onboarding-pet" : "onboarding-pet-no-tray", [tray] {
            Scene scene(Machine{});
            const std::filesystem::path packs =
                std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "resources/characters";
            scene.inputs.packs = CharacterCache::scanPacks(packs);
            scene.inputs.thumbnail = PetScreen::thumbnail;
            if (!scene.inputs.packs.empty()) scene.inputs.liveFrame = PetScreen::thumbnail(scene.inputs.packs.front());
            scene.inputs.menuInTray = tray;
            return scene.at(OnboardingStep::pet);
        });
    }
    return true;
}();

}  // namespace
}  // namespace pindle
