// The accept thread's pool of connections whose first line is not in yet: lines put together
// from pieces, connections closed when they cannot deliver one, and which one gives its place
// up as a crowd comes in.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RivirOzid/Wire.h"
#include "bridge/Arrivals.h"

namespace pindle::test {
namespace {

using namespace std::chrono_literals;
using Clock = Arrivals::Clock;

constexpr int limit = 64;
// The process every connection of a test comes from, unless it says otherwise.
constexpr pid_t somePeer = 1;

// A connection whose server end the pool takes; the test keeps the client's end.
struct Client {
    int fd = -1;
    int server = -1;
    Client() {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw std::runtime_error("socketpair");
        fd = pair[0];
        server = pair[1];
        Wire::configure(server);
    }
    ~Client() { ::close(fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void write(const std::string& bytes) const {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // The pool closed its end.
    bool closed() const {
        char byte;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }
    // What is still unread on the pool's end (only while it is open).
    std::string unread() const {
        char bytes[256];
        const ssize_t got = ::recv(server, bytes, sizeof bytes, MSG_DONTWAIT);
        return got > 0 ? std::string(bytes, std::size_t(got)) : std::string();
    }
};

// Lets the pool read whatever its connections have sent.
void readAll(Arrivals& arrivals) {
    std::vector<pollfd> polled;
    arrivals.watch(polled);
    ASSERT_GE(::poll(polled.data(), polled.size(), 0), 0);
    arrivals.read(polled, 0);
}

TEST(Arrivals, ALineSentInPiecesIsHandedOnOnceWholeAndNoFurther) {
    Arrivals arrivals(4, limit, 1s, 50ms, 4);
    Client early, trickling, slow;
    early.write("{\"first\":1}\n{\"second\"");
    arrivals.admit(early.server, Clock::now(), somePeer);
    trickling.write("{\"a\"");
    arrivals.admit(trickling.server, Clock::now(), somePeer);
    arrivals.admit(slow.server, Clock::now(), somePeer);

    // Written before it was taken: whole at once, and only up to its line feed.
    auto whole = arrivals.takeComplete();
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->fd, early.server);
    EXPECT_EQ(whole->line, "{\"first\":1}");
    EXPECT_EQ(early.unread(), "{\"second\"");
    ::close(whole->fd);

    EXPECT_FALSE(arrivals.anyComplete());
    trickling.write(":");
    readAll(arrivals);
    EXPECT_FALSE(arrivals.anyComplete());
    trickling.write("2}\nafter");
    readAll(arrivals);
    whole = arrivals.takeComplete();
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->fd, trickling.server);
    EXPECT_EQ(whole->line, "{\"a\":2}");
    EXPECT_EQ(trickling.unread(), "after");
    ::close(whole->fd);
    EXPECT_EQ(arrivals.size(), 1u);
    EXPECT_FALSE(slow.closed());
}

TEST(Arrivals, ConnectionsThatCannotDeliverALineAreClosed) {
    const Clock::time_point start = Clock::now();
    Arrivals arrivals(8, limit, 1s, 50ms, 8);
    Client hungUp, tooLong, late, whole, unread;
    hungUp.write("{\"half\"");
    ::shutdown(hungUp.fd, SHUT_WR);
    tooLong.write(std::string(limit, 'x'));
    late.write("{\"never\"");
    whole.write("{}\n");
    unread.write("{\"rest\"");
    for (const Client* client : {&hungUp, &tooLong, &late, &whole, &unread})
        arrivals.admit(client->server, start, somePeer);
    readAll(arrivals);
    EXPECT_TRUE(hungUp.closed());
    EXPECT_TRUE(tooLong.closed());
    EXPECT_FALSE(late.closed());
    // The rest of its line comes while the pool is not read.
    unread.write(":1}\n");

    // Past the deadline only the one without its line goes; a whole line waits for a worker,
    // also one whose end was never read before the deadline.
    arrivals.expire(start + 999ms);
    EXPECT_FALSE(late.closed());
    arrivals.expire(start + 1s);
    EXPECT_TRUE(late.closed());
    EXPECT_FALSE(whole.closed());
    EXPECT_FALSE(unread.closed());
    EXPECT_EQ(arrivals.size(), 2u);
    const std::optional<Arrivals::Arrival> first = arrivals.takeComplete();
    ASSERT_TRUE(first.has_value());
    ::close(first->fd);
    const std::optional<Arrivals::Arrival> rest = arrivals.takeComplete();
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(rest->line, "{\"rest\":1}");
    ::close(rest->fd);
}

// Among processes that keep one connection each, the longest waiting of those that have had
// their grace gives way, a part line before a silent one; while none has had it, the newcomer
// goes. A whole line never gives way.
TEST(Arrivals, AmongLoneConnectionsPartLinesGiveWayBeforeTheSilentAndWholeLinesNever) {
    const Clock::time_point start = Clock::now();
    Arrivals arrivals(3, limit, 1s, 50ms, 4);
    Client silent, trickler, whole, young, late, later;
    trickler.write("{");
    whole.write("{}\n");
    young.write("{");
    arrivals.admit(silent.server, start, 1);
    arrivals.admit(trickler.server, start + 10ms, 2);
    arrivals.admit(whole.server, start + 10ms, 3);
    arrivals.admit(young.server, start + 40ms, 4);
    EXPECT_EQ(arrivals.size(), 4u) << "three without their line and one whole";

    // None has had its grace yet: the newcomer goes.
    arrivals.admit(late.server, start + 45ms, 5);
    EXPECT_TRUE(late.closed());
    // The silent one has had its grace, but the oldest part line has too: it goes first.
    arrivals.admit(later.server, start + 60ms, 6);
    EXPECT_TRUE(trickler.closed());
    EXPECT_FALSE(silent.closed());
    EXPECT_FALSE(later.closed());
    {
        Client next;
        // The young part line has not had its grace: the silent one, which has, goes.
        arrivals.admit(next.server, start + 70ms, 7);
        EXPECT_TRUE(silent.closed());
        EXPECT_FALSE(young.closed());
        EXPECT_FALSE(next.closed());
    }
    EXPECT_FALSE(whole.closed());
    ASSERT_TRUE(arrivals.anyComplete());
    // Only deadlines of lines not in are waited for.
    EXPECT_EQ(arrivals.nextChange(start + 80ms, start + 2s), start + 1s + 40ms);
}

// A hook is a process of its own with one connection; a crowd is one process with many. A
// process keeps only a few connections without their line: beyond them its newest goes at
// once, whatever else waits. While more wait than there are places, the process that keeps
// the most gives way at once, however long a lone hook has been silent.
TEST(Arrivals, AProcessKeepingManyConnectionsGivesWayBeforeALoneSlowHook) {
    constexpr pid_t hookPeer = 200, crowdPeer = 100, otherPeer = 300;
    const Clock::time_point start = Clock::now();
    Arrivals arrivals(4, limit, 1s, 50ms, 3);
    Client hook, first, second, third, fourth, other;
    arrivals.admit(hook.server, start, hookPeer);
    arrivals.admit(first.server, start + 10ms, crowdPeer);
    arrivals.admit(second.server, start + 10ms, crowdPeer);
    arrivals.admit(third.server, start + 10ms, crowdPeer);
    // Beyond the cap the crowd's newest goes, before it is a second old.
    arrivals.admit(fourth.server, start + 11ms, crowdPeer);
    EXPECT_TRUE(fourth.closed());
    EXPECT_EQ(arrivals.size(), 4u);

    // Full: another process's connection comes; the crowd gives one up, its part line first.
    second.write("{");
    readAll(arrivals);
    arrivals.admit(other.server, start + 12ms, otherPeer);
    EXPECT_TRUE(second.closed());
    EXPECT_FALSE(hook.closed());
    EXPECT_FALSE(other.closed());

    // A line that comes no longer counts for its process.
    first.write("{}\n");
    readAll(arrivals);
    ASSERT_TRUE(arrivals.anyComplete());
    EXPECT_FALSE(first.closed());
    EXPECT_FALSE(third.closed());
}

// A process not known (its peer could not be read) is never capped: every hook of a process
// the server cannot see would share that number.
TEST(Arrivals, ConnectionsOfAnUnknownProcessAreNotCapped) {
    Arrivals arrivals(8, limit, 1s, 50ms, 2);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<Client>());
        arrivals.admit(clients.back()->server, Clock::now(), 0);
    }
    EXPECT_EQ(arrivals.size(), 4u);
    for (const auto& client : clients) EXPECT_FALSE(client->closed());
}

}  // namespace
}  // namespace pindle::test
