#include "bridge/BridgeServer.h"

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
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RivirOzid/BridgeProtocol.h"
#include "RivirOzid/Files.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/Wire.h"
#include "bridge/Arrivals.h"
#include "bridge/HookProbeBox.h"
#include "bridge/PeerAgent.h"

namespace pindle {

namespace {

constexpr int lineLimit = Bridge::lineLimit;
constexpr double acceptSlice = 0.2;
// The first pause after accept ran out of descriptors or memory; each further one doubles, up
// to one slice.
constexpr double firstPause = 0.01;

// How many connections one look at the listener accepts at most before those that wait for
// their line are read again: the queue is taken at once, a whole queue's worth a turn, so that a
// crowd that connects again as fast as it is let go cannot keep a hook accepted meanwhile from
// being read.
constexpr std::size_t acceptTurn = BridgeServer::listenQueue;
// How long a worker beyond the ready ones stays idle before it ends.
constexpr std::chrono::seconds workerIdle{10};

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
    : pool_(readyWorkers, workerIdle),
      path_(std::move(path)),
      filter_([sessions = grokSessions ? *grokSessions : grokSessionsFolder()](
                  const HookEvent& event) { return DesktopFilter::verdict(event, sessions); },
              DesktopFilter::evidence),
      gate_(filter_,
            [this](const HookEvent& event, std::optional<Clock::time_point> heldUntil) {
                // A held request that gave its place up has no hook to answer any more.
                if (heldUntil && !places_.show(event.requestID)) return;
                if (callbacks_.receive) callbacks_.receive(event, heldUntil);
            }),
      peerCheck_(Wire::peerIsSameUser) {}

BridgeServer::~BridgeServer() {
    stop();
}

void BridgeServer::setSettings(BridgeSettings settings) {
    gate_.setAfterFlood(settings.afterFlood);
    gate_.setFloodBytes(settings.floodBytes);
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
    else if (::listen(listener, listenQueue) != 0)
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
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        // Room for every connection workers serve, and for those that gave their held place up
        // and wait to end.
        pool_.start(limits_.open + limits_.held);
    } catch (...) {
        ::close(wake_);
        wake_ = -1;
        ::unlink(path_.c_str());
        ::close(listener);
        throw;
    }
    places_.reset(limits_.held);
    {
        std::lock_guard guard(lock_);
        listener_ = listener;
        draining_ = false;
        serving_ = 0;
    }
    quitting_ = false;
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
    Arrivals arrivals(limits_.open, lineLimit, seconds(eventTimeout_), seconds(idleGrace), perProcess,
                      [this](pid_t peer) { door_.leave(peer); });
    double pause = 0;
    while (true) {
        const Clock::time_point now = Clock::now();
        // Past its deadline a connection that has not sent its whole line is closed.
        arrivals.expire(now);
        // Those whose line is in go to a worker, in the order they came, while one is free.
        if (!handOut(listener, arrivals, false, pause)) return;
        bool draining;
        {
            std::lock_guard guard(lock_);
            draining = draining_;
        }
        if (draining) return drain(listener, arrivals);
        const bool workersFull = arrivals.anyComplete();
        Clock::time_point wake = arrivals.nextChange(now, now + seconds(acceptSlice));
        // While every worker is busy, a connection whose line is in waits for one to end.
        if (workersFull) wake = std::min(wake, now + seconds(firstPause));
        std::vector<pollfd> polled;
        polled.reserve(arrivals.size() + 2);
        polled.push_back({listener, POLLIN, 0});
        polled.push_back({wake_, POLLIN, 0});
        arrivals.watch(polled);
        const std::size_t heldFrom = polled.size();
        const std::vector<std::string> held = hangUps_.fill(polled);
        const int ready = ::poll(polled.data(), polled.size(), millisUntil(wake));
        if (ready <= 0) continue;
        for (const std::string& requestID : hangUps_.ended(polled, heldFrom, held)) gate_.drop(requestID);
        arrivals.read(polled, 2);
        if ((polled[0].revents & POLLIN) != 0) acceptQueued(listener, arrivals, acceptTurn, pause);
    }
}

void BridgeServer::acceptQueued(int listener, Arrivals& arrivals, std::size_t most, double& pause, bool whole) {
    for (std::size_t accepted = 0; accepted < most; ++accepted) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // After a failure for want of descriptors or memory: wait before the next try,
            // longer each time, or until a connection of ours ends and gives its descriptor back.
            if (outOfResources(errno)) {
                pause = pause == 0 ? firstPause : std::min(pause * 2, acceptSlice);
                waitForRoom(listener, pause);
            }
            return;
        }
        if (!peerCheck_ || !peerCheck_(fd)) {
            ::close(fd);
            continue;
        }
        // Past its share, a process's connection costs no more than its accept: however fast
        // it connects, the queue it shares with the hooks is taken in at once.
        const pid_t peer = Wire::peerProcess(fd).value_or(0);
        if (!door_.enter(peer, whole)) {
            ::close(fd);
            continue;
        }
        Wire::configure(fd);
        arrivals.admit(fd, Clock::now(), peer);
        // A hook whose line came with it goes to a worker at once, whatever is queued behind it.
        if (arrivals.anyComplete() && !handOut(listener, arrivals, false, pause)) return;
    }
}

