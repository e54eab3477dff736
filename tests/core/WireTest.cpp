/*
 * Checks how values become single lines of JSON, how those lines cross a Unix socket under a
 * deadline, and who may be at the other end. Replies and hook events are encoded, sent from one
 * end of a connected pair and read back at the other. Short lines are written before they are read
 * in the same thread, which works because they fit in the socket's buffer; longer ones need a
 * second thread. The connection tests bind real socket files in a temporary folder and compare
 * counts of open descriptors to find leaks.
 */
#include "RivirOzid/Wire.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RivirOzid/HookEvent.h"
#include "support/TempDir.h"

namespace pindle {
namespace {

using namespace std::chrono_literals;

// A connected pair of stream sockets, closed on destruction unless closed earlier.
struct SocketPair {
    // A value of -1 marks an end that is not open.
    int fd[2] = {-1, -1};
    SocketPair() {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) throw std::runtime_error("socketpair");
    }
    ~SocketPair() {
        close(0);
        close(1);
    }
    // Closing an end twice does nothing, so a test can hang up early and leave the rest to the
    // destructor. Without the reset to -1, the destructor could close a number the system has
    // since given to another descriptor.
    void close(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
};

// The count includes the descriptor the directory iterator itself holds, so only the difference
// between two counts means anything.
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A single write may take only part of the bytes, so this goes on until all are written. It uses
// plain write, which raises SIGPIPE on a closed socket, so the other end must still be open.
void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("write");
        done += static_cast<std::size_t>(n);
    }
}

// The next byte waiting on `fd`, or nothing when none is there right now.
std::optional<char> nextByte(int fd) {
    // A closed peer and an error also give nothing, so the result alone does not tell an empty
    // buffer from the end of the stream.
    char byte;
    if (::recv(fd, &byte, 1, MSG_DONTWAIT) != 1) return std::nullopt;
    return byte;
}

// A listening socket bound at `path`, closed on destruction.
struct Listener {
    int fd = -1;
    // Binding creates the socket file but does not accept connections yet. Listening is a separate
    // step, so a test can stop in between or change the user first.
    explicit Listener(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        auto addr = Wire::address(path);
        if (fd < 0 || !addr ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), Wire::addressLength) != 0)
            throw std::runtime_error("bind " + path);
    }
    void listen(int backlog = 8) {
        if (::listen(fd, backlog) != 0) throw std::runtime_error("listen");
    }
    // The descriptor is closed but the socket file is not removed, which is how the tests get a
    // path nobody listens on.
    ~Listener() { ::close(fd); }
};

TEST(BridgeReply, EachKindWritesOnlyItsOwnFields) {
    // The texts are compared exactly. The JSON library sorts keys by name, so "claudeMode" stands
    // before "kind", and it writes a whole double with its fraction, as 60.0.
    const std::pair<BridgeReply, const char*> lines[] = {
        {BridgeReply::ready(60.0), R"({"kind":"ready","seconds":60.0})"},
        {BridgeReply::output(R"({"a":1})"), R"({"kind":"output","outputJSON":"{\"a\":1}"})"},
        {BridgeReply::reply("ok"), R"({"kind":"reply","text":"ok"})"},
        {BridgeReply::reply("ok", "block"), R"({"claudeMode":"block","kind":"reply","text":"ok"})"},
        {BridgeReply::close(), R"({"kind":"close"})"},
        {BridgeReply::printed(), R"({"kind":"printed"})"},
    };
    for (const auto& [reply, line] : lines) EXPECT_EQ(toJson(reply).dump(), line);
}

TEST(BridgeReply, JsonLeavesOutAbsentFields) {
    // The output with an escaped slash must come back character for character: it travels as a
    // string inside the JSON, and parsing and writing it again would drop the backslash.
    const BridgeReply replies[] = {
        BridgeReply::close(),
        BridgeReply::ready(45.5),
        BridgeReply::reply("Devam et / ğüşıöç", "context"),
        BridgeReply::output(R"({"a":"\/"})"),
    };
    for (const auto& reply : replies)
        EXPECT_EQ(bridgeReplyFromJsonText(toJson(reply).dump()), reply) << toJson(reply).dump();
}

