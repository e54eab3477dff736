#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include "EventTestSupport.h"
#include "ModelFakes.h"
#include "RivirOzid/ProcessAncestry.h"
#include "platform/ProcessProbe.h"
#include "store/SessionStore.h"

namespace pindle {
namespace {

namespace fs = std::filesystem;
using test::makeDecision;
using test::makeSession;

// Sets the file's modification date (creating the file when needed).
void touch(const fs::path& path, Date when) {
    if (!fs::exists(path)) test::writeFile(path, "{}\n");
    const double unix = when.unixSeconds();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unix);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((unix - static_cast<double>(
                                                                        times[0].tv_sec)) * 1e9);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

BackgroundJob job(std::string id, std::string type) {
    BackgroundJob j;
    j.id = std::move(id);
    j.type = std::move(type);
    j.status = "running";
    return j;
}

std::string storeEvents(const std::string& name) {
    return test::readFile(fs::path(PINDLE_FIXTURES) / "store-events" / name);
}

std::size_t countIn(const std::vector<Session>& list, SessionState state) {
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](const Session& s) { return s.state == state; }));
}

class LivenessTest : public ::testing::Test {
protected:
    LivenessTest() {
        // Claude Code's task outputs live in the system's temporary folder: here, our own.
        if (const char* old = std::getenv("TMPDIR")) oldTmp = old;
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        h.holdMetadata = true;
        h.rebuild();
    }
    ~LivenessTest() override {
        if (oldTmp)
            ::setenv("TMPDIR", oldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    SessionStore& store() { return *h.store; }
    const Session& at(std::size_t i) { return store().sessions().at(i); }
    Date t0() const { return start; }

    // A Claude Code session in the folder "-work-app" of a projects tree.
    Session claudeSession(std::string sessionID, SessionState state, Date updated) {
        Session s = makeSession(Agent::claude, std::move(sessionID), state, updated);
        s.transcript = (h.dir / ("projects/-work-app/" + s.sessionID + ".jsonl")).string();
        return s;
    }
    // The output file of one of the session's background tasks.
    fs::path taskOutput(const Session& s, const std::string& jobID) {
        return tmp.path() / ("claude-" + std::to_string(::getuid())) / "-work-app" / s.sessionID /
               "tasks" / (jobID + ".output");
    }
    fs::path subagentTranscript(const Session& s, const std::string& jobID) {
        std::string stem = s.transcript.substr(0, s.transcript.size() - 6);
        return stem + "/subagents/agent-" + jobID + ".jsonl";
    }

    // The checks of a tick that rest a row: a working one's quiet, and the end of its agent.
    void restingChecks(Date now) {
        store().upkeep().checkLiveness(now);
        store().upkeep().endDeadAgents();
    }

    test::StoreHarness h;
    test::TempDir tmp;
    std::optional<std::string> oldTmp;
    test::FakeProcessProbe& probe() { return *h.processes; }
    Date start = h.clock.now();
};

// --- Liveness -------------------------------------------------------------------------------

TEST_F(LivenessTest, AWorkingSessionFallsIdleOnlyOnceItsProcessIsGoneAndItHasBeenQuietPastTenMinutes) {
    struct Case {
        const char* name;
        std::int32_t pid;
        ProcessStatus status;
        double transcriptAge;  // negative: no transcript file
        double updatedAge;
        bool idle;
    };
    const Case cases[] = {
        {"gone, 601 s quiet", 5001, ProcessStatus::gone, 601, 601, true},
        {"gone, exactly 600 s", 5002, ProcessStatus::gone, 600, 600, false},
        {"alive, however old", 5003, ProcessStatus::alive, 90000, 90000, false},
        {"probe refused", 5004, ProcessStatus::unknown, 90000, 90000, false},
        {"no process id", 0, ProcessStatus::alive, 700, 700, true},
        {"transcript still written", 5005, ProcessStatus::gone, 10, 700, false},
        {"updated recently", 5006, ProcessStatus::gone, 700, 10, false},
        {"no transcript", 5007, ProcessStatus::gone, -1, 601, true},
    };
    const Date now = t0() + 100000;
    std::vector<Session> list;
    for (const Case& c : cases) {
        Session s = claudeSession(c.name, SessionState::working, now - c.updatedAge);
        s.pid = c.pid;
        probe().answers[c.pid] = c.status;
        if (c.transcriptAge >= 0) touch(s.transcript, now - c.transcriptAge);
        list.push_back(s);
    }
    store().setSessions(list);
    const int resizes = h.resizes;
    store().upkeep().checkLiveness(now);
    int fell = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(at(i).state, cases[i].idle ? SessionState::idle : SessionState::working)
            << cases[i].name;
        fell += cases[i].idle;
    }
    EXPECT_EQ(h.resizes - resizes, fell);
}

TEST_F(LivenessTest, LeavesSessionsAwaitingProofOrQuietlyWaitingOnJobsAndRunsEveryThirtySeconds) {
    const Date now = t0() + 100000;
    Session proof = claudeSession("proof", SessionState::working, now - 5000);
    proof.awaitingProof = true;
    Session quiet = claudeSession("quiet", SessionState::working, now - 5000);
    quiet.interim = Session::Interim{now - 5000, {job("j1", "subagent")}, true, true};
    Session plain = claudeSession("plain", SessionState::working, now - 5000);
    store().setSessions({proof, quiet, plain});

    store().upkeep().checkLiveness(now);
    EXPECT_EQ(at(0).state, SessionState::working);
    EXPECT_EQ(at(1).state, SessionState::working);
    EXPECT_EQ(at(2).state, SessionState::idle);
    EXPECT_EQ(store().upkeep().lastLivenessCheck(), now);

    // Not again within 30 s of the last check.
    store().editSessions([](std::vector<Session>& l) { l[2].state = SessionState::working; });
    store().upkeep().checkLiveness(now + 29);
    EXPECT_EQ(at(2).state, SessionState::working);
    store().upkeep().checkLiveness(now + 30);
    EXPECT_EQ(at(2).state, SessionState::idle);
}

// A session that waits in its own window asks for as long as its agent runs, however quiet its
// transcript, and rests once the agent is gone. Without a process to probe nothing tells that
// it went, so quiet alone never rests it. While its request stands as a card, the card's hook
// tells instead.
TEST_F(LivenessTest, AWaitingSessionStandsWhileItsAgentRunsAndRestsOnceItIsGone) {
    struct Case {
        const char* name;
        std::optional<ProcessIdentity> process;
        std::int32_t pid;  // a launched run's, as an older hook names it
        ProcessStatus status;
        double quiet;  // transcript and record alike
        bool card;
        bool idle;
    };
    const Case cases[] = {
        {"its agent gone, 10 s quiet", ProcessIdentity{7001, 11}, 0, ProcessStatus::gone, 10, false, true},
        {"its agent alive, 601 s quiet", ProcessIdentity{7002, 11}, 0, ProcessStatus::alive, 601, false, false},
        {"its agent alive, however old", ProcessIdentity{7003, 11}, 0, ProcessStatus::alive, 90000, false, false},
        {"probe refused", ProcessIdentity{7004, 11}, 0, ProcessStatus::unknown, 90000, false, false},
        {"no process known, however old", std::nullopt, 0, ProcessStatus::alive, 90000, false, false},
        {"a launched run's process gone", std::nullopt, 7005, ProcessStatus::gone, 10, false, true},
        {"its card stands, its agent gone", ProcessIdentity{7006, 11}, 0, ProcessStatus::gone, 90000, true, false},
    };
    const Date now = t0() + 100000;
    std::vector<Session> list;
    for (const Case& c : cases) {
        Session s = claudeSession(c.name, SessionState::waiting, now - c.quiet);
        s.dismissed = true;
        s.pid = c.pid;
        s.agentProcess = c.process;
        probe().answers[c.process ? c.process->pid : c.pid] = c.status;
        touch(s.transcript, now - c.quiet);
        list.push_back(s);
        if (c.card) list.push_back(makeDecision(Agent::claude, c.name, "req", now - c.quiet));
    }
    store().setSessions(list);
    const int resizes = h.resizes;
    restingChecks(now);
    for (const Case& c : cases) {
        const std::optional<Session> own = store().record(sessionKey(Agent::claude, c.name));
        ASSERT_TRUE(own) << c.name;
        EXPECT_EQ(own->state, c.idle ? SessionState::idle : SessionState::waiting) << c.name;
    }
    EXPECT_EQ(store().sessions().back().state, SessionState::waiting);  // the card itself
    EXPECT_GT(h.resizes, resizes);
}

// Rows that come back from the list asking in their terminals (their transcripts still end in
// the tool call) are judged by the agent each one names, as before the restart.
TEST_F(LivenessTest, ARestoredQuestionStandsWhileItsAgentRuns) {
    struct Case {
        const char* name;
        std::optional<ProcessIdentity> process;
        ProcessStatus status;
        bool idle;
    };
    const Case cases[] = {
        {"restored, 601 s quiet", ProcessIdentity{7101, 11}, ProcessStatus::alive, false},
        {"restored, its agent gone", ProcessIdentity{7102, 11}, ProcessStatus::gone, true},
        {"restored from a list that named no process", std::nullopt, ProcessStatus::alive, false},
    };
    const std::string asked = storeEvents("claude-typed.jsonl") + storeEvents("claude-asks-in-terminal.jsonl");
    std::vector<ArchivedSession> rows;
    for (const Case& c : cases) {
        const Session s = claudeSession(c.name, SessionState::waiting, t0() - 601);
        test::writeFile(s.transcript, asked);
        touch(s.transcript, t0() - 601);
        ArchivedSession row(Agent::claude, c.name, "/work/app", "Başlık", "Seni bekliyor", "", t0() - 601,
                            s.transcript, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt);
        row.agentProcess = c.process;
        if (c.process) probe().answers[c.process->pid] = c.status;
        rows.push_back(row);
    }
    store().archive().restore(rows);
    ASSERT_TRUE(test::settle([&] { return !store().archive().readingTails(); }));
    ASSERT_EQ(countIn(store().sessions(), SessionState::waiting), std::size(cases));
    for (const double later : {0.0, 700.0, 90000.0}) {
        restingChecks(t0() + later);
        for (const Case& c : cases)
            EXPECT_EQ(store().record(sessionKey(Agent::claude, c.name))->state,
                      c.idle ? SessionState::idle : SessionState::waiting)
                << c.name << " at " << later;
    }
}

// A session whose agent died asking while the app was away comes back waiting (its transcript
// still ends in the tool call), rests at the first tick, and leaves the list with the retention
// like any resting row.
TEST_F(LivenessTest, ARestoredRowWhoseAgentDiedAskingEnds) {
    Session asking = claudeSession("died-asking", SessionState::waiting, t0() - 3600);
    test::writeFile(asking.transcript, storeEvents("claude-typed.jsonl") + storeEvents("claude-asks-in-terminal.jsonl"));
    touch(asking.transcript, t0() - 3600);
    ArchivedSession row(Agent::claude, asking.sessionID, "/home/dev/work", "Başlık", "Seni bekliyor", "", t0() - 3600,
                        asking.transcript, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt);
    row.agentProcess = ProcessIdentity{7301, 11};
    probe().answers[7301] = ProcessStatus::gone;
    store().archive().restore({row});
    ASSERT_TRUE(test::settle([&] { return !store().archive().readingTails(); }));
    ASSERT_EQ(store().sessions().size(), 1u);
    ASSERT_EQ(at(0).state, SessionState::waiting);

    store().upkeep().tick(t0() + 1);
    ASSERT_EQ(store().sessions().size(), 1u);
    EXPECT_EQ(at(0).state, SessionState::idle);
    // The retention (three hours) counts from the row's last event.
    store().upkeep().tick(t0() + 3 * 3600 - 3600 + 1);
    EXPECT_TRUE(store().sessions().empty());
}

// A real agent process, heard from through its events and brought back across a restart: its
// question stands while it runs, and ends once it has ended, even before its parent has
// collected it. A later process under the same id is not that agent.
TEST_F(LivenessTest, AQuestionEndsWithItsRealAgentAcrossARestart) {
    const auto realProbe = [](StoreServices& services) { services.processes = systemProcessProbe(); };
    h.archive = h.dir / "support/sessions.json";
    h.rebuild(realProbe);

    // The agent: a child that runs until its standard input ends.
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, hold[0], 0);
    char sh[] = "/bin/sh", c[] = "-c", script[] = "read line";
    char* argv[] = {sh, c, script, nullptr};
    pid_t agent = 0;
    ASSERT_EQ(::posix_spawn(&agent, "/bin/sh", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(hold[0]);
    const std::optional<ProcessIdentity> process = ProcessAncestry::identity(agent);
    ASSERT_TRUE(process);

    const std::string asked = storeEvents("claude-typed.jsonl") + storeEvents("claude-asks-in-terminal.jsonl");
    const auto asks = [&](const std::string& sessionID, ProcessIdentity named) {
        HookEvent notification;
        notification.agent = Agent::claude;
        notification.event = "Notification";
        notification.sessionID = sessionID;
        notification.cwd = "/work/app";
        notification.transcript = claudeSession(sessionID, SessionState::waiting, t0()).transcript;
        notification.notificationType = "permission_prompt";
        notification.agentProcess = named;
        test::writeFile(notification.transcript, asked);
        store().handle(notification, false);
    };
    asks("asking", *process);
    asks("before-it", ProcessIdentity{process->pid, process->started - 1});
    const auto state = [&](const std::string& sessionID) {
        return store().record(sessionKey(Agent::claude, sessionID))->state;
    };
    ASSERT_EQ(state("asking"), SessionState::waiting);
    restingChecks(t0() + 90000);
    EXPECT_EQ(state("asking"), SessionState::waiting);
    EXPECT_EQ(state("before-it"), SessionState::idle) << "an earlier agent under the same id";

    store().archive().save();
    h.rebuild(realProbe);
    store().archive().restore(SessionArchive::load(*h.archive));
    ASSERT_TRUE(test::settle([&] { return !store().archive().readingTails(); }));
    ASSERT_EQ(state("asking"), SessionState::waiting);
    EXPECT_EQ(store().record(sessionKey(Agent::claude, "asking"))->agentProcess, process);
    restingChecks(t0() + 90000);
    EXPECT_EQ(state("asking"), SessionState::waiting);

    ::close(hold[1]);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(agent), &info, WEXITED | WNOWAIT), 0);
    restingChecks(t0() + 90030);
    EXPECT_EQ(state("asking"), SessionState::idle) << "ended, not yet collected";
    ::waitpid(agent, nullptr, 0);
}

