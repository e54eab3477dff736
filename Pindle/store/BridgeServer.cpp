#include "store/BridgeServer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/Wire.h"
#include "store/Arrivals.h"
#include "store/HookProbeBox.h"

namespace pindle {

namespace {

constexpr int lineLimit = Bridge::lineLimit;
constexpr double acceptSlice = 0.2;
// The first pause after accept ran out of descriptors or memory; each further one doubles, up
// to one slice.
constexpr double firstPause = 0.01;

// How many connections one look at the listener accepts at most before the waiting ones are
// read again.
constexpr int acceptBurst = 32;

// Errors of accept that leave the connection queued: trying again at once only spins.
bool outOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// One poll's time-out until `wake`, rounded up: a wake less than a millisecond away would
// otherwise poll without waiting, over and over, until it comes.
int millisUntil(std::chrono::steady_clock::time_point wake) {
    const auto now = std::chrono::steady_clock::now();
    return Wire::remainingMillis(wake + std::chrono::microseconds(999), now);
}

std::chrono::steady_clock::duration seconds(double value) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(value));
}

// Grok's sessions folder in the home folder; none without a home folder.
std::filesystem::path grokSessionsFolder() {
    const std::optional<std::filesystem::path> home = Places::home();
    return home ? *home / ".grok" / "sessions" : std::filesystem::path();
}

// The socket's failures stay InstallerError::unsafePath for the caller; `reason` is what the
// user is told.
[[noreturn]] void failOnSocket(const std::string& path, int reason) {
    throw ObjectFault(FaultObject::socket, InstallerError::unsafePath, path,
                      std::error_code(reason, std::generic_category()));
}

// Removes a stale socket of this user at `path`. Anything else there (a regular file, a
// folder, a link, another user's socket) is not ours to delete: EEXIST. Else the errno of the
// failure, or 0.
int clearStaleSocket(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return EEXIST;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

BridgeServer::BridgeServer(std::string path, std::optional<std::filesystem::path> grokSessions)
    : path_(std::move(path)),
      filter_([sessions = grokSessions ? *grokSessions : grokSessionsFolder()](
                  const HookEvent& event) { return DesktopFilter::verdict(event, sessions); },
              DesktopFilter::evidence),
      gate_(filter_,
            [this](const HookEvent& event, std::optional<Clock::time_point> heldUntil) {
                if (callbacks_.receive) callbacks_.receive(event, heldUntil);
            }),
      peerCheck_(Wire::peerIsSameUser) {}

BridgeServer::~BridgeServer() {
    stop();
}

void BridgeServer::setSettings(BridgeSettings settings) {
    settings_ = std::move(settings);
}

void BridgeServer::setCallbacks(BridgeCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
}

void BridgeServer::setPeerCheck(std::function<bool(int fd)> check) {
    peerCheck_ = std::move(check);
}

double BridgeServer::decisionWindow() const {
    return settings_.decisionWindow ? settings_.decisionWindow() : Bridge::decisionHold.fallback;
}

double BridgeServer::window() const {
    return settings_.window ? settings_.window() : Bridge::stopHold.fallback;
}

bool BridgeServer::realClaude() const {
    return settings_.realMessage && settings_.realMessage() && settings_.accessibilityTrusted &&
           settings_.accessibilityTrusted();
}

double BridgeServer::stopWait(double seconds) {
    if (std::isnan(seconds)) return 0.1;
    if (seconds < 0.1) seconds = 0.1;
    if (seconds > Bridge::stopHold.maximum) seconds = Bridge::stopHold.maximum;
    return seconds;
}

BridgeServer::Limits BridgeServer::limitsFor(std::uint64_t descriptors) {
    const std::size_t open =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(descriptors / 4, 8, 1024));
    return {open, open * 3 / 4};
}

void BridgeServer::adoptInstanceLock(InstanceLock lock) {
    instanceLock_ = std::move(lock);
}

