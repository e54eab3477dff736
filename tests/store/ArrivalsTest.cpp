// The accept thread's pool of connections whose first line is not in yet: lines put together
// from pieces, connections closed when they cannot deliver one, and which one gives its place
// up to a hook waiting to be let in.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RivirOzid/Wire.h"
#include "store/Arrivals.h"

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
    Arrivals arrivals(4, limit, 1s, 50ms);
    Client early, trickling, slow;
    early.write("{\"first\":1}\n{\"second\"");
    arrivals.add(early.server, Clock::now(), somePeer);
    trickling.write("{\"a\"");
    arrivals.add(trickling.server, Clock::now(), somePeer);
    arrivals.add(slow.server, Clock::now(), somePeer);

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
    Arrivals arrivals(8, limit, 1s, 50ms);
    Client hungUp, tooLong, late, whole;
    hungUp.write("{\"half\"");
    ::shutdown(hungUp.fd, SHUT_WR);
    tooLong.write(std::string(limit, 'x'));
    late.write("{\"never\"");
    whole.write("{}\n");
    for (const Client* client : {&hungUp, &tooLong, &late, &whole})
        arrivals.add(client->server, start, somePeer);
    readAll(arrivals);
    EXPECT_TRUE(hungUp.closed());
    EXPECT_TRUE(tooLong.closed());
    EXPECT_FALSE(late.closed());

    // Past the deadline only the one without its line goes; a whole line waits for a worker.
    arrivals.expire(start + 999ms);
    EXPECT_FALSE(late.closed());
    arrivals.expire(start + 1s);
    EXPECT_TRUE(late.closed());
    EXPECT_FALSE(whole.closed());
    EXPECT_EQ(arrivals.size(), 1u);
    EXPECT_TRUE(arrivals.anyComplete());
}

TEST(Arrivals, ThoseWithAPartLineGiveWayBeforeTheSilentAndWholeLinesNever) {
    const Clock::time_point start = Clock::now();
    Arrivals arrivals(4, limit, 1s, 50ms);
    Client silent, trickler, whole, young;
    trickler.write("{");
    whole.write("{}\n");
    young.write("{");
    arrivals.add(silent.server, start, somePeer);
    arrivals.add(trickler.server, start + 10ms, somePeer);
    arrivals.add(whole.server, start, somePeer);
    arrivals.add(young.server, start + 40ms, somePeer);
    ASSERT_TRUE(arrivals.full());

    // The silent one has had its grace, but the oldest part line is next: the pool waits for it.
    EXPECT_FALSE(arrivals.mayGiveWay(start + 55ms));
    EXPECT_FALSE(arrivals.giveWay(start + 55ms));
    EXPECT_EQ(arrivals.nextChange(start + 55ms, start + 200ms), start + 60ms);
    EXPECT_FALSE(silent.closed());

    ASSERT_TRUE(arrivals.giveWay(start + 60ms));
    EXPECT_TRUE(trickler.closed());
    // While a part line is here the silent one keeps its place, even before the part line's
    // grace is up.
    EXPECT_FALSE(arrivals.giveWay(start + 80ms));
    EXPECT_FALSE(silent.closed());
    ASSERT_TRUE(arrivals.giveWay(start + 90ms));
    EXPECT_TRUE(young.closed());
    ASSERT_TRUE(arrivals.giveWay(start + 90ms));
    EXPECT_TRUE(silent.closed());
    EXPECT_FALSE(arrivals.giveWay(start + 500ms));
    EXPECT_FALSE(whole.closed());
    // Not full any more: nothing is waited for but the deadlines of lines not in (none).
    EXPECT_EQ(arrivals.nextChange(start + 500ms, start + 700ms), start + 700ms);
}

// A hook is a process of its own with one connection; a crowd is one process with many. The
// crowd's connections give way first, however long the hook has been silent, and only among
// processes that keep as many here does the longest waiting one go.
TEST(Arrivals, AProcessKeepingManyConnectionsGivesWayBeforeALoneSlowHook) {
    constexpr pid_t hookPeer = 200, crowdPeer = 100;
    const Clock::time_point start = Clock::now();
    Arrivals arrivals(5, limit, 1s, 50ms);
    Client hook, first, second, part, last;
    part.write("{");
    arrivals.add(hook.server, start, hookPeer);
    arrivals.add(first.server, start + 10ms, crowdPeer);
    arrivals.add(second.server, start + 20ms, crowdPeer);
    arrivals.add(part.server, start + 30ms, crowdPeer);
    arrivals.add(last.server, start + 40ms, crowdPeer);
    ASSERT_TRUE(arrivals.full());

    // The hook is the longest silent, but the crowd's part line is next: the pool waits for it.
    EXPECT_FALSE(arrivals.giveWay(start + 75ms));
    EXPECT_EQ(arrivals.nextChange(start + 75ms, start + 200ms), start + 80ms);
    ASSERT_TRUE(arrivals.giveWay(start + 80ms));
    EXPECT_TRUE(part.closed());
    ASSERT_TRUE(arrivals.giveWay(start + 80ms));
    EXPECT_TRUE(first.closed());
    EXPECT_FALSE(hook.closed());

    // A line that comes no longer counts for its process: the crowd keeps one connection
    // without its line, as many as the hook, and the longest waiting of those two goes.
    second.write("{}\n");
    readAll(arrivals);
    ASSERT_TRUE(arrivals.anyComplete());
    ASSERT_TRUE(arrivals.giveWay(start + 100ms));
    EXPECT_TRUE(hook.closed());
    EXPECT_FALSE(last.closed());
    EXPECT_FALSE(second.closed());
}

}  // namespace
}  // namespace pindle::test