TEST_F(LivenessTest, TheTickRunsTheLivenessCheck) {
    Session s = claudeSession("s1", SessionState::working, t0());
    s.pid = 6001;
    probe().answers[6001] = ProcessStatus::gone;
    store().appendSession(s);
    store().upkeep().tick(t0() + 600);
    EXPECT_EQ(at(0).state, SessionState::working);
    store().upkeep().tick(t0() + 631);
    EXPECT_EQ(at(0).state, SessionState::idle);
}

// --- Requests declined in the agent's terminal -------------------------------------------------

// What Claude Code's transcript holds while its terminal asks: a typed turn and the tool call,
// then, as a transcript can be made to, 60 KB of "[" on one line.
std::string askingBehindBrackets() {
    return storeEvents("claude-typed.jsonl") + storeEvents("claude-asks-in-terminal.jsonl") +
           std::string(60 * 1024, '[') + "\n";
}

// The agent of a restored waiting row speaks again, naming its process: its question stands for
// as long as the user leaves it, however quiet its transcript; the other restored row, whose
// agent is gone, ends.
TEST_F(LivenessTest, ARestoredRowHeardFromAgainWaitsAsLongAsItsQuestionStands) {
    const std::string asked = storeEvents("claude-typed.jsonl") + storeEvents("claude-asks-in-terminal.jsonl");
    std::vector<ArchivedSession> rows;
    for (const char* id : {"still-asking", "died-asking"}) {
        const Session s = claudeSession(id, SessionState::waiting, t0() - 3600);
        test::writeFile(s.transcript, asked);
        touch(s.transcript, t0() - 3600);
        rows.push_back(ArchivedSession(Agent::claude, id, "/work/app", "Başlık", "Seni bekliyor", "", t0() - 3600,
                                       s.transcript, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt));
    }
    rows[1].agentProcess = ProcessIdentity{7202, 11};
    probe().answers[7202] = ProcessStatus::gone;
    store().archive().restore(rows);
    ASSERT_TRUE(test::settle([&] { return !store().archive().readingTails(); }));
    ASSERT_EQ(countIn(store().sessions(), SessionState::waiting), 2u);

    HookEvent notification;
    notification.agent = Agent::claude;
    notification.event = "Notification";
    notification.sessionID = "still-asking";
    notification.cwd = "/work/app";
    notification.transcript = store().record(sessionKey(Agent::claude, "still-asking"))->transcript;
    notification.notificationType = "permission_prompt";
    notification.agentProcess = ProcessIdentity{7201, 11};
    store().handle(notification, false);
    EXPECT_EQ(store().record(sessionKey(Agent::claude, "still-asking"))->agentProcess, notification.agentProcess);

    for (const double later : {1.0, 700.0, 90000.0}) {
        restingChecks(t0() + later);
        EXPECT_EQ(store().record(sessionKey(Agent::claude, "still-asking"))->state, SessionState::waiting) << later;
        EXPECT_EQ(store().record(sessionKey(Agent::claude, "died-asking"))->state, SessionState::idle) << later;
    }
}