void BridgeServer::start() {
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) Files::check(Files::makePrivateFolder(folder), FaultObject::folder);

    // The lock, not a probe of the socket, tells whether another app owns the path: two apps
    // starting together could each find the other's fresh socket silent and delete it.
    if (!instanceLock_) {
        const std::filesystem::path lockFile = InstanceLock::beside(path_);
        instanceLock_ = about(FaultObject::lock, lockFile, [&] { return InstanceLock::take(lockFile); });
        if (!instanceLock_)
            throw ObjectFault(FaultObject::lock, InstallerError::concurrentChange, lockFile);
    }
    auto address = Wire::address(path_);
    if (!address) failOnSocket(path_, ENAMETOOLONG);
    if (const int error = clearStaleSocket(path_)) failOnSocket(path_, error);

    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) failOnSocket(path_, errno);
    Wire::configure(listener);
    // Linux gives the socket file the mode of the socket's own inode (less the umask), so
    // narrowing that inode before bind makes the file 0600 from the moment it appears; no
    // process-wide umask change is needed. The chmod below can then only add owner bits that
    // an unusual umask took away. `reason` is the errno of the first step that fails; EEXIST
    // when something else took the path.
    int reason = 0;
    struct stat info {};
    if (::fchmod(listener, 0600) != 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), Wire::addressLength) != 0 ||
        ::lstat(path_.c_str(), &info) != 0)
        reason = errno;
    else if (!S_ISSOCK(info.st_mode)) {
        reason = EEXIST;
        info.st_ino = 0;  // not made by this bind: never removed below
    }
    else if ((info.st_mode & 07777) != 0600 && ::chmod(path_.c_str(), 0600) != 0)
        reason = errno;
    // The kernel caps the queue at the system's maximum (net.core.somaxconn): a burst of hooks
    // waits there instead of being refused.
    else if (::listen(listener, std::numeric_limits<int>::max()) != 0)
        reason = errno;
    if (reason != 0) {
        // Only a file this bind made is removed; the path held nothing when we cleared it.
        struct stat now {};
        if (::lstat(path_.c_str(), &now) == 0 && info.st_ino != 0 && now.st_ino == info.st_ino &&
            now.st_dev == info.st_dev)
            ::unlink(path_.c_str());
        ::close(listener);
        failOnSocket(path_, reason);
    }

    rlimit descriptors{};
    limits_ = limitsFor(::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 &&
                                descriptors.rlim_cur != RLIM_INFINITY
                            ? descriptors.rlim_cur
                            : std::numeric_limits<std::uint64_t>::max());
    {
        std::lock_guard guard(lock_);
        listener_ = listener;
        heldPlaces_ = 0;
    }
    ownsSocket_ = true;
    socketDevice_ = info.st_dev;
    socketInode_ = info.st_ino;
    gate_.open();
    evidence_ = std::thread([this] { gate_.run(); });
    acceptor_ = std::thread([this, listener] { acceptLoop(listener); });
}

