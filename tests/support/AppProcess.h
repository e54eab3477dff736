#pragma once
// The Pindle executable as a user starts it, its standard error read while it runs.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pindle::test {

class AppProcess {
public:
    // `environment` is the whole environment of the run ("NAME=value" entries); `wrapper`
    // runs before the app's path on the command line (for example a namespace tool);
    // `folder`, when given, is the app's current folder; `executable`, when given, a copy of
    // the app to run instead of the one built.
    explicit AppProcess(const std::vector<std::string>& environment,
                        const std::vector<std::string>& arguments = {},
                        const std::vector<std::string>& wrapper = {},
                        const std::filesystem::path& folder = {},
                        const std::filesystem::path& executable = {});
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // Reads standard error until it holds `text` (at most `limit`: a loaded machine may take
    // that long to start the app and carry an event through it).
    bool waitFor(const std::string& text,
                 std::chrono::milliseconds limit = std::chrono::minutes(2));
    // Sends the signal and collects the exit status (-1 when it did not exit normally) and the
    // rest of standard error.
    int stop(int signal);
    // Waits for the app to end by itself and collects its exit status as stop() does.
    int wait();
    // The exit status once the app has ended within `limit` (-1 when it did not exit
    // normally), reading standard error meanwhile but not to its end: a program the app
    // started may still hold it.
    std::optional<int> endsWithin(std::chrono::milliseconds limit);
    pid_t pid() const { return pid_; }
    // Takes in what standard error holds now, without waiting.
    void readAvailable();
    // Every line of standard error is one of the app's own ("pindle: …").
    bool onlyOwnLines() const;

    std::string err;

    // The app as built.
    static const std::string program;
    // The app's parts as it ships them (Pindle, pindle-hook, resources/), linked where the
    // file system allows and copied otherwise, into the folder `bundle`.
    static void unpack(const std::filesystem::path& bundle);
    // The app installed as a user installs it, in `home`'s ~/Applications/Pindle; returns the
    // executable to start. Started from there, a launch by a person goes straight on wherever
    // the build lies (a build under /tmp would be offered a move at every start).
    static std::filesystem::path install(const std::filesystem::path& home);

private:
    // False at the end of the stream.
    bool readSome(int timeoutMs);

    pid_t pid_ = -1;
    int err_ = -1;
};

}  // namespace pindle::test