// Rows asking in their terminals, more than a tick looks at, all on the one crafted transcript:
// a tick reads only a few of them, each once until the transcript changes, and when it shows
// the request declined, every row rests within the ticks it takes to read them all.
TEST_F(LivenessTest, ATickReadsOnlyAFewTranscriptsOfManyWaitingRows) {
    const std::size_t rows = 40 * DeclineWatch::readsPerTick;
    const fs::path transcript = h.dir / "projects/-work-app/crafted.jsonl";
    test::writeFile(transcript, askingBehindBrackets());
    std::vector<Session> list;
    for (std::size_t i = 0; i < rows; ++i) {
        Session s = claudeSession("w" + std::to_string(i), SessionState::waiting, t0());
        s.dismissed = true;
        s.transcript = transcript.string();
        list.push_back(s);
    }
    store().setSessions(list);
    const std::size_t round = (rows + DeclineWatch::readsPerTick - 1) / DeclineWatch::readsPerTick;
    for (std::size_t tick = 0; tick < round; ++tick) store().upkeep().checkDeclined();
    EXPECT_EQ(countIn(store().sessions(), SessionState::waiting), rows);

    std::ofstream(transcript, std::ios::app) << storeEvents("claude-declined-in-terminal.jsonl");
    store().upkeep().checkDeclined();
    EXPECT_EQ(countIn(store().sessions(), SessionState::idle), DeclineWatch::readsPerTick);
    for (std::size_t tick = 1; tick < round; ++tick) store().upkeep().checkDeclined();
    EXPECT_EQ(countIn(store().sessions(), SessionState::idle), rows);
}