void BridgeServer::acceptLoop(int listener) {
    // Connections whose first line is not in yet wait here, on this thread, costing a
    // descriptor but no worker: a crowd that sends nothing, or a byte now and then, cannot take
    // the workers' places.
    Arrivals arrivals(limits_.open, lineLimit, seconds(eventTimeout), seconds(idleGrace));
    double pause = 0;
    // After a failure for want of descriptors, memory or threads: wait before the next try,
    // longer each time, or until a connection of ours ends and gives its descriptor back.
    auto backOff = [&] {
        pause = pause == 0 ? firstPause : std::min(pause * 2, acceptSlice);
        waitForRoom(listener, pause);
    };
    while (true) {
        reapFinished();
        const Clock::time_point now = Clock::now();
        // Past its deadline a connection that has not sent its whole line is closed.
        arrivals.expire(now);
        // Those whose line is in go to a worker, in the order they came, while one is free.
        bool workersFull = false;
        while (true) {
            std::optional<Arrivals::Arrival> arrival;
            {
                std::lock_guard guard(lock_);
                if (listener_ != listener) return;
                workersFull = clients_.size() >= limits_.open;
                if (!workersFull) arrival = arrivals.takeComplete();
                if (!arrival) break;
                clients_.insert(arrival->fd);
            }
            if (spawnWorker(arrival->fd, std::move(arrival->line)))
                pause = 0;
            else
                backOff();
        }
        // A full pool lets the next hook in only once one of its connections may give way.
        const bool admit = !arrivals.full() || arrivals.mayGiveWay(now);
        Clock::time_point wake = arrivals.nextChange(now, now + seconds(acceptSlice));
        // While every worker is busy, a connection whose line is in waits for one to end.
        if (workersFull && arrivals.anyComplete()) wake = std::min(wake, now + seconds(firstPause));
        std::vector<pollfd> polled;
        polled.reserve(arrivals.size() + 1);
        polled.push_back({listener, static_cast<short>(admit ? POLLIN : 0), 0});
        arrivals.watch(polled);
        const int ready = ::poll(polled.data(), polled.size(), millisUntil(wake));
        if (ready <= 0) continue;

        arrivals.read(polled, 1);
        if ((polled[0].revents & POLLIN) == 0) continue;
        // A burst of hooks is let in together, as far as there is room for them. A place is
        // given up only once a connection has been taken for it: none is lost to an empty queue.
        for (int accepted = 0; accepted < acceptBurst; ++accepted) {
            const Clock::time_point at = Clock::now();
            if (arrivals.full() && !arrivals.mayGiveWay(at)) break;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (outOfResources(errno)) backOff();
                break;
            }
            Wire::configure(fd);
            if (!peerCheck_ || !peerCheck_(fd)) {
                ::close(fd);
                continue;
            }
            if (arrivals.full()) arrivals.giveWay(at);
            arrivals.add(fd, at, Wire::peerProcess(fd).value_or(0));
        }
    }
}

void BridgeServer::waitForRoom(int listener, double wait) {
    std::unique_lock guard(lock_);
    if (listener_ != listener) return;
    room_.wait_for(guard, seconds(wait));
}

bool BridgeServer::spawnWorker(int fd, std::string line) {
    std::uint64_t id;
    {
        std::lock_guard guard(lock_);
        id = nextWorker_++;
    }
    try {
        std::thread worker([this, fd, id, line = std::move(line)] {
            serve(fd, line);
            std::lock_guard guard(lock_);
            finishedWorkers_.push_back(id);
        });
        std::lock_guard guard(lock_);
        workers_.emplace(id, std::move(worker));
        return true;
    } catch (const std::system_error&) {
        finish(fd);  // no thread to serve it: drop the connection
        return false;
    }
}

bool BridgeServer::reserveHeld() {
    std::lock_guard guard(lock_);
    if (heldPlaces_ >= limits_.held) return false;
    ++heldPlaces_;
    return true;
}

void BridgeServer::reapFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard guard(lock_);
        for (std::uint64_t id : finishedWorkers_) {
            auto found = workers_.find(id);
            if (found == workers_.end()) continue;
            done.push_back(std::move(found->second));
            workers_.erase(found);
        }
        finishedWorkers_.clear();
    }
    for (auto& thread : done) thread.join();
}

void BridgeServer::finish(int fd) {
    {
        std::lock_guard guard(lock_);
        clients_.erase(fd);
    }
    ::close(fd);
    room_.notify_all();
}

void BridgeServer::serve(int fd, const std::string& line) {
    Taken taken{fd};
    try {
        serveConnection(taken, line);
    } catch (...) {
        giveBack(taken, std::current_exception());
    }
}

void BridgeServer::giveBack(Taken& taken, std::exception_ptr failure) {
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    const std::string line = "pindle: hook connection failed: " + what + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    // The hook sees its connection end and the agent asks in its own window; what the
    // connection held is free again.
    {
        std::lock_guard guard(lock_);
        if (taken.entered) {
            pending_.erase(taken.requestID);
            events_.erase(taken.requestID);
        }
        if (taken.place) --heldPlaces_;
    }
    if (taken.entered && taken.shown && callbacks_.expired) {
        try {
            callbacks_.expired(taken.requestID);
        } catch (...) {
        }
    }
    if (!taken.finished) finish(taken);
}

