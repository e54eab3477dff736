#include "onboarding/HookProbe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <QUuid>

#include "RivirOzid/AppName.h"

extern char** environ;

namespace pindle::HookProbe {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto pollInterval = std::chrono::milliseconds(30);
// After the hook has exited, the bridge may still be decoding its event.
constexpr auto exitGrace = std::chrono::seconds(2);
constexpr auto termGrace = std::chrono::seconds(1);
const std::string unreached = "Bağlantı programı " + AppName::named(AppName::Case::dative) +
                              " ulaşamadı. Başka bir Pindle açıksa kapat, sonra yeniden dene.";

bool claim(const std::string& id) {
    return Box::shared().take(id);
}

// The hook with the input waiting in its standard input, its output thrown away, the app's
// environment and a clean signal state. Returns the errno of a failed start.
int launch(const std::filesystem::path& helper, const std::string& bytes, pid_t& pid) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    // Far below a pipe's capacity: the write never blocks, and the child reads end of file
    // after the input.
    const ssize_t written = ::write(fds[1], bytes.data(), bytes.size());
    const int writeError = errno;
    ::close(fds[1]);
    if (written != static_cast<ssize_t>(bytes.size())) {
        ::close(fds[0]);
        return written < 0 ? writeError : EIO;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // Handlers and ignored signals the app set up are not the hook's.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string path = helper.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("claude"),
                            const_cast<char*>("PindleProbe"), nullptr};
    const int result = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[0]);
    return result;
}

// Reaps the child if it has exited; true while it runs.
bool running(pid_t pid) {
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    return result == 0 || (result < 0 && errno == EINTR);
}

void waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Ends a child that outlived the probe: terminate, then kill after a grace. The child is not
// reaped before it is signalled, so its id cannot name another process meanwhile.
void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto until = Clock::now() + termGrace;
    while (running(pid)) {
        if (Clock::now() >= until) {
            ::kill(pid, SIGKILL);
            waitFor(pid);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

std::string input(const std::string& sessionID) {
    return nlohmann::json{{"session_id", sessionID}}.dump();
}

std::string startError(int error) {
    // The C library's own texts are English; the user's are Turkish.
    switch (error) {
        case EACCES:
        case EPERM: return "Çalıştırma izni yok.";
        case ENOENT: return "Dosya bulunamadı.";
        case ENOEXEC: return "Çalıştırılabilir bir program değil.";
        case ENOTDIR: return "Yoldaki bir öğe klasör değil.";
        case ETXTBSY: return "Dosya şu an yazılıyor.";
        case ENOMEM: return "Bellek yetmedi.";
        case EAGAIN:
        case EMFILE:
        case ENFILE: return "Sistem şu an yeni bir program başlatamıyor.";
        case ELOOP: return "Yolda çok fazla sembolik bağ var.";
        case ENAMETOOLONG: return "Dosya adı çok uzun.";
        case EIO: return "Giriş/çıkış hatası.";
        default: return "Sistem hatası " + std::to_string(error) + ".";
    }
}

LinkState probe(const std::filesystem::path& helper, double timeout) {
    const std::string id =
        "pindle-probe-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    pid_t pid = 0;
    if (const int error = launch(helper, input(id), pid))
        return LinkState::failed("Bağlantı programı çalıştırılamadı: " + startError(error));

    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    bool alive = true;
    while (Clock::now() < deadline) {
        if (claim(id)) {
            // The hook ends on its own once it has sent the event; reap it when it does.
            if (alive) std::thread([pid] { waitFor(pid); }).detach();
            return LinkState::ok();
        }
        alive = alive && running(pid);
        if (!alive && Clock::now() - start > exitGrace) break;
        std::this_thread::sleep_for(pollInterval);
    }
    if (alive) stop(pid);
    return claim(id) ? LinkState::ok() : LinkState::failed(unreached);
}

}  // namespace pindle::HookProbe