bool BridgeServer::handOut(int listener, Arrivals& arrivals, bool all, double& pause) {
    while (true) {
        std::optional<Arrivals::Arrival> arrival;
        {
            std::lock_guard guard(lock_);
            if (listener_ != listener) return false;
            // A connection that gave its held place up still has a worker until its wait ends,
            // but is no longer served.
            const bool full = clients_.size() >= limits_.open + places_.givenUp();
            if (all || !full) arrival = arrivals.takeComplete();
            if (!arrival) return true;
            clients_.insert(arrival->fd);
            ++serving_;
        }
        if (submit(arrival->fd, arrival->peer, std::move(arrival->line))) {
            pause = 0;
        } else {
            pause = pause == 0 ? firstPause : std::min(pause * 2, acceptSlice);
            waitForRoom(listener, pause);
        }
    }
}

void BridgeServer::drain(int listener, Arrivals& arrivals) {
    Clock::time_point until;
    {
        std::lock_guard guard(lock_);
        until = drainUntil_;
    }
    double pause = 0;
    // What is queued now was delivered before the stop: taken in one by one, each whole line
    // handed on at once, until the queue is empty or the time is up.
    while (Clock::now() < until) {
        pollfd queued{listener, POLLIN, 0};
        if (::poll(&queued, 1, 0) <= 0 || (queued.revents & POLLIN) == 0) break;
        acceptQueued(listener, arrivals, 1, pause, true);
        if (!handOut(listener, arrivals, true, pause)) return;
    }
    // The connections taken in before: their lines as far as they have come. What has not sent
    // its whole line by now is let go.
    std::vector<pollfd> polled;
    arrivals.watch(polled);
    if (!polled.empty() && ::poll(polled.data(), polled.size(), 0) > 0) arrivals.read(polled, 0);
    handOut(listener, arrivals, true, pause);
}

void BridgeServer::waitForRoom(int listener, double wait) {
    std::unique_lock guard(lock_);
    if (listener_ != listener || draining_) return;
    room_.wait_for(guard, seconds(wait));
}

void BridgeServer::wakeAcceptor() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

bool BridgeServer::submit(int fd, pid_t peer, std::string line) {
    if (pool_.submit([this, fd, peer, line = std::move(line)] { serve(fd, peer, line); }))
        return true;
    // No worker to serve it: drop the connection.
    Taken taken{fd, peer};
    settled(taken);
    finish(taken);
    return false;
}

bool BridgeServer::reserveHeld(Taken& taken, const HookEvent& event) {
    // Whether the user is shown this session is the store's to say, asked before the bridge's
    // lock is taken.
    const HeldPlaces::Asker asker{taken.peer, ShownSessions::key(event.agent, event.sessionID),
                                  shown_.contains(event.agent, event.sessionID)};
    std::optional<HeldPlaces::GivenUp> givenUp;
    {
        std::lock_guard guard(lock_);
        const HeldPlaces::Taking taking = places_.take(taken.fd, event.requestID, asker);
        if (!taking.taken) return false;
        taken.place = true;
        givenUp = taking.givenUp;
        if (givenUp) {
            // Its hook sees the connection end; a card of it leaves the store when its worker,
            // woken by the shutdown, ends.
            takeLocked(givenUp->requestID);
            if (clients_.contains(givenUp->fd)) ::shutdown(givenUp->fd, SHUT_RDWR);
        }
    }
    // One that still waits for its session's evidence ends now too, not at its deadline: its
    // worker and descriptor are free at once. (One not offered yet is dropped by its own worker.)
    if (givenUp) gate_.drop(givenUp->requestID);
    return true;
}

void BridgeServer::finish(int fd) {
    {
        std::lock_guard guard(lock_);
        clients_.erase(fd);
    }
    ::close(fd);
    room_.notify_all();
}

void BridgeServer::serve(int fd, pid_t peer, const std::string& line) {
    Taken taken{fd, peer};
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
    }
    if (taken.place) places_.leave(taken.fd);
    if (taken.entered && taken.shown && callbacks_.expired) {
        try {
            callbacks_.expired(taken.requestID);
        } catch (...) {
        }
    }
    if (!taken.finished) finish(taken);
}

void BridgeServer::finish(Taken& taken) {
    settled(taken);
    taken.finished = true;
    finish(taken.fd);
}

void BridgeServer::leftDoor(Taken& taken) {
    if (!taken.inDoor) return;
    taken.inDoor = false;
    door_.leave(taken.peer);
}

void BridgeServer::settled(Taken& taken) {
    leftDoor(taken);
    if (!taken.serving) return;
    taken.serving = false;
    {
        std::lock_guard guard(lock_);
        --serving_;
    }
    room_.notify_all();
}