void BridgeServer::finish(Taken& taken) {
    taken.finished = true;
    finish(taken.fd);
}

void BridgeServer::serveConnection(Taken& taken, const std::string& line) {
    const int fd = taken.fd;
    std::optional<HookEvent> event = hookEventFromJsonText(line);
    if (!event) return finish(taken);

    if (event->event == "PindleProbe") {
        HookProbe::Box::shared().note(event->sessionID);
    } else if (event->event == "MessageDisplay") {
        if (event->agent == Agent::claude && event->index == 0) {
            if (auto echo = echoes_.consume(event->sessionID, 0, event->delta.value_or(""))) {
                Wire::send(BridgeReply::output(*echo), fd, writeTimeout);
            }
        }
    } else {
        serveEvent(taken, *event);
        return;
    }
    finish(taken);
}

void BridgeServer::serveEvent(Taken& taken, const HookEvent& event) {
    const int fd = taken.fd;
    const bool decision = Bridge::awaited(event) == Bridge::Awaited::decision;
    const bool held = Bridge::isHeld(event, [this] { return realClaude(); });
    if (!held) {
        // The hook has nothing more to hear: its connection ends at once, even while the
        // event waits in the gate for its session's evidence.
        gate_.offer(event, std::nullopt);
        return finish(taken);
    }
    // Beyond the bound a request is refused before "ready": the hook sees the connection end,
    // prints nothing, and the agent asks in its own window.
    if (!reserveHeld()) return finish(taken);
    taken.place = true;
    const double wait = decision ? DecisionOutput::window(decisionWindow(), event.toolInput ? event.toolInput->size() : 0)
                                 : stopWait(window());
    const Clock::time_point deadline = Clock::now() + seconds(wait);
    // A question whose input the hook had to cut cannot be shown whole: the hook sees the
    // connection end and the agent asks in its own window.
    const bool truncated = decision && event.event == "PreToolUse" && event.inputTruncated == true;
    if (Wire::send(BridgeReply::ready(wait), fd, writeTimeout) && !truncated)
        holdEvent(taken, event, deadline);
    {
        std::lock_guard guard(lock_);
        if (taken.entered) {
            pending_.erase(taken.requestID);
            events_.erase(taken.requestID);
            taken.entered = false;
        }
        --heldPlaces_;
        taken.place = false;
    }
    if (taken.shown && callbacks_.expired) callbacks_.expired(taken.requestID);
    finish(taken);
}

void BridgeServer::holdEvent(Taken& taken, const HookEvent& event, Clock::time_point deadline) {
    const int fd = taken.fd;
    const std::string& requestID = event.requestID;
    {
        std::lock_guard guard(lock_);
        // A request id already held by another connection would let one connection's clean-up
        // end the other's entry; the second one is dropped like a refused event.
        if (events_.contains(requestID)) return;
        // Recorded before the store can hear of it, so that its answer finds the connection.
        // Until then nobody knows the id, so nothing answers or withdraws it.
        pending_[requestID] = Held{fd, deadline};
        events_[requestID] = event;
        taken.requestID = requestID;
        taken.entered = true;
    }
    // The connection is held anyway, so a request of a session not judged yet waits, within
    // its own window, for the evidence its session's first prompt waits for.
    try {
        const EvidenceGate::Passage passage = gate_.offer(event, deadline);
        taken.shown = passage == EvidenceGate::Passage::shown ||
                      (passage == EvidenceGate::Passage::waiting && gate_.await(requestID));
    } catch (...) {
        taken.shown = true;  // the store may have heard of it: it ends as any held request
        throw;
    }
    if (!taken.shown) return;

    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (auto ack = Wire::line(fd, left, lineLimit)) {
        auto reply = bridgeReplyFromJsonText(*ack);
        if (reply && reply->kind == ReplyKind::printed && callbacks_.printed)
            callbacks_.printed(requestID);
    }
}