// Once every row's transcript has been read, the one that changes is read at the next tick,
// wherever it stands in the list: unchanged transcripts cost the tick no read.
TEST_F(LivenessTest, OnlyATranscriptThatChangedIsReadAgain) {
    const std::size_t rows = 10 * DeclineWatch::readsPerTick;
    std::vector<Session> list;
    for (std::size_t i = 0; i < rows; ++i) {
        Session s = claudeSession("w" + std::to_string(i), SessionState::waiting, t0());
        s.dismissed = true;
        test::writeFile(s.transcript, storeEvents("claude-typed.jsonl") + storeEvents("claude-asks-in-terminal.jsonl"));
        list.push_back(s);
    }
    store().setSessions(list);
    for (std::size_t tick = 0; tick < 10; ++tick) store().upkeep().checkDeclined();
    EXPECT_EQ(countIn(store().sessions(), SessionState::waiting), rows);

    for (const std::size_t changed : {rows - 3, std::size_t{5}, std::size_t{22}}) {
        SCOPED_TRACE(changed);
        std::ofstream(at(changed).transcript, std::ios::app) << storeEvents("claude-declined-in-terminal.jsonl");
        store().upkeep().checkDeclined();
        EXPECT_EQ(at(changed).state, SessionState::idle);
        EXPECT_EQ(countIn(store().sessions(), SessionState::idle), 1u);
        store().editSessions([changed](PanelState::Records& l) { l[changed].state = SessionState::working; });
    }
}