TEST(BridgeReply, DecodingIsStrictAboutTypes) {
    // A null counts as absent for an optional field but not for "kind". Whole numbers are accepted
    // as seconds, and unknown keys are passed over. A known field of the wrong type makes the
    // whole reply invalid instead of being dropped.
    const struct {
        const char* text;
        std::optional<BridgeReply> expected;
    } cases[] = {
        {R"({"kind":"ready","seconds":60})", BridgeReply::ready(60.0)},
        {R"({"kind":"close","text":null,"seconds":null})", BridgeReply::close()},
        {R"({"kind":"reply","text":"t","unknown":[1]})", BridgeReply::reply("t")},
        {R"({"kind":"whatever"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"kind":null})", std::nullopt},
        {R"({"kind":1})", std::nullopt},
        {R"({"kind":"ready","seconds":"60"})", std::nullopt},
        {R"({"kind":"reply","text":5})", std::nullopt},
        {R"({"kind":"output","outputJSON":{}})", std::nullopt},
        {R"({"kind":"reply","claudeMode":true})", std::nullopt},
        {R"(["kind"])", std::nullopt},
        {R"("ready")", std::nullopt},
        {"", std::nullopt},
        {R"({"kind":"ready")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bridgeReplyFromJsonText(c.text), c.expected) << c.text;
}

TEST(BridgeReply, OnlyWhiteSpaceIsABlankReply) {
    // The last text is built with an explicit length of 3, because a plain literal would end at
    // the zero byte and leave a single space, which is blank.
    const struct {
        std::string text;
        bool blank;
    } cases[] = {
        {"", true},
        {" \n\t\r\n", true},
        {"\u00a0\u3000\u2028\u2029\u0085", true},
        {" a ", false},
        {"\u200b", false},     // zero width, but no white space
        {" \xff ", false},     // not UTF-8
        {std::string(" \0 ", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Bridge::isBlankReply(c.text), c.blank) << c.text;
}

TEST(WireAddress, PathOf103BytesFitsAnd104DoesNot) {
    // One slash and 102 letters make 103 bytes, the longest path accepted, although Linux has room
    // for 108 in the structure.
    const std::string path103 = "/" + std::string(102, 'p');
    auto addr = Wire::address(path103);
    ASSERT_TRUE(addr.has_value());
    EXPECT_EQ(addr->sun_family, AF_UNIX);
    EXPECT_EQ(std::string(addr->sun_path, 103), path103);
    // The bytes after the path must be zero, since the whole structure is passed as the address
    // and the path ends at the first zero.
    for (std::size_t i = 103; i < sizeof addr->sun_path; ++i) EXPECT_EQ(addr->sun_path[i], '\0') << i;
    EXPECT_EQ(Wire::addressLength, sizeof(sockaddr_un));

    EXPECT_EQ(Wire::address(path103 + "q"), std::nullopt);
    // Linux would treat these as abstract names, which carry no file permissions.
    EXPECT_EQ(Wire::address(""), std::nullopt);
    // The explicit length of 8 keeps the zero byte inside the path. Passed on, such a path would
    // be cut there and name "/tmp/a" instead.
    EXPECT_EQ(Wire::address(std::string("/tmp/a\0b", 8)), std::nullopt);
}

TEST(WireAddress, SocketAt103BytesCanBeBoundAndReached) {
    test::TempDir dir;
    // Joining with an empty name adds the closing slash, so the padding below becomes a file name
    // in this folder.
    std::string path = (dir.path() / "").string();
    // The temporary folder must be short enough to leave room for a name, and the unsigned
    // subtraction below relies on it.
    ASSERT_LT(path.size(), 100u);
    path += std::string(103 - path.size(), 's');
    ASSERT_EQ(path.size(), 103u);
    Listener listener(path);
    listener.listen();
    auto fd = Wire::connect(path);
    ASSERT_TRUE(fd.has_value());
    ::close(*fd);
}

TEST(WireConfigure, StatusFlagsBecomeExactlyNonBlocking) {
    SocketPair pair;
    // Flags set beforehand show that configuring replaces the status flags and does not just add
    // to them.
    ASSERT_EQ(::fcntl(pair.fd[0], F_SETFL, O_APPEND | O_ASYNC), 0);
    Wire::configure(pair.fd[0]);
    // F_GETFL also reports the access mode, which is masked out before comparing.
    EXPECT_EQ(::fcntl(pair.fd[0], F_GETFL) & ~O_ACCMODE, O_NONBLOCK);
}

TEST(WireDeadline, RemainingTimeIsClampedAndTruncated) {
    // A fixed point stands in for the current time, so the results do not depend on how fast the
    // test runs.
    const Wire::Deadline now{};
    const struct {
        std::chrono::duration<double> until;
        int millis;
    } cases[] = {
        {-5s, 0},       {0s, 0},          {0.0004s, 0},           {0.0019s, 1},
        {1.5s, 1500},   {599.9999s, 599999}, {600s, 600000},    {900s, 600000},
    };
    // Parts of a millisecond are cut off, not rounded: 0.0019 s gives 1 and 599.9999 s gives
    // 599999. Past deadlines give 0, since poll takes a negative time-out as waiting for ever.
    for (const auto& c : cases) {
        const auto deadline = now + std::chrono::duration_cast<Wire::Clock::duration>(c.until);
        EXPECT_EQ(Wire::remainingMillis(deadline, now), c.millis) << c.until.count();
    }
}

TEST(WireDeadline, TimeOutsBecomeDeadlines) {
    const Wire::Deadline now = Wire::Clock::now();
    // Zero, negative and NaN time-outs all mean a deadline that is already here, so a bad number
    // cannot cause a long wait.
    EXPECT_EQ(Wire::deadlineAfter(1.5, now), now + 1500ms);
    EXPECT_EQ(Wire::deadlineAfter(0, now), now);
    EXPECT_EQ(Wire::deadlineAfter(-3, now), now);
    EXPECT_EQ(Wire::deadlineAfter(std::numeric_limits<double>::quiet_NaN(), now), now);
    // A time-out of 900 s still waits at most 600 s at a time.
    EXPECT_EQ(Wire::remainingMillis(Wire::deadlineAfter(900, now), now), 600000);
    // Infinity does not fit the clock's integer ticks, so it has to be bounded before it is
    // converted.
    EXPECT_EQ(Wire::remainingMillis(Wire::deadlineAfter(INFINITY, now), now), 600000);
}

TEST(WireReady, PassedDeadlineIsAnImmediateCheck) {
    const auto past = Wire::Clock::now() - 1s;
    SocketPair pair;
    EXPECT_FALSE(Wire::ready(pair.fd[0], POLLIN, past));
    EXPECT_TRUE(Wire::ready(pair.fd[0], POLLOUT, past));
    writeAll(pair.fd[1], "x");
    EXPECT_TRUE(Wire::ready(pair.fd[0], POLLIN, past));

    // A second pair keeps the hang-up apart from the first, whose peer stays open with one byte
    // waiting. Poll reports a hang-up whether or not it was asked for.
    SocketPair hungUp;
    hungUp.close(1);
    EXPECT_TRUE(Wire::ready(hungUp.fd[0], POLLIN, past));  // a hang-up reads as ready
    // ... even when the events asked for are not among those reported.
    EXPECT_FALSE(Wire::ready(pair.fd[0], POLLPRI, past));
    EXPECT_TRUE(Wire::ready(hungUp.fd[0], POLLPRI, past));
}

TEST(WireLine, ReadsLinesOneAfterTheOther) {
    SocketPair pair;
    // All the lines arrive at once, so each call must stop right after its line feed and leave the
    // rest in the socket for the next call.
    writeAll(pair.fd[1], "{\"kind\":\"ready\"}\n\nsecond\nthird");
    EXPECT_EQ(Wire::line(pair.fd[0], 0, Bridge::lineLimit), "{\"kind\":\"ready\"}");
    // A bare 0x0A is an empty line, not a failure; it decodes as no reply.
    const auto empty = Wire::line(pair.fd[0], 0, Bridge::lineLimit);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(bridgeReplyFromJsonText(*empty), std::nullopt);
    EXPECT_EQ(Wire::line(pair.fd[0], 0, Bridge::lineLimit), "second");
    // Half a line and nothing more: the time-out passes without a line.
    EXPECT_EQ(Wire::line(pair.fd[0], 0, Bridge::lineLimit), std::nullopt);
}

TEST(WireLine, NonSocketDescriptorsReadLineByLineToo) {
    int fds[2];
    // Socket calls such as recv fail on a pipe, so lines must also be readable without them. The
    // second line must still be there after the first is read.
    ASSERT_EQ(::pipe(fds), 0);
    writeAll(fds[1], "first\nsecond\ntail");
    EXPECT_EQ(Wire::line(fds[0], 0, Bridge::lineLimit), "first");
    EXPECT_EQ(Wire::line(fds[0], 0, Bridge::lineLimit), "second");
    EXPECT_EQ(Wire::line(fds[0], 0, Bridge::lineLimit), std::nullopt);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(WireLine, HalfALineThenCloseIsNothing) {
    SocketPair pair;
    writeAll(pair.fd[1], "{\"kind\":\"re");
    pair.close(1);
    // The end of the stream does not stand in for a line feed, so the half line is not handed out.
    EXPECT_EQ(Wire::line(pair.fd[0], 5, Bridge::lineLimit), std::nullopt);
}

TEST(WireLine, SilentPeerIsNothing) {
    SocketPair pair;
    EXPECT_EQ(Wire::line(pair.fd[0], 0.01, Bridge::lineLimit), std::nullopt);
    // A negative time-out is a single immediate check, not an endless wait.
    EXPECT_EQ(Wire::line(pair.fd[0], -1, Bridge::lineLimit), std::nullopt);
}

// The line feed counts towards the limit too: 65535 bytes of content and the line feed just fit in
// 65536, while 65536 bytes of content do not. With a limit of 0 even an empty line fails.
TEST(WireLine, LimitCountsContentBytesAndLeavesTheRestUnread) {
    const struct {
        std::size_t contentBytes;
        int limit;
        bool passes;
    } cases[] = {{65535, 65536, true}, {65536, 65536, false}, {70000, 65536, false},
                 {3, 4, true},         {4, 4, false},         {0, 1, true},
                 {0, 0, false}};
    for (const auto& c : cases) {
        SocketPair pair;
        const std::string content(c.contentBytes, 'a');
        // The writer may block on a full buffer, so it runs beside the reader.
        std::thread writer([&] { writeAll(pair.fd[1], content + "\nZ"); });
        const auto line = Wire::line(pair.fd[0], 30, c.limit);
        // What is left after the line fits in the socket's buffer, so the writer finishes.
        writer.join();
        // Once the writer has been joined, all its bytes are in the buffer, so the first empty
        // look means the end.
        std::string rest;
        while (auto byte = nextByte(pair.fd[0])) rest.push_back(*byte);
        const std::string label = std::to_string(c.contentBytes) + "/" + std::to_string(c.limit);
        if (c.passes) {
            // Comparing inside EXPECT_TRUE keeps strings of 64 KB out of a failure message.
            EXPECT_TRUE(line == content) << label;
            // The byte after the line feed must still be in the socket, where the next read would
            // look for it.
            EXPECT_EQ(rest, "Z") << label;
        } else {
            EXPECT_FALSE(line.has_value()) << label;
            // Exactly `limit` bytes were consumed: the rest starts right after them.
            EXPECT_TRUE(rest == content.substr(c.limit) + "\nZ") << label << ": " << rest.size();
        }
    }
}

TEST(WireSend, RepliesTravelAsOneCompactLine) {
    SocketPair pair;
    ASSERT_TRUE(Wire::send(BridgeReply::printed(), pair.fd[0], 0.05));
    // The line feed in the text is escaped in the JSON, so it does not end the line on the wire.
    const BridgeReply reply = BridgeReply::reply("Tamam\nçok satırlı", "block");
    ASSERT_TRUE(Wire::send(reply, pair.fd[0], 0.05));
    EXPECT_EQ(Wire::line(pair.fd[1], 0, Bridge::lineLimit), R"({"kind":"printed"})");
    const auto second = Wire::line(pair.fd[1], 0, Bridge::lineLimit);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(bridgeReplyFromJsonText(*second), reply);
    // Nothing may follow the second line feed, or the next line read would begin with stray bytes.
    EXPECT_EQ(nextByte(pair.fd[1]), std::nullopt);
}

TEST(WireSend, HookEventRoundTrips) {
    SocketPair pair;
    // Fields not set here keep their defaults, and the comparison at the end checks that these
    // survive the trip as well.
    HookEvent event;
    event.agent = Agent::codex;
    event.event = "PermissionRequest";
    event.sessionID = "s-1";
    event.cwd = "/home/dev/work";
    event.toolName = "Bash";
    event.toolInput = R"({"command":"ls /"})";
    event.requestID = "4B1D0C5E-7A8F-4C4B-9F0E-2B6D3C1A9E77";
    ASSERT_TRUE(Wire::send(event, pair.fd[0], 0.05));
    const auto text = Wire::line(pair.fd[1], 0, Bridge::lineLimit);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(hookEventFromJsonText(*text), event);
}

TEST(WireSend, UnencodableValueWritesNothing) {
    SocketPair pair;
    // The JSON library throws on text that is not UTF-8. The caller must see false and no
    // exception.
    EXPECT_FALSE(Wire::send(nlohmann::json{{"text", std::string("a\xff")}}, pair.fd[0], 0.05));
    // The JSON library would write NaN or infinity as null, and the reader takes null seconds for
    // absent ones. The value is therefore refused before anything goes out.
    EXPECT_FALSE(Wire::send(BridgeReply::ready(std::nan("")), pair.fd[0], 0.05));
    EXPECT_FALSE(Wire::send(BridgeReply::ready(INFINITY), pair.fd[0], 0.05));
    EXPECT_EQ(nextByte(pair.fd[1]), std::nullopt);
}

TEST(WireSend, ClosedPeerIsFalseAndRaisesNoSignal) {
    // SIGPIPE keeps its default action here: a signal would end the test binary.
    for (bool configured : {false, true}) {
        // Both a blocking and a configured socket are tried, since the signal must be held back in
        // either mode.
        SocketPair pair;
        if (configured) Wire::configure(pair.fd[0]);
        pair.close(1);
        EXPECT_FALSE(Wire::send(BridgeReply::printed(), pair.fd[0], 0.05)) << configured;
    }
}

TEST(WireSend, LongLineGoesOutInPartsWhileThePeerReads) {
    SocketPair pair;
    Wire::configure(pair.fd[0]);
    const int small = 4096;
    // The send buffer is far smaller than the 60000 bytes, so the line cannot go out in one write
    // and the sender must wait for room again and again.
    ASSERT_EQ(::setsockopt(pair.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    const BridgeReply reply = BridgeReply::output(std::string(60000, 'o'));
    std::optional<std::string> received;
    // The reader runs beside the sender, because the full buffer empties only while somebody
    // reads.
    std::thread reader([&] { received = Wire::line(pair.fd[1], 30, Bridge::lineLimit); });
    const bool sent = Wire::send(reply, pair.fd[0], 30);
    // Joining comes before the checks: `received` belongs to the reader's thread until then.
    reader.join();
    EXPECT_TRUE(sent);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(bridgeReplyFromJsonText(*received), reply);
}

TEST(WireSend, PeerThatDoesNotReadLeavesAPartialLine) {
    SocketPair pair;
    Wire::configure(pair.fd[0]);
    const int small = 4096;
    ASSERT_EQ(::setsockopt(pair.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    // With no time to wait, sending writes what the buffer takes and gives up at the first full
    // one. The stream then ends in half a line, so another line sent on it would be joined to that
    // half.
    EXPECT_FALSE(Wire::send(nlohmann::json{{"text", std::string(60000, 'o')}}, pair.fd[0], 0));
    // Some bytes went out, but no complete line.
    EXPECT_TRUE(nextByte(pair.fd[1]).has_value());
    EXPECT_EQ(Wire::line(pair.fd[1], 0, Bridge::lineLimit), std::nullopt);
}

TEST(WirePeer, CredentialsComeFromTheSocket) {
    SocketPair pair;
    // Both ends were made by this process, so the peer's user is its own.
    EXPECT_EQ(Wire::peerUid(pair.fd[0]), ::getuid());
    EXPECT_TRUE(Wire::peerIsSameUser(pair.fd[0]));

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // A pipe has no peer credentials. An unknown user counts as a different one, so the check
    // refuses when it cannot tell.
    EXPECT_EQ(Wire::peerUid(pipeFds[0]), std::nullopt);
    EXPECT_FALSE(Wire::peerIsSameUser(pipeFds[0]));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(WireConnect, ReachesAListenerOfTheSameUser) {
    test::TempDir dir;
    const std::string path = dir / "bridge.sock";
    Listener listener(path);
    listener.listen();
    // Connecting succeeds before anybody accepts, because the listener's queue holds the
    // connection. One thread can therefore play both sides.
    auto fd = Wire::connect(path);
    ASSERT_TRUE(fd.has_value());
    EXPECT_EQ(::fcntl(*fd, F_GETFL) & ~O_ACCMODE, O_NONBLOCK);
    // Close-on-exec keeps the connection from being inherited by programs this process starts.
    EXPECT_EQ(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    const int accepted = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(Wire::peerIsSameUser(accepted));
    EXPECT_TRUE(Wire::send(BridgeReply::printed(), *fd, 0.05));
    EXPECT_EQ(Wire::line(accepted, 5, Bridge::lineLimit), R"({"kind":"printed"})");
    ::close(accepted);
    ::close(*fd);
}

TEST(WireConnect, NobodyListeningLeavesNoDescriptorOpen) {
    test::TempDir dir;
    const std::string stale = dir / "stale.sock";
    { Listener gone(stale); }  // the socket file stays behind, with no listener
    ASSERT_TRUE(std::filesystem::exists(stale));
    const std::string bound = dir / "bound.sock";
    // The file exists and the socket is open, yet connecting is refused because nobody listens.
    Listener notListening(bound);  // bound but never listening

    // The first three paths fail in the connection itself: no file, a file without a socket behind
    // it, and a socket that does not listen. The last two, empty and 104 bytes long, have no valid
    // address at all.
    const std::string paths[] = {(dir / "missing.sock").string(), stale, bound, "",
                                 "/" + std::string(103, 'x')};
    for (const auto& path : paths) {
        // The count is taken anew for each path, so a leak is reported for the path that caused
        // it.
        const int before = openDescriptors();
        EXPECT_EQ(Wire::connect(path), std::nullopt) << path;
        EXPECT_EQ(openDescriptors(), before) << path;
    }
}

TEST(WireConnect, AFullQueueIsTriedAgainWithinTheBudgetOnly) {
    test::TempDir dir;
    const std::string path = dir / "bridge.sock";
    Listener listener(path);
    // Even with a backlog of 0 Linux queues a connection, so the loop below fills the queue by
    // trying and does not assume its size.
    listener.listen(0);
    // Connections nobody has accepted yet, until the queue takes no more.
    std::vector<int> waiting;
    for (;;) {
        // Non-blocking matters here: connecting to a full queue then fails with EAGAIN, where a
        // blocking socket would wait for room.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const auto addr = Wire::address(path);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), Wire::addressLength) != 0) {
            EXPECT_EQ(errno, EAGAIN);
            ::close(fd);
            break;
        }
        waiting.push_back(fd);
        // The bound ends the test if the queue keeps taking connections.
        ASSERT_LT(waiting.size(), 64u) << "the queue never filled";
    }

    // No budget: the full queue is the end, and no descriptor stays open.
    const int before = openDescriptors();
    EXPECT_EQ(Wire::connect(path), std::nullopt);
    EXPECT_EQ(openDescriptors(), before);

    // The app takes a waiting connection a moment later: the retry gets the freed place.
    std::thread taker([&] {
        // The pause lets the connect below meet the full queue first, so that it has to try again.
        std::this_thread::sleep_for(20ms);
        // Accepting takes one connection off the queue and so frees the place, even though it is
        // closed at once.
        const int accepted = ::accept(listener.fd, nullptr, nullptr);
        if (accepted >= 0) ::close(accepted);
    });
    const std::optional<int> fd = Wire::connect(path, 5);
    taker.join();
    ASSERT_TRUE(fd.has_value());
    ::close(*fd);
    // These stay open until now, because they are what keeps the queue full.
    for (int waited : waiting) ::close(waited);

    // Nobody listening is no full queue: it ends at once, not after the budget.
    const std::string gone = dir / "gone.sock";
    { Listener closed(gone); }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Wire::connect(gone, 30), std::nullopt);
    // The bound of 10 s lies well below the budget of 30 s, so it tells an immediate refusal from
    // waiting the budget out, even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(WireConnect, ListenerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    test::TempDir dir;
    const std::string path = dir / "foreign.sock";
    // The socket is bound while still root, so the other user needs no right to create files in
    // the folder.
    Listener listener(path);
    // The listener's credentials are the ones in effect when it starts listening.
    const uid_t nobody = 65534;
    // Only the effective user changes, which is what lets the process become root again two lines
    // below.
    ASSERT_EQ(::seteuid(nobody), 0);
    const int listened = ::listen(listener.fd, 8);
    ASSERT_EQ(::seteuid(0), 0);
    // The result of listening is checked only after root is restored, so a failure here does not
    // leave the later tests running as the other user.
    ASSERT_EQ(listened, 0);

    const int before = openDescriptors();
    EXPECT_EQ(Wire::connect(path), std::nullopt);
    EXPECT_EQ(openDescriptors(), before);

    // The connection itself went through; only the peer check turned it away.
    const int accepted = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK);
    ASSERT_GE(accepted, 0);
    // Seen from the listener, the peer is this process running as root, so the refusal came from
    // the connecting side.
    EXPECT_EQ(Wire::peerUid(accepted), 0u);
    ::close(accepted);
}

}  // namespace
}  // namespace pindle