std::optional<BridgeServer::Held> BridgeServer::takeLocked(const std::string& requestID) {
    auto found = pending_.find(requestID);
    if (found == pending_.end()) return std::nullopt;
    Held held = found->second;
    pending_.erase(found);
    // Past its deadline the connection stays with its thread, which ends it at its own time.
    if (held.deadline <= Clock::now()) return std::nullopt;
    return held;
}

bool BridgeServer::closeLocked(Held held) {
    bool written = Wire::send(BridgeReply::close(), held.fd, writeTimeout);
    // Ends the connection thread's wait at once.
    ::shutdown(held.fd, SHUT_RDWR);
    return written;
}

bool BridgeServer::reply(const std::string& requestID, const std::optional<std::string>& text,
                         const std::optional<std::string>& claudeMode) {
    std::lock_guard guard(lock_);
    return replyLocked(requestID, text, claudeMode);
}

bool BridgeServer::replyLocked(const std::string& requestID,
                               const std::optional<std::string>& text,
                               const std::optional<std::string>& claudeMode) {
    auto held = takeLocked(requestID);
    if (!held) return false;
    if (!text) return closeLocked(*held);
    if (auto event = events_.find(requestID);
        event != events_.end() && event->second.agent == Agent::claude)
        echoes_.put(event->second.sessionID, *text);
    return Wire::send(BridgeReply::reply(*text, claudeMode), held->fd, writeTimeout);
}

bool BridgeServer::decide(const std::string& requestID,
                          const std::optional<std::string>& outputJSON) {
    auto held = takeLocked(requestID);
    if (!held) return false;
    if (!outputJSON) return closeLocked(*held);
    return Wire::send(BridgeReply::output(*outputJSON), held->fd, writeTimeout);
}

bool BridgeServer::withdrawLocked(const std::string& requestID) {
    const bool wasHeld = pending_.contains(requestID);
    if (auto held = takeLocked(requestID)) closeLocked(*held);
    return wasHeld;
}

void BridgeServer::closeAll() {
    if (listener_ >= 0) {
        // Wakes the accept thread's poll at once; the descriptor itself is closed by stop()
        // after that thread has ended.
        ::shutdown(listener_, SHUT_RDWR);
        retiredListener_ = listener_;
        listener_ = -1;
    }
    for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    pending_.clear();
    room_.notify_all();
}

void BridgeServer::stop() {
    // The gate first: a last look hands on the sessions whose evidence is there now (the store
    // saves them after this), and the requests still waiting are refused before their
    // connections close, so none of them reaches the store as a card whose hook is already gone;
    // the gate's thread leaves its loop while the connections are shut.
    gate_.finish(EvidenceGate::Clock::now() + EvidenceGate::lastLook);
    int retired;
    {
        std::lock_guard guard(lock_);
        closeAll();
        retired = std::exchange(retiredListener_, -1);
    }
    if (evidence_.joinable()) evidence_.join();
    if (acceptor_.joinable()) acceptor_.join();
    if (retired >= 0) ::close(retired);

    // No new worker can start now; wait for the ones there are. Each ends promptly: its
    // descriptor is shut down, so its reads and writes return at once.
    std::map<std::uint64_t, std::thread> workers;
    {
        std::lock_guard guard(lock_);
        workers.swap(workers_);
        finishedWorkers_.clear();
    }
    for (auto& [id, thread] : workers) thread.join();

    if (ownsSocket_) {
        // Only the socket this server bound: a file put there since is someone else's.
        struct stat info {};
        if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == socketDevice_ &&
            info.st_ino == socketInode_)
            ::unlink(path_.c_str());
        ownsSocket_ = false;
    }
    // The socket is gone: another app may take the path now.
    instanceLock_.reset();
}

}  // namespace pindle