void BridgeServer::serveConnection(Taken& taken, const std::string& line) {
    const int fd = taken.fd;
    std::optional<HookEvent> event = hookEventFromJsonText(line);
    if (!event) return finish(taken);
    // Any program of the user may write here: nothing it sends is kept past the hook's bounds.
    *event = bounded(std::move(*event));

    if (event->event == "PindleProbe") {
        HookProbe::Box::shared().note(event->sessionID);
    } else if (event->event == "MessageDisplay") {
        if (event->agent == Agent::claude && event->index == 0) {
            if (auto echo = echoes_.consume(event->sessionID, 0, event->delta.value_or(""))) {
                Wire::send(BridgeReply::output(*echo), fd, writeTimeout);
            }
        }
    } else {
        // The agent the hook names is taken only as far as this process can see it for itself.
        PeerAgent::verify(*event, taken.peer);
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
    // Beyond the bound, and once the server stops, a request is refused before "ready": the
    // hook sees the connection end, prints nothing, and the agent asks in its own window.
    if (quitting_ || !reserveHeld(taken, event)) return finish(taken);
    const double wait = decision ? DecisionOutput::window(decisionWindow(), event.toolInput ? event.toolInput->size() : 0)
                                 : stopWait(window());
    const Clock::time_point deadline = Clock::now() + seconds(wait);
    // A question whose input the hook had to cut cannot be shown whole: the hook sees the
    // connection end and the agent asks in its own window.
    const bool truncated = decision && event.event == "PreToolUse" && event.inputTruncated == true;
    // Held, it waits outside the door: its process may connect again once it has "ready".
    leftDoor(taken);
    if (Wire::send(BridgeReply::ready(wait), fd, writeTimeout) && !truncated)
        holdEvent(taken, event, deadline);
    {
        std::lock_guard guard(lock_);
        if (taken.entered) {
            pending_.erase(taken.requestID);
            events_.erase(taken.requestID);
            taken.entered = false;
        }
    }
    places_.leave(taken.fd);
    taken.place = false;
    if (taken.shown && callbacks_.expired) callbacks_.expired(taken.requestID);
    finish(taken);
}

void BridgeServer::holdEvent(Taken& taken, const HookEvent& event, Clock::time_point deadline) {
    const int fd = taken.fd;
    const std::string& requestID = event.requestID;
    {
        std::lock_guard guard(lock_);
        // A request id already held by another connection would let one connection's clean-up
        // end the other's entry; the second one is dropped like a refused event. One that has
        // already given its place up ends here.
        if (events_.contains(requestID) || places_.gaveWay(fd)) return;
        // Recorded before the store can hear of it, so that its answer finds the connection.
        // Until then nobody knows the id, so nothing answers or withdraws it.
        pending_[requestID] = Held{fd, deadline};
        events_[requestID] = event;
        taken.requestID = requestID;
        taken.entered = true;
    }
    // From here it waits as held, for as long as its window: a stop no longer waits for it.
    settled(taken);
    // The connection is held anyway, so a request of a session not judged yet waits, within
    // its own window, for the evidence its session's first prompt waits for. One that gives its
    // place up meanwhile is never shown.
    try {
        const EvidenceGate::Passage passage = gate_.offer(event, deadline);
        // Given up before the gate had it: nobody else will drop it.
        if (passage == EvidenceGate::Passage::waiting && places_.gaveWay(fd)) gate_.drop(requestID);
        taken.shown = (passage == EvidenceGate::Passage::shown ||
                       (passage == EvidenceGate::Passage::waiting && awaitJudgement(fd, requestID))) &&
                      !places_.gaveWay(fd);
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

bool BridgeServer::awaitJudgement(int fd, const std::string& requestID) {
    // Meanwhile the accept thread watches the connection: a hook that goes away drops it.
    hangUps_.watch(fd, requestID);
    struct Unwatch {
        HangUps& hangUps;
        int fd;
        ~Unwatch() { hangUps.unwatch(fd); }
    } unwatch{hangUps_, fd};
    return gate_.await(requestID);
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
    // What hooks delivered before the stop is taken in first: the accept thread takes the
    // connections still queued and hands their lines to workers, who give them to the gate,
    // within quitDrain; held requests are no longer taken.
    quitting_ = true;
    {
        std::lock_guard guard(lock_);
        draining_ = true;
        drainUntil_ = Clock::now() + seconds(settings_.quitDrain);
    }
    room_.notify_all();
    wakeAcceptor();
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::unique_lock guard(lock_);
        room_.wait_until(guard, drainUntil_, [&] { return serving_ == 0; });
    }

    // Then the gate: a last look hands on the sessions whose evidence is there now (the store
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
    if (retired >= 0) ::close(retired);
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;

    // No new worker can start now; wait for the ones there are. Each ends promptly: its
    // descriptor is shut down, so its reads and writes return at once.
    pool_.stop();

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