// --- Background work --------------------------------------------------------------------------

TEST_F(LivenessTest, QuietBackgroundWorkIsLateOncePastItsIdleWindowOrTheCap) {
    struct Case {
        const char* name;
        std::vector<BackgroundJob> jobs;
        double silent;  // since the session's last update
        double age;     // of the interim
        std::optional<std::string> log;  // the late line without the turn and message
    };
    const Case cases[] = {
        {"shell 301", {job("b1", "shell")}, 301, 301, "idle) agent=claude session=shell 301"},
        {"shell 300", {job("b1", "shell")}, 300, 300, std::nullopt},
        {"subagent 601", {job("a1", "subagent")}, 601, 1800, "idle) agent=claude session=subagent 601"},
        {"subagent 599", {job("a1", "subagent")}, 599, 1800, std::nullopt},
        {"cap", {job("b1", "shell")}, 100, 10801, "cap) agent=claude session=cap"},
    };
    const Date now = t0() + 50000;
    std::vector<Session> list;
    for (const Case& c : cases) {
        Session s = claudeSession(c.name, SessionState::working, now - c.silent);
        s.message = "Testler arka planda çalışıyor.";
        s.interim = Session::Interim{now - c.age, c.jobs, true, false};
        list.push_back(s);
    }
    store().setSessions(list);
    store().upkeep().checkInterims(now);

    std::vector<std::string> late;
    for (const std::string& line : h.logLines())
        if (line.starts_with("late ")) late.push_back(line);
    std::size_t next = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(at(i).late, c.log.has_value()) << c.name;
        EXPECT_EQ(at(i).state, c.log ? SessionState::finished : SessionState::working) << c.name;
        if (!c.log) continue;
        ASSERT_LT(next, late.size()) << c.name;
        EXPECT_TRUE(late[next++].starts_with("late reason=background work silent (" + *c.log))
            << late[next - 1];
    }
    EXPECT_EQ(next, late.size());
    EXPECT_EQ(store().completion(), 3);
}

TEST_F(LivenessTest, ALateShellJobLogsItsSilenceAndAsksForTheUser) {
    const Date now = t0() + 50000;
    Session other = claudeSession("other", SessionState::finished, now - 100);
    other.replyOpen = true;
    Session s = claudeSession("s1", SessionState::working, now - 301);
    s.message = "Derleme sürüyor.";
    s.interim = Session::Interim{now - 301, {job("b7", "shell")}, true, false};
    s.deadline = now + 5;
    // Three prompts typed in the session: its reply turn is 3.
    for (int typed = 0; typed < 3; ++typed) {
        HookEvent prompt;
        prompt.agent = Agent::claude;
        prompt.event = "UserPromptSubmit";
        prompt.sessionID = "s1";
        store().handle(prompt, false);
    }
    ASSERT_EQ(store().gate().replyTurn.at("claude:s1"), 3);
    store().setSessions({other, s});

    h.clock.set(now);
    store().upkeep().checkInterims(now);

    const Session& card = at(1);
    EXPECT_EQ(card.state, SessionState::finished);
    EXPECT_TRUE(card.late);
    EXPECT_EQ(card.interim, std::nullopt);
    EXPECT_FALSE(card.dismissed);
    EXPECT_EQ(card.expiredAt, now);
    EXPECT_EQ(card.deadline, std::nullopt);
    EXPECT_EQ(card.updated, now);
    EXPECT_TRUE(card.replyOpen);
    EXPECT_FALSE(at(0).replyOpen) << "the other card's reply box closes";
    EXPECT_EQ(store().completion(), 1);

    const auto lines = h.logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "late reason=background work silent (idle) agent=claude session=s1 "
                            "event=Stop turn=3 msg=" +
                                AutoOpenLog::messageHash("Derleme sürüyor.") +
                                " idle=301s age=301s shell=1");

    ASSERT_EQ(h.tov->attentions.size(), 1u);
    EXPECT_EQ(h.tov->attentions[0].id, "claude:s1#late");
    EXPECT_FALSE(h.tov->attentions[0].urgent);

    // The cue opens the panel on the card.
    ASSERT_TRUE(h.tov->cue());
    EXPECT_TRUE(store().expanded());
    EXPECT_EQ(store().autoFocus(), "claude:s1");
    EXPECT_EQ(h.logLines().back(),
              "open reason=late: background work silent agent=claude session=s1 event=Stop "
              "screen=0 compact");
}

