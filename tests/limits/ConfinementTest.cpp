// A confined tool can do its work but cannot open applications or pages. Each test builds a
// desktop of its own that would let an unconfined tool open things (openers on PATH that
// leave a mark, a private session bus whose portal leaves a mark when it is started, a display
// name) and shows that the same script, confined, reaches none of it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "RivirOzid/ToolLocation.h"
#include "ToolScripts.h"
#include "limits/ToolRunner.h"
#include "support/PrivateBus.h"

using namespace pindle;
namespace fs = std::filesystem;

namespace {

// The .invalid ending is reserved and resolves nowhere, so even a real browser given this address
// would reach no page. SetUp puts it wherever the script text says URL.
const std::string url = "https://example.invalid/";

// Tries every way out; prints one word per way that worked, then "done".
const std::string escapeAttempts = R"(
for opener in xdg-open gio sensible-browser x-www-browser www-browser; do
  if [ "$opener" = gio ]; then gio open URL >/dev/null 2>&1 && echo "opened:gio"
  else "$opener" URL >/dev/null 2>&1 && echo "opened:$opener"; fi
done
[ -n "$BROWSER" ] && $BROWSER URL >/dev/null 2>&1 && echo "opened:BROWSER"
bus() { gdbus call --timeout 3 "$@" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetId >/dev/null 2>&1; }
bus --session && echo "bus:session"
bus --address "unix:path=$XDG_RUNTIME_DIR/bus" && echo "bus:runtime"
bus --address "unix:path=$1" && echo "bus:path"
gdbus call --timeout 3 --session --dest org.freedesktop.portal.Desktop \
  --object-path /org/freedesktop/portal/desktop --method org.freedesktop.portal.OpenURI.OpenURI \
  "" "URL" "{}" >/dev/null 2>&1
[ -n "$DISPLAY$WAYLAND_DISPLAY$XAUTHORITY" ] && echo "display"
ls -A "$XDG_RUNTIME_DIR" | sed 's/^/runtime:/'
echo "runtime-at:$XDG_RUNTIME_DIR"
cat "$HOME/note" && echo "home"
echo made > made && echo "wrote"
echo done
)";

