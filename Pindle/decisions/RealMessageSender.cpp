#include "decisions/RealMessageSender.h"

#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QInputMethod>

#include <unistd.h>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/DeliveryProof.h"
#include "RivirOzid/AppIdentity.h"
#include "RivirOzid/DesktopLink.h"
#include "decisions/MessageBox.h"

namespace pindle {

namespace {

// The transcript's size, where the proof starts reading; 0 when unknown.
std::uint64_t sizeOf(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// The id under which the desktop app knows the session; nothing when there is none.
std::optional<std::string> identityOf(const Session& session) {
    const std::optional<std::string> id =
        session.agent == Agent::claude ? session.desktopID : session.sessionID;
    if (!id || id->empty()) return std::nullopt;
    return id;
}

// The agent's desktop application, the one that opens its session links.
const AppIdentity::App& desktopAppOf(Agent agent) {
    return *AppIdentity::replyApp(agent == Agent::claude ? Provider::claude : Provider::codex);
}

// The agent's desktop application as its windows name it.
std::string_view windowClassOf(Agent agent) {
    return desktopAppOf(agent).windowClasses.front();
}

std::string linkOf(Agent agent, std::string_view identity) {
    return agent == Agent::claude ? DesktopLink::claudeSession(identity)
                                  : DesktopLink::codexThread(identity);
}

}  // namespace

// What a send changes on the desktop and gives back at its end.
struct DesktopMessageSender::Saved {
    std::optional<AppWindow> previous;
    std::vector<PasteboardItem> snapshot;
    // The clipboard's change count right after the send wrote the reply to it; while it
    // still holds, nobody else has written since.
    std::optional<std::int64_t> expectedChange;
};

struct DesktopMessageSender::Pause {
    DesktopMessageSender& sender;
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) {
        sender.timer_ = sender.clock_.after(seconds, [&sender = sender] {
            sender.timer_.reset();
            sender.advance();
        });
    }
    void await_resume() const noexcept {}
};

void endOwnEditing() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // Text still being composed is committed before the box loses focus.
    QGuiApplication::inputMethod()->commit();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // The box with the keyboard lets it go; the panel then hands it back to whoever had it.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
}

DesktopAccess systemDesktopAccess() {
    DesktopAccess desktop;
    desktop.accessibility = systemAccessibility();
    desktop.keyboard = systemKeyboard();
    desktop.windows = systemAppWindows();
    desktop.pasteboard = systemPasteboard();
    desktop.opener = systemOpener();
    desktop.endEditing = endOwnEditing;
    desktop.ownPid = static_cast<std::int32_t>(::getpid());
    return desktop;
}

DesktopMessageSender::DesktopMessageSender(Clock& clock, DesktopAccess desktop, RealMessageLog log)
    : clock_(clock), desktop_(std::move(desktop)), log_(std::move(log)) {}

DesktopMessageSender::~DesktopMessageSender() {
    if (timer_) clock_.cancel(*timer_);
}

bool DesktopMessageSender::reaches(Agent agent) const {
    if (agent != Agent::claude && agent != Agent::codex) return false;
    return desktop_.opener->application(std::string(desktopAppOf(agent).bundleID)).has_value();
}

void DesktopMessageSender::send(std::string text, Session session, bool dryRun,
                                std::function<void(SendOutcome)> done) {
    if (busy_) return answerLater(std::move(done), SendFailure::busy);
    if (!desktop_.accessibility->trusted())
        return answerLater(std::move(done), SendFailure::noAccessibility);
    // Nothing to ask for here: keys can be posted wherever the display server takes them.
    if (!desktop_.keyboard->available())
        return answerLater(std::move(done), SendFailure::noKeyboard);
    // Without the app there is nothing to type into; saying so beats a missing session id.
    if (!reaches(session.agent))
        return answerLater(std::move(done), session.agent == Agent::claude ? SendFailure::noClaudeApp
                                                                           : SendFailure::noCodexApp);
    std::optional<std::string> identity = identityOf(session);
    if (!identity || session.transcript.empty())
        return answerLater(std::move(done), SendFailure::noIdentity);

    busy_ = true;
    done_ = std::move(done);
    steps_ = run(std::move(text), std::move(session), std::move(*identity), dryRun);
    // The first steps run at the next turn, so that `done` never runs inside this call.
    timer_ = clock_.after(0, [this] {
        timer_.reset();
        advance();
    });
}

void DesktopMessageSender::answerLater(std::function<void(SendOutcome)> done,
                                       std::string_view why) {
    clock_.after(0, [done = std::move(done), why] { done(SendOutcome::failed(std::string(why))); });
}

void DesktopMessageSender::advance() {
    std::optional<SendOutcome> outcome = steps_.resume();
    if (!outcome) return;
    busy_ = false;
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(*outcome));
}

DesktopMessageSender::Pause DesktopMessageSender::pause(double seconds) {
    return Pause{*this, seconds};
}