TEST_F(LivenessTest, ALateCardWhosePanelWasClosedBeforeTheCueDoesNotOpenIt) {
    const Date now = t0() + 50000;
    Session s = claudeSession("s1", SessionState::working, now - 700);
    s.interim = Session::Interim{now - 700, {job("a1", "subagent")}, true, false};
    store().appendSession(s);
    store().upkeep().checkInterims(now);
    store().setExpanded(true);
    store().setExpanded(false);  // the user opened and closed the panel
    ASSERT_TRUE(h.tov->cue());
    EXPECT_FALSE(store().expanded());
    EXPECT_EQ(h.logLines().back(),
              "drop reason=panel closed since the event arrived agent=claude session=s1 "
              "event=Stop");
}

TEST_F(LivenessTest, SignsOfLifeOfTheJobsKeepTheSessionWorking) {
    const Date now = t0() + 50000;
    Session sub = claudeSession("sub", SessionState::working, now - 2000);
    sub.interim = Session::Interim{now - 2000, {job("a1", "subagent")}, true, false};
    Session shell = claudeSession("shell", SessionState::working, now - 2000);
    shell.interim = Session::Interim{now - 2000, {job("b1", "shell")}, true, false};
    Session main = claudeSession("main", SessionState::working, now - 2000);
    main.interim = Session::Interim{now - 2000, {job("b2", "shell")}, true, false};
    touch(subagentTranscript(sub, "a1"), now - 30);
    touch(taskOutput(shell, "b1"), now - 30);
    touch(main.transcript, now - 30);
    store().setSessions({sub, shell, main});

    EXPECT_EQ(store().upkeep().lastActivity(at(0), at(0).interim->tasks), now - 30);
    EXPECT_EQ(store().upkeep().lastActivity(at(1), at(1).interim->tasks), now - 30);
    store().upkeep().checkInterims(now);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(at(i).state, SessionState::working) << i;
}

TEST_F(LivenessTest, IdsThatWouldLeaveTheirFolderNameNoFile) {
    const Date now = t0() + 50000;
    // A session id of ".." would put the task folder one level up; a job id with "/" would
    // reach beside it. Fresh files at those places must not count as signs of life.
    Session up = claudeSession("..", SessionState::working, now - 400);
    up.transcript = (h.dir / "projects/-work-app/up.jsonl").string();
    up.interim = Session::Interim{now - 400, {job("b1", "shell")}, true, false};
    touch(tmp.path() / ("claude-" + std::to_string(::getuid())) / "tasks/b1.output", now);

    Session beside = claudeSession("beside", SessionState::working, now - 400);
    beside.interim = Session::Interim{now - 400, {job("../b2", "shell")}, true, false};
    touch(taskOutput(beside, "b2").parent_path().parent_path() / "b2.output", now);
    touch(subagentTranscript(beside, "x").parent_path().parent_path() / "b2.jsonl", now);

    store().setSessions({up, beside});
    EXPECT_EQ(store().upkeep().lastActivity(at(0), at(0).interim->tasks), now - 400);
    EXPECT_EQ(store().upkeep().lastActivity(at(1), at(1).interim->tasks), now - 400);
    store().upkeep().checkInterims(now);
    EXPECT_TRUE(at(0).late);
    EXPECT_TRUE(at(1).late);
}

TEST_F(LivenessTest, OnlyQuietUnaskedInterimsOfWorkingSessionsAreChecked) {
    const Date now = t0() + 50000;
    auto stale = [&](std::string id) {
        Session s = claudeSession(std::move(id), SessionState::working, now - 5000);
        s.interim = Session::Interim{now - 5000, {job("b1", "shell")}, true, false};
        return s;
    };
    Session asked = stale("asked");
    asked.interim->asked = true;
    Session loud = stale("loud");
    loud.interim->quiet = false;
    Session proof = stale("proof");
    proof.awaitingProof = true;
    Session finished = stale("finished");
    finished.state = SessionState::finished;
    Session due = stale("due");
    store().setSessions({asked, loud, proof, finished, due});

    store().upkeep().checkInterims(now);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(at(i).late) << at(i).sessionID;
    EXPECT_TRUE(at(4).late);
    EXPECT_EQ(store().upkeep().lastInterimCheck(), now);

    // At most every 30 s.
    store().editSessions([&](std::vector<Session>& l) { l[4] = stale("due"); });
    store().upkeep().checkInterims(now + 29);
    EXPECT_FALSE(at(4).late);
    store().upkeep().checkInterims(now + 30);
    EXPECT_TRUE(at(4).late);
}