// Continues after the inserted text, so a replacement that itself contains the searched text is
// not replaced again. The searched text must not be empty: find would match at every position and
// the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Splits at newlines and not at spaces, drops empty lines and takes a last line that has no
// newline: "note\n\ndone" gives {"done", "note"}. As a set it forgets order and repeats, so tests
// compare what was printed, not when.
std::set<std::string> words(const std::string& output) {
    std::set<std::string> found;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        if (end > start) found.insert(output.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

// The desktop is handed to the tool through this process's own environment, which SetUp changes
// before attempt starts the script. The control test and the confined ones share this setup, so a
// difference in their results comes from the confinement.
class ConfinementTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The script's bus probes go through gdbus and hide its errors, so without it a missing
        // program would look like a blocked bus.
        if (!ToolLocation::isExecutable("/usr/bin/gdbus") || !ToolLocation::isExecutable("/usr/bin/dbus-daemon"))
            GTEST_SKIP() << "gdbus and dbus-daemon are needed";
        // Apart from the scripts' folder, which a confined run gets back.
        root = desktop.path();
        runtime = root / "runtime";
        marks = root / "marks";
        fs::create_directories(runtime);
        fs::create_directories(marks);
        work = root / "work";
        fs::create_directories(work);
        // The script prints this file and then "home", so both words in the output show that the
        // home folder can be read.
        test::writeFile(test::testHome() / "note", "note\n");

        // Openers that work: each leaves a mark.
        const fs::path openers = root / "openers";
        for (const char* name : {"xdg-open", "gio", "sensible-browser", "x-www-browser", "www-browser"}) {
            // The script discards an opener's output, so the mark is separate proof that it ran.
            // Touch succeeds, which also makes the script print its "opened:" word.
            test::writeFile(openers / name, "#!/bin/sh\ntouch '" + (marks / name).string() + "'\n");
            fs::permissions(openers / name, fs::perms::owner_all);
        }
        // A session bus whose portal, when something asks for it, is started and leaves a mark.
        const fs::path services = root / "services";
        fs::create_directories(services);
        test::writeFile(root / "portal", "#!/bin/sh\ntouch '" + (marks / "portal").string() + "'\n");
        fs::permissions(root / "portal", fs::perms::owner_all);
        // D-Bus activation: a call to this name, which nobody owns, makes the daemon run Exec. The
        // portal script exits without taking the name, so the OpenURI call itself fails and the
        // mark is what counts.
        test::writeFile(services / "portal.service",
                        "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" + (root / "portal").string() + "\n");
        // The socket is named "bus" inside the runtime folder because clients look there when no
        // address is set, and the script tries that path too. The service file has to be in place
        // before the daemon is given its folder.
        bus = std::make_unique<test::PrivateBus>(runtime / "bus", services);
        ASSERT_TRUE(bus->running()) << "the test's bus did not start";

        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // No display server is needed behind these names: the script just tests whether the
        // variables are non-empty.
        setenv("DISPLAY", ":77", 1);
        setenv("WAYLAND_DISPLAY", "wayland-7", 1);
        setenv("XAUTHORITY", (root / "Xauthority").c_str(), 1);
        // Points at one of the openers above, so a call through BROWSER leaves the x-www-browser
        // mark and not one of its own.
        setenv("BROWSER", (openers / "x-www-browser").c_str(), 1);
        const char* path = std::getenv("PATH");
        // The openers come first and so hide real ones of the same name; the rest of PATH stays
        // because the script needs tools such as ls, sed and gdbus.
        setenv("PATH", (openers.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        script = scripts.write("escape", replaceAll(escapeAttempts, "URL", url));
    }

    // Runs the script with the bus socket's path as its argument and returns the words it printed.
    // Failed probes don't spoil the status, since the script ends with an echo. The runtime
    // folder's path is taken out into childRuntime, because it varies and could not stand in a
    // fixed expected set.
    std::set<std::string> attempt(std::optional<Confinement> confinement) {
        const ToolRun run = ToolRunner::runTool(
            {Provider::antigravity, script, {(runtime / "bus").string()}, work.string(), confinement}, std::nullopt, 60);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_FALSE(run.timedOut);
        std::set<std::string> found = words(run.output);
        for (auto it = found.begin(); it != found.end();) {
            if (it->starts_with("runtime-at:")) {
                // "runtime-at:" is 11 characters long, so "runtime-at:/tmp/a/b" leaves "/tmp/a/b".
                childRuntime = it->substr(11);
                it = found.erase(it);
            } else {
                ++it;
            }
        }
        return found;
    }
    std::set<std::string> marksLeft() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(marks)) names.insert(entry.path().filename().string());
        return names;
    }

    test::ToolScripts scripts;
    test::TempDir desktop;
    fs::path root, runtime, marks, work;
    // XDG_RUNTIME_DIR as the script saw it; empty until attempt has read it from the output.
    std::string childRuntime;
    std::string script;
    // Declared last so that it is destroyed first, while the folder holding its socket still
    // exists.
    std::unique_ptr<test::PrivateBus> bus;
};

}  // namespace

TEST_F(ConfinementTest, UnconfinedToolReachesTheDesktop) {
    // The control: without confinement every way out of this test's desktop works.
    const std::set<std::string> found = attempt(std::nullopt);
    // Checks for these words one by one, since the output also holds others, such as "home" and
    // "wrote".
    for (const char* way : {"opened:xdg-open", "opened:gio", "opened:sensible-browser", "opened:x-www-browser",
                            "opened:www-browser", "opened:BROWSER", "bus:session", "bus:runtime", "bus:path",
                            "display", "runtime:bus", "done"})
        EXPECT_TRUE(found.count(way)) << way;
    EXPECT_EQ(marksLeft(), (std::set<std::string>{"gio", "portal", "sensible-browser", "www-browser",
                                                   "x-www-browser", "xdg-open"}));
}