Coroutine<SendOutcome> DesktopMessageSender::run(std::string text, Session session,
                                             std::string identity, bool dryRun) {
    Accessibility& accessibility = *desktop_.accessibility;
    AppWindows& windows = *desktop_.windows;
    Pasteboard& pasteboard = *desktop_.pasteboard;

    if (desktop_.endEditing) desktop_.endEditing();
    log_.write("start agent=" + std::string(rawValue(session.agent)) +
               " dryRun=" + (dryRun ? "true" : "false"));
    Saved saved{windows.front(), pasteboard.items(), std::nullopt};
    const std::uint64_t baseline = sizeOf(session.transcript);

    if (!desktop_.opener->openURL(linkOf(session.agent, identity))) {
        restore(saved);
        co_return SendOutcome::failed(std::string(SendFailure::notOpened));
    }

    // The app may still be starting or switching to the session.
    const Date findDeadline = clock_.now() + findFor;
    AppWindow target;
    Element box;
    for (;;) {
        co_await pause(findPause);
        if (const auto app = windows.find(windowClassOf(session.agent))) {
            target = *app;
            box = MessageBox::findTextArea(accessibility, target.pid, identity);
            if (box) break;
        }
        if (clock_.now() >= findDeadline) co_return fail(saved, "find", SendFailure::noBox);
    }
    log_.write("step=find ok");

    windows.activate(target.window);
    const Date frontDeadline = clock_.now() + frontFor;
    const auto targetInFront = [&] {
        const auto front = windows.front();
        return front && front->pid == target.pid;
    };
    while (!targetInFront() && clock_.now() < frontDeadline) co_await pause(frontPause);
    if (!targetInFront()) co_return fail(saved, "frontmost", SendFailure::notInFront);

    if (!box->focus()) co_return fail(saved, "focus", SendFailure::noFocus);
    log_.write("step=focus ok");

    // Pasting into a draft would send the user's unfinished text along with the reply.
    if (const auto draft = box->value(); draft && !MessageBox::blank(*draft)) {
        restore(saved);
        co_return SendOutcome::failed(std::string(SendFailure::draft));
    }

    pasteboard.clear();
    pasteboard.setText(text);
    saved.expectedChange = pasteboard.changeCount();
    if (!post(Key::paste, target.pid)) co_return fail(saved, "paste", SendFailure::notPasted);

    const std::string wanted = MessageBox::normalized(text);
    const Date verifyDeadline = clock_.now() + verifyFor;
    std::string current;
    while (clock_.now() < verifyDeadline) {
        current = MessageBox::normalized(boxText(*box));
        if (current == wanted) break;
        co_await pause(verifyPause);
    }
    if (current != wanted)
        co_return fail(saved, "verify",
                       current.empty() ? SendFailure::pasteMissing : SendFailure::pasteDiffers);
    log_.write("step=verify ok");

    if (dryRun) {
        post(Key::selectAll, target.pid);
        co_await pause(selectPause);
        post(Key::deleteBackward, target.pid);
        co_await pause(deletePause);
        if (!MessageBox::normalized(boxText(*box)).empty())
            co_return fail(saved, "dry-clear", SendFailure::notCleared);
        restore(saved);
        co_return SendOutcome::rehearsed();
    }

    if (!post(Key::enter, target.pid)) co_return fail(saved, "enter", SendFailure::notSent);
    log_.write("step=enter sent");

    // The clipboard goes back at once: the proof may take seconds, and the user may want to
    // paste meanwhile.
    restore(saved);

    const Date proofDeadline = clock_.now() + proofFor;
    for (;;) {
        const auto gained = AgentFiles::readRange(session.transcript, baseline, proofBytes);
        if (gained && DeliveryProof::containsUser(*gained, text, session.agent)) {
            log_.write("step=proof delivered");
            restore(saved);
            co_return SendOutcome::delivered();
        }
        co_await pause(proofPause);
        if (clock_.now() >= proofDeadline) co_return fail(saved, "proof", SendFailure::notProven);
    }
}

SendOutcome DesktopMessageSender::fail(Saved& saved, std::string_view step, std::string_view why) {
    log_.write("step=" + std::string(step) + " failed: " + std::string(why));
    restore(saved);
    return SendOutcome::failed(std::string(why));
}

void DesktopMessageSender::restore(Saved& saved) {
    giveBackPasteboard(saved);
    if (saved.previous && saved.previous->pid != desktop_.ownPid)
        desktop_.windows->activate(saved.previous->window);
}

void DesktopMessageSender::giveBackPasteboard(Saved& saved) {
    Pasteboard& pasteboard = *desktop_.pasteboard;
    if (!saved.expectedChange || *saved.expectedChange != pasteboard.changeCount()) return;
    pasteboard.clear();
    if (!saved.snapshot.empty()) pasteboard.write(saved.snapshot);
    saved.expectedChange.reset();
}

bool DesktopMessageSender::post(Key key, std::int32_t pid) {
    return MessageBox::postKey(*desktop_.windows, *desktop_.keyboard, key, pid);
}

std::string DesktopMessageSender::boxText(AccessibleElement& box) {
    return box.value().value_or(std::string());
}

}  // namespace pindle
