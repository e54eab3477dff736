#include "onboarding/CodexApproval.h"

#include <nlohmann/json.hpp>

#include <map>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <sys/stat.h>

#include "RivirOzid/AgentFiles.h"
#include "RivirOzid/ToolLocation.h"
#include "limits/ToolRunner.h"
#include "onboarding/OnboardingServices.h"
#include "onboarding/SetupCheck.h"
#include "settings/AppVersion.h"
#include "platform/Clock.h"
#include "platform/OffMainThread.h"

namespace pindle {

namespace {

// The part of a command that names our hook executable.
constexpr std::string_view ourCommand = "/pindle-hook";

// A JSON array whose every element is an object; anything else reads as no list at all.
bool isListOfObjects(const nlohmann::json& value) {
    if (!value.is_array()) return false;
    for (const nlohmann::json& element : value)
        if (!element.is_object()) return false;
    return true;
}

bool awaitsTrust(const nlohmann::json& hook) {
    const auto command = hook.find("command");
    if (command == hook.end() || !command->is_string()) return false;
    if (command->get_ref<const std::string&>().find(ourCommand) == std::string::npos)
        return false;
    const auto status = hook.find("trustStatus");
    const std::string trust = status != hook.end() && status->is_string() ? status->get<std::string>() : "";
    return trust == "untrusted" || trust == "modified";
}

}  // namespace

CodexApproval::Services CodexApproval::standardServices(const Settings& settings) {
    Services services;
    services.setup = [] { return currentHookSetup(); };
    services.query = &CodexApproval::askCodex;
    services.written = [] { return written(currentHookSetup()); };
    // The setup check keeps when each agent was last heard; Codex's date is what an earlier
    // run knew.
    services.heardBefore = [&settings]() -> std::optional<Date> {
        const std::map<Agent, Date> heard = SetupCheck::storedHeard(settings);
        const auto codex = heard.find(Agent::codex);
        if (codex == heard.end()) return std::nullopt;
        return codex->second;
    };
    return services;
}

CodexApproval::CodexApproval(const Settings& settings) : CodexApproval(standardServices(settings)) {}

CodexApproval::CodexApproval(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      queries_(std::make_unique<QThreadPool>()),
      asked_(distantPast) {
    queries_->setMaxThreadCount(1);
    // What an earlier run heard still shows the hooks trusted while the file is as it was then.
    if (services_.heardBefore)
        if (const std::optional<Date> before = services_.heardBefore()) ran(*before);
}

CodexApproval::~CodexApproval() {
    stopping_->store(true);
    queries_->waitForDone();
}

void CodexApproval::setWaiting(int value) {
    if (value == waiting_) return;
    waiting_ = value;
    emit waitingChanged(value);
}

std::optional<Date> CodexApproval::written(const HookSetup& setup) {
    struct stat info {};
    if (::stat(setup.config(Agent::codex).c_str(), &info) != 0) return std::nullopt;
    return Date::fromUnixSeconds(static_cast<double>(info.st_mtim.tv_sec) +
                                 static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
}

std::optional<std::string> CodexApproval::content(const HookSetup& setup) {
    const std::optional<std::string> bytes = AgentFiles::readAll(setup.config(Agent::codex));
    if (!bytes) return std::nullopt;
    const QByteArrayView view(bytes->data(), static_cast<qsizetype>(bytes->size()));
    return QCryptographicHash::hash(view, QCryptographicHash::Sha256).toStdString();
}

std::optional<std::string> CodexApproval::contentNow() const {
    return services_.setup ? content(services_.setup()) : std::nullopt;
}

void CodexApproval::ran(Date at) {
    // A file written after the event may hold what Codex has not run yet.
    const std::optional<Date> written = services_.written ? services_.written() : std::nullopt;
    if (!written || *written >= at) return;
    trusted_.emplace(contentNow());
}

bool CodexApproval::trustShown() const {
    if (!trusted_) return false;
    // Rewritten with the same bytes (touched, saved unchanged) it is still what Codex trusts.
    return contentNow() == *trusted_;
}

bool CodexApproval::heard(Date at) {
    ran(at);
    if (!trustShown()) return false;
    answered_ = true;
    setWaiting(0);
    return true;
}

void CodexApproval::check(const HookSetup& setup) {
    if (asking_) {
        askAgain_ = true;
        return;
    }
    if (setup.state(Agent::codex) == HookSetup::State::none) {
        // Nothing of ours to trust: no need to start Codex.
        answered_ = true;
        setWaiting(0);
        return;
    }
    asking_ = true;
    asked_ = services_.now();
    refresh([this, setup](std::optional<int>) {
        asking_ = false;
        if (askAgain_) {
            askAgain_ = false;
            check(setup);
        }
    });
}

void CodexApproval::refresh(std::function<void(std::optional<int>)> done) {
    if (!services_.query) {
        if (done) done(std::nullopt);
        return;
    }
    QPointer<CodexApproval> weak(this);
    // One thread: a query starts only once the one before it has ended.
    queries_->start([weak, query = services_.query, stop = stopping_,
                     done = std::move(done)]() mutable {
        std::optional<int> result;
        try {
            result = query(*stop);
        } catch (...) {
            // Told like no answer: the check ends and asks again when due.
            offMainThreadDetail::report(offMainThreadDetail::describe(std::current_exception()));
        }
        QMetaObject::invokeMethod(
            qApp,
            [weak, result, done = std::move(done)] {
                CodexApproval* self = weak.data();
                if (!self) return;
                self->asked_ = self->services_.now();
                // What Codex ran outweighs what its server says (or not saying anything).
                const std::optional<int> told = self->trustShown() ? std::optional<int>(0) : result;
                self->answered_ = told.has_value();
                if (told) self->setWaiting(*told);
                if (done) done(told);
            },
            Qt::QueuedConnection);
    });
}

void CodexApproval::tick() {
    if (asking_) return;
    const double elapsed = services_.now() - asked_;
    const double interval = waiting_ >= 1 ? waitingInterval
                            : answered_   ? answeredInterval
                                          : unansweredInterval;
    if (elapsed >= interval && services_.setup) check(services_.setup());
}

std::optional<std::vector<std::string>> CodexApproval::requests(const std::string& version,
                                                               const std::string& home) {
    // The first two are fixed texts; the version is our own build's and goes in as it is.
    std::vector<std::string> lines{
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"pindle","version":")" +
            version + R"("},"capabilities":{"experimentalApi":true}}})",
        R"({"jsonrpc":"2.0","method":"initialized"})"};
    try {
        const nlohmann::json list{{"id", 2},
                                  {"method", "hooks/list"},
                                  {"params", {{"cwds", nlohmann::json::array({home})}}}};
        lines.push_back(list.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a home path that is not UTF-8
    }
    return lines;
}

int CodexApproval::untrustedCount(const nlohmann::json& result) {
    if (!result.is_object()) return 0;
    const auto data = result.find("data");
    if (data == result.end() || !isListOfObjects(*data)) return 0;
    int count = 0;
    for (const nlohmann::json& entry : *data) {
        const auto hooks = entry.find("hooks");
        if (hooks == entry.end() || !isListOfObjects(*hooks)) continue;
        for (const nlohmann::json& hook : *hooks)
            if (awaitsTrust(hook)) ++count;
    }
    return count;
}

std::optional<int> CodexApproval::askCodex(const std::atomic<bool>& stop) {
    const auto codex = ToolLocation::codexExecutable();
    if (!codex) return std::nullopt;
    const auto lines = requests(appVersion(), ToolLocation::home());
    if (!lines) return std::nullopt;
    ToolCommand command;
    command.agent = Provider::codex;
    command.executable = *codex;
    command.arguments = {"app-server"};
    const auto outcome = ToolRunner::runRPC(command, *lines, timeout, &stop);
    if (!outcome) return std::nullopt;
    const auto* result = std::get_if<ToolRunner::RPCResult>(&*outcome);
    if (!result) return std::nullopt;
    return untrustedCount(result->object);
}

}  // namespace pindle
