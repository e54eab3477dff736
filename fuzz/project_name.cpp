// Project names: a transcript's head (the desktop project in its prompt snapshot), and the
// working folder and session id an agent reports, which build a transcript path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "RivirOzid/ProjectName.h"
#include "RivirOzid/Regex.h"
#include "RivirOzid/Text.h"

using namespace pindle;

namespace {

void checkProject(const std::optional<DesktopProject>& project) {
    static const Regex id("^[A-Za-z0-9_-]{1,80}$");
    if (!project) return;
    FUZZ_CHECK(!project->name.empty());
    FUZZ_CHECK(id.matchesWhole(project->id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    static const std::filesystem::path file = fuzz::scratch() / "transcript.jsonl";
    fuzz::writeFile(file, bytes);

    const auto before = fuzz::snapshot(fuzz::scratch());
    const ProjectName::Scan prefix = ProjectName::scanPrefix(bytes);
    FUZZ_CHECK(prefix.project.has_value() == (prefix.kind == ProjectName::Scan::Kind::project));
    checkProject(prefix.project);
    FUZZ_CHECK(ProjectName::scan(file) ==
               (bytes.empty() ? ProjectName::Scan::unknown() : prefix));
    checkProject(ProjectName::project(bytes));

    // The agent's working folder and session id, split at the first NUL byte.
    const std::size_t cut = bytes.find('\0');
    const std::string_view cwd = bytes.substr(0, cut);
    const std::string_view session = cut == std::string_view::npos ? "" : bytes.substr(cut + 1);
    static const std::filesystem::path home = "/home/dev";
    const std::string transcript = ProjectName::claudeTranscript(home, cwd, session);
    if (!transcript.empty()) {
        // The path never leaves the projects folder, whatever the folder or id hold.
        const std::string projects = "/home/dev/.claude/projects/";
        FUZZ_CHECK(transcript.starts_with(projects));
        const std::string_view rest = std::string_view(transcript).substr(projects.size());
        const std::size_t slash = rest.find('/');
        FUZZ_CHECK(slash != std::string_view::npos && slash > 0);
        FUZZ_CHECK(rest.substr(slash + 1) == std::string(session) + ".jsonl");
        for (char c : rest.substr(0, slash))
            FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    }
    const std::optional<std::string> origin =
        session.empty() ? std::nullopt : std::optional<std::string>(session);
    (void)ProjectName::display(origin, cwd, origin);
    const std::string folder = ProjectName::folder(cwd, origin);
    FUZZ_CHECK(folder == "/" || folder.find('/') == std::string::npos);
    // A name that is there shows something.
    FUZZ_CHECK(folder.empty() || folder == "/" || !Text::drawsNothing(folder));
    // Readers only: nothing was written anywhere.
    FUZZ_CHECK(fuzz::snapshot(fuzz::scratch()) == before);
    return 0;
}
