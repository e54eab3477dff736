#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "RivirOzid/Agent.h"
#include "RivirOzid/AgentFiles.h"

namespace pindle {

// Which sessions' transcripts show a request declined in the agent's own terminal (Claude Code
// sends no event for it). A transcript is read again only once it changed, and a tick looks at
// only so many, going on at the next tick where this one stopped: a list of thousands of
// waiting rows, or a transcript made to be costly, holds the main thread for a moment at most.
// Main thread, like its store.
class DeclineWatch {
public:
    struct Watched {
        std::string key;  // the session key
        Agent agent = Agent::claude;
        std::string transcript;
    };

    // Transcripts whose state (file, size, time) one tick asks for at most.
    static constexpr std::size_t stampsPerTick = 512;
    // Transcripts whose ends one tick reads at most.
    static constexpr std::size_t readsPerTick = 4;
    // Bytes of a transcript's end read to tell where its turn stands.
    static constexpr std::size_t tailLimit = 65536;

    // The keys among `watched` whose transcripts end in the user's interrupt, of those looked
    // at within this tick's share. What is not watched any more is forgotten.
    std::vector<std::string> declined(const std::vector<Watched>& watched);

private:
    struct Judged {
        std::string transcript;
        AgentFiles::Stamp stamp;
    };

    void forgetUnwatched(const std::vector<Watched>& watched);

    // The transcript state each watched session was last found not declined at.
    std::unordered_map<std::string, Judged> judged_;
    // Where in the watched list the next tick begins.
    std::size_t next_ = 0;
};

}  // namespace pindle