// --- Antigravity sub-agents -----------------------------------------------------------------

// A conversation database of Antigravity's command-line tool, marked as a sub-agent's.
void writeSubagentDatabase(const std::string& id) {
    const fs::path folder = test::testHome() / ".gemini/antigravity-cli/conversations";
    fs::create_directories(folder);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder / (id + ".db")).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE gen_metadata (data BLOB);"
                           "INSERT INTO gen_metadata VALUES (CAST('{\"parent_cascade_id\":\"p\"}' AS BLOB));",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(LivenessTest, RemovesSubagentConversationsButKeepsTheirDecisionCards) {
    const std::string id = "ag-sub-1";
    Session own = makeSession(Agent::antigravity, id, SessionState::working, t0());
    Session decision = makeDecision(Agent::antigravity, id, "r1", t0());
    Session main = makeSession(Agent::antigravity, "ag-main-1", SessionState::working, t0());
    Session claude = makeSession(Agent::claude, id, SessionState::working, t0());
    store().setSessions({own, decision, main, claude});

    // Looked up once; not again within 10 s, even when the database appears meanwhile.
    store().upkeep().dropSubagentSessions(t0());
    EXPECT_EQ(store().sessions().size(), 4u);
    writeSubagentDatabase(id);
    store().upkeep().dropSubagentSessions(t0() + 9);
    EXPECT_EQ(store().sessions().size(), 4u);

    const int resizes = h.resizes;
    store().upkeep().dropSubagentSessions(t0() + 10);
    std::vector<std::string> left;
    for (const Session& s : store().sessions()) left.push_back(s.id());
    EXPECT_EQ(left, (std::vector<std::string>{"antigravity:ag-sub-1:r1", "antigravity:ag-main-1",
                                              "claude:ag-sub-1"}));
    EXPECT_GT(h.resizes, resizes);

    // A later record of the known sub-agent goes at once, without a new look-up.
    fs::remove(test::testHome() / ".gemini/antigravity-cli/conversations" / (id + ".db"));
    store().appendSession(own);
    store().upkeep().dropSubagentSessions(t0() + 11);
    EXPECT_EQ(store().sessions().size(), 3u);
}

// --- Delivery proof ---------------------------------------------------------------------------

class DeliveryTest : public LivenessTest {
protected:
    // A reply sent at t0() through the held stop; the transcript held `before` then.
    Session sent(Agent agent, const std::string& sessionID, const std::string& before) {
        Session s = makeSession(agent, sessionID, SessionState::sending, t0());
        s.transcript = (h.dir / (sessionID + ".jsonl")).string();
        test::writeFile(s.transcript, before);
        s.baseline = before.size();
        s.awaitingProof = true;
        s.hookPrinted = true;
        s.request = "r-" + sessionID;
        return s;
    }
    void append(const Session& s, const std::string& bytes) {
        test::writeFile(s.transcript, test::readFile(s.transcript) + bytes);
    }
};

TEST_F(DeliveryTest, AClaudeReplyIsDeliveredOnceAnAssistantLineFollowsTheBaseline) {
    // An assistant line from before the reply does not count.
    Session s = sent(Agent::claude, "c1", "{\"type\":\"assistant\"}\n");
    store().appendSession(s);
    store().setExpanded(true);
    store().upkeep().proveDelivery(t0() + 1);
    EXPECT_TRUE(at(0).awaitingProof);
    EXPECT_EQ(at(0).state, SessionState::sending);

    append(s, "{\"type\":\"user\",\"message\":{\"content\":\"devam\"}}\n");
    store().upkeep().proveDelivery(t0() + 2);
    EXPECT_TRUE(at(0).awaitingProof) << "a user line alone is no answer";

    append(s, "\n{\"type\":\"assistant\",\"message\":{\"content\":[]}}\n");
    h.clock.set(t0() + 3);
    store().upkeep().proveDelivery(t0() + 3);
    EXPECT_FALSE(at(0).awaitingProof);
    EXPECT_EQ(at(0).state, SessionState::delivered);
    EXPECT_EQ(h.tov->gestures, std::vector<std::string>{"celebrate"});

    // 1.2 s later the card retires; with no card left the panel closes.
    h.clock.advance(1);
    EXPECT_EQ(at(0).state, SessionState::delivered);
    h.clock.advance(0.25);
    EXPECT_EQ(at(0).state, SessionState::working);
    EXPECT_TRUE(at(0).dismissed);
    EXPECT_FALSE(store().expanded());
}

TEST_F(DeliveryTest, ACodexAnswerAfterTheBaselineIsTheProof) {
    Session s = sent(Agent::codex, "x1", "{\"type\":\"session_meta\"}\n");
    append(s, "{\"type\":\"response_item\",\"payload\":{\"role\":\"user\"}}\n");
    store().appendSession(s);
    store().upkeep().proveDelivery(t0() + 1);
    EXPECT_TRUE(at(0).awaitingProof);
    append(s, "{\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":\"assistant\"}}\n");
    store().upkeep().proveDelivery(t0() + 2);
    EXPECT_EQ(at(0).state, SessionState::delivered);
}