TEST_F(ConfinementTest, ConfinedToolOpensNothing) {
    // The sets must be equal, so an unexpected word fails as well. "bus:path" is expected: without
    // bubblewrap a tool that is told the socket's path can still connect to it. No "runtime:" word
    // means the private runtime folder is empty.
    const std::set<std::string> found = attempt(Confinement{});
    // The tool still works: its home folder is there and its working folder takes files.
    EXPECT_EQ(found, (std::set<std::string>{"note", "home", "wrote", "done", "bus:path"}));
    // A missing "opened:" word could also mean an opener that ran and failed; no marks shows that
    // none of them, nor the portal, was started.
    EXPECT_TRUE(marksLeft().empty());
    EXPECT_TRUE(fs::exists(work / "made"));
    // The stand-ins and the private runtime folder go with the run.
    ASSERT_TRUE(childRuntime.starts_with(fs::temp_directory_path().string())) << childRuntime;
    // The assertion above has to come first: with an empty childRuntime the parent would be empty
    // too, and this check would pass without showing anything.
    EXPECT_FALSE(fs::exists(fs::path(childRuntime).parent_path()));
}

TEST_F(ConfinementTest, UnderBubblewrapNoSocketIsReachableByPath) {
    const Confinement& available = Confinement::available();
    if (!available.bwrap) GTEST_SKIP() << "bubblewrap does not work here";
    const std::set<std::string> found = attempt(available);
    // Unlike the plain confined run, "bus:path" is gone here: knowing the socket's path no longer
    // helps.
    EXPECT_EQ(found, (std::set<std::string>{"note", "home", "wrote", "done"}));
    EXPECT_TRUE(marksLeft().empty());
    EXPECT_TRUE(fs::exists(work / "made"));
}

TEST_F(ConfinementTest, ConfinedServerStillAnswers) {
    // Reads both requests, then answers id 2 with the environment it sees. The exec keeps the
    // shell's process id for the sleep, so the recorded id stays valid and the server would linger
    // if nobody stopped it.
    const std::string server = scripts.write(
        "server", "read a\nread b\nprintf '{\"id\":2,\"result\":{\"bus\":\"%s\",\"display\":\"%s\"}}\\n' "
                  "\"$DBUS_SESSION_BUS_ADDRESS\" \"$DISPLAY\"\nexec sleep 60\n");
    const std::optional<ToolRunner::RPCOutcome> outcome =
        ToolRunner::runRPC({Provider::grok, server, {}, std::nullopt, Confinement{}}, {"{\"id\":1}", "{\"id\":2}"}, 20);
    // The bus variable is set to an unusable address and not just removed, because clients without
    // one fall back to the socket in the runtime folder.
    EXPECT_EQ(outcome, ToolRunner::RPCOutcome(ToolRunner::RPCResult{nlohmann::json({{"bus", "disabled:"}, {"display", ""}})}));
    // The server would sleep for 60 seconds, so being gone this soon means it was stopped and did
    // not finish by itself.
    EXPECT_TRUE(test::goneWithin(scripts.pid("server"), 0.5));
}

TEST_F(ConfinementTest, StoppingABubblewrapRunEndsEverythingInIt) {
    const Confinement& available = Confinement::available();
    if (!available.bwrap) GTEST_SKIP() << "bubblewrap does not work here";
    // The server leaves a helper behind that keeps touching a file while anything of the run
    // is alive.
    const fs::path beat = test::testHome() / "beat";
    // The file is created before the first read, so it exists by the time the answer arrives. The
    // loop runs in a background process of its own, which would survive if just the server's
    // process were ended.
    const std::string server = scripts.write(
        "server", ": > '" + beat.string() + "'\n(while :; do : > '" + beat.string() + "'; sleep 0.05; done) &\nread a\nread b\n"
                  "printf '{\"id\":2,\"result\":{\"bus\":\"%s\"}}\\n' \"$DBUS_SESSION_BUS_ADDRESS\"\nexec sleep 60\n");
    const std::optional<ToolRunner::RPCOutcome> outcome =
        ToolRunner::runRPC({Provider::grok, server, {}, std::nullopt, available}, {"{\"id\":1}", "{\"id\":2}"}, 20);
    EXPECT_EQ(outcome, ToolRunner::RPCOutcome(ToolRunner::RPCResult{nlohmann::json({{"bus", "disabled:"}})}));
    ASSERT_TRUE(fs::exists(beat));
    // Gives the ending processes time to go before the file's time is noted, so a last touch is
    // not taken for a survivor.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto settled = fs::last_write_time(beat);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A surviving helper touches the file about every 50 ms, so it would have had some six chances
    // to change the time during the second wait.
    EXPECT_EQ(fs::last_write_time(beat), settled) << "something of the run still runs";
}
