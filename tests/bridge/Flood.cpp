/*
 * Starts helper programs as child processes and talks to them in lines of text over two pipes.
 * HelperProcess owns the child and both pipe ends; the other classes build a command line, hand it
 * over and parse the lines that come back. Each reply is read in the order the helper prints it,
 * so filled() or looping() has to come before anything that reads a later line. Ending the input
 * is the signal to finish, and release() then reaps the child.
 */
#include "Flood.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/ExecArgs.h"

extern char** environ;

namespace pindle::test {

HelperProcess::HelperProcess(const std::vector<std::string>& command) {
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of other spawned programs. A copy of the write end
    // held elsewhere would keep the helper's input from ending when in_ is closed.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe");
    }
    auto argv = execArray(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0 and 1 do not inherit close-on-exec, so they survive into the helper
    // while the original descriptors close.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // This process has now dropped its copy of the output's write end, without which line() would
    // never see the end of output.
    in_ = in[1];
    out_ = out[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("posix_spawn failed");
    }
}

HelperProcess::~HelperProcess() {
    release();
    if (out_ >= 0) ::close(out_);
}

std::optional<std::string> HelperProcess::line() {
    std::string text;
    char byte;
    while (true) {
        // One byte at a time, so nothing beyond the newline is taken from the pipe and the next
        // call starts at the next line. Text cut off by the end of output is dropped.
        const ssize_t got = ::read(out_, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        if (byte == '\n') return text;
        text.push_back(byte);
    }
}

bool HelperProcess::write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(in_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        // A pipe may take only part of the text; the loop resumes after the bytes already written.
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

void HelperProcess::endInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void HelperProcess::release() {
    // Must precede the wait: a helper that runs until its input ends would otherwise block waitpid
    // forever. Resetting both members makes a second call, such as the destructor's, do nothing.
    endInput();
    if (pid_ > 0) {
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

namespace {

std::vector<std::string> floodCommand(const std::string& socket, int connections,
                                      const std::string& transcript, int processes,
                                      const std::string& session) {
    std::vector<std::string> command = {BRIDGE_FLOOD, socket, std::to_string(connections), transcript,
                                        std::to_string(processes)};
    if (!session.empty()) command.push_back(session);
    return command;
}

}  // namespace

FloodProcess::FloodProcess(const std::string& socket, int connections,
                           const std::string& transcript, int processes, const std::string& session)
    : helper_(floodCommand(socket, connections, transcript, processes, session)) {}

std::optional<FloodCounts> FloodProcess::counts() {
    const std::optional<std::string> text = helper_.line();
    FloodCounts counts;
    if (!text || std::sscanf(text->c_str(), "held %ld refused %ld silent %ld", &counts.held,
                             &counts.refused, &counts.silent) != 3)
        return std::nullopt;
    return counts;
}

TrickleProcess::TrickleProcess(const std::string& socket, int connections, int intervalMillis,
                               int processes)
    : helper_({BRIDGE_TRICKLE, socket, std::to_string(connections),
               std::to_string(intervalMillis), std::to_string(processes)}) {}

bool TrickleProcess::filled() {
    // An empty optional compares unequal to the text, so ended output gives false.
    return helper_.line() == "filled";
}

LoopProcess::LoopProcess(const std::string& socket, const std::string& transcript, int processes)
    : helper_({BRIDGE_LOOP, socket, transcript, std::to_string(processes)}) {}

bool LoopProcess::looping() {
    return helper_.line() == "looping";
}

std::optional<LoopCounts> LoopProcess::stop() {
    // The summary comes only after the input ends, and is read before waiting for the exit.
    helper_.endInput();
    const std::optional<std::string> text = helper_.line();
    helper_.release();
    LoopCounts counts;
    if (!text || std::sscanf(text->c_str(), "connected %ld refused %ld", &counts.connected, &counts.refused) != 2)
        return std::nullopt;
    return counts;
}

LineSenders::LineSenders(const std::string& socket, const std::vector<std::string>& lines)
    : helper_({BRIDGE_SEND, socket}) {
    std::string text;
    // Each line gets exactly one newline if it lacks it, then an empty line follows: {"a", "b\n"}
    // is written as "a\nb\n\n". The input stays open for letGo().
    for (const std::string& line : lines) text += line.ends_with('\n') ? line : line + '\n';
    helper_.write(text + "\n");
}

bool LineSenders::forked() {
    return helper_.line() == "forked";
}

void LineSenders::letGo() {
    helper_.write("go\n");
}

int LineSenders::sent() {
    const std::optional<std::string> text = helper_.line();
    int sent = -1;
    if (!text || std::sscanf(text->c_str(), "sent %d", &sent) != 1) return -1;
    return sent;
}

}  // namespace pindle::test