TEST_F(DeliveryTest, TextCutInsideACharacterDoesNotSpoilTheProof) {
    // "ğ" is two bytes; the agent is still writing the second line and has written only the
    // first of them. The answer itself carries a lone byte of a cut character too.
    Session s = sent(Agent::claude, "c2", "");
    append(s, "{\"type\":\"assistant\",\"text\":\"de\xC4\"}\n{\"type\":\"assistant\",\"text\":\"\xC4");
    store().appendSession(s);
    store().upkeep().proveDelivery(t0() + 1);
    EXPECT_EQ(at(0).state, SessionState::delivered);
}

TEST_F(DeliveryTest, ReadsAtMostTheLimitAfterTheBaseline) {
    // The answer lies beyond the first 1,048,576 bytes after the baseline: not seen yet.
    Session s = sent(Agent::claude, "c3", "");
    const std::string filler =
        "{\"type\":\"user\",\"pad\":\"" + std::string(StoreUpkeep::proofReadLimit, 'x') + "\"}\n";
    append(s, filler + "{\"type\":\"assistant\"}\n");
    store().appendSession(s);
    store().upkeep().proveDelivery(t0() + 1);
    EXPECT_TRUE(at(0).awaitingProof);
}

TEST_F(DeliveryTest, AReplyNotProvedWithinThirtySecondsIsReported) {
    struct Case {
        const char* name;
        bool printed;
        bool answered;
    };
    // Without the hook's acknowledgement even an answer in the transcript does not count.
    const Case cases[] = {{"no answer", true, false}, {"not printed", false, true}};
    for (const Case& c : cases) {
        h.rebuild();
        Session s = sent(Agent::claude, "c4", "");
        s.hookPrinted = c.printed;
        if (c.answered) append(s, "{\"type\":\"assistant\"}\n");
        store().appendSession(s);

        store().upkeep().proveDelivery(t0() + 30);
        EXPECT_TRUE(at(0).awaitingProof) << c.name;
        EXPECT_TRUE(store().notice().empty()) << c.name;

        store().upkeep().proveDelivery(t0() + 30.5);
        EXPECT_FALSE(at(0).awaitingProof) << c.name;
        EXPECT_EQ(at(0).state, SessionState::finished) << c.name;
        EXPECT_EQ(at(0).expiredAt, t0() + 30.5) << c.name;
        EXPECT_EQ(store().notice(), "Devam henüz doğrulanmadı. Sohbeti açarak kontrol et.");
        EXPECT_EQ(store().noticeRead(), 0);
        EXPECT_EQ(store().noticeTick(), std::nullopt);
    }
}

TEST_F(DeliveryTest, AnUnreadableTranscriptLeavesTheReplyWaiting) {
    Session s = sent(Agent::claude, "c5", "");
    s.transcript = (h.dir / "missing.jsonl").string();
    Session beyond = sent(Agent::claude, "c6", "{\"type\":\"assistant\"}\n");
    beyond.baseline = 1u << 30;  // past the end: nothing to read
    store().setSessions({s, beyond});
    store().upkeep().proveDelivery(t0() + 1);
    EXPECT_TRUE(at(0).awaitingProof);
    EXPECT_TRUE(at(1).awaitingProof);
}

TEST_F(DeliveryTest, AFifoNamedAsTheTranscriptNeverBlocksTheTick) {
    // Nobody ever writes to it: a reader that waited for a writer would hang here for good.
    Session s = sent(Agent::claude, "c7", "");
    std::filesystem::remove(s.transcript);
    ASSERT_EQ(::mkfifo(s.transcript.c_str(), 0600), 0);
    store().appendSession(s);
    store().upkeep().proveDelivery(t0() + 1);
    EXPECT_TRUE(at(0).awaitingProof);
    EXPECT_EQ(at(0).state, SessionState::sending);
}

TEST_F(DeliveryTest, GrokAndAntigravityRepliesAreProvedByTheHooksAcknowledgement) {
    for (Agent agent : {Agent::grok, Agent::antigravity}) {
        for (bool otherCard : {false, true}) {
            h.rebuild();
            Session s = sent(agent, "g1", "");
            std::vector<Session> list{s};
            if (otherCard)
                list.push_back(makeSession(Agent::claude, "other", SessionState::finished, t0()));
            store().setSessions(list);
            store().setExpanded(true);

            store().upkeep().proveDelivery(t0() + 1);
            EXPECT_FALSE(at(0).awaitingProof);
            EXPECT_EQ(at(0).state, SessionState::working);
            EXPECT_TRUE(at(0).dismissed);
            // The panel closes when no card is left.
            EXPECT_EQ(store().expanded(), otherCard) << rawValue(agent);
        }
    }
}

}  // namespace
}  // namespace pindle
