/*
 * Composes a session's second line in two steps: text() decides the words, and runs() styles them
 * and cuts them to the room. Every part of the tail brings its own leading dot, so parts can be
 * left out freely and the tail can follow the head directly.
 */
#include "panel/SessionSubtitle.h"

#include "RivirOzid/BackgroundWork.h"
#include "RivirOzid/ProjectName.h"
#include "RivirOzid/ShownText.h"
#include "ui/Memo.h"
#include "ui/PaintOps.h"
#include "ui/TextStyle.h"
#include "store/Session.h"

namespace pindle::SessionSubtitle {

namespace {
const QString dot = QStringLiteral(" · ");

QString nameOf(const std::string& bytes, bool isolated) {
    return TextStyle::qt(isolated ? ShownText::isolatedName(bytes) : ShownText::name(bytes));
}
}  // namespace

QString shownName(const std::string& bytes, bool isolated) {
    // Short names are worked out each time. For longer ones the key's first letter keeps the
    // isolated and plain forms of the same name apart.
    if (bytes.size() < 256) return nameOf(bytes, isolated);
    static MemoMap<std::string, QString> kept(512, std::size_t{16} << 20);
    return kept.get((isolated ? "i" : "n") + bytes, 3 * bytes.size(), [&] { return nameOf(bytes, isolated); });
}

Text text(const Session& s, std::optional<int> minutes, Date now) {
    using TextStyle::qt;
    Text t;
    const std::optional<std::string> launcher = s.launcherLabel();
    // Names of the agent's making sit among our words: each is marked where it holds what
    // cannot be seen as itself, and isolated from them.
    t.head = shownName(launcher ? *launcher : ProjectName::display(s.desktopProject, s.cwd, s.origin), true);
    const bool finished = s.state == SessionState::finished;
    // Without a launcher the head already names the project, so it is added here only when a
    // launcher took that place.
    if (launcher) {
        const std::string project = s.projectLabel();
        if (!project.empty()) t.tail += dot + shownName(project, true);
    }
    if (s.run && finished) t.tail += dot + "bitti";
    // A late notice wins over background work. A finished run with neither, 5 minutes old, reads "
    // · bitti · 5 dk" after its head.
    if (finished) {
        if (s.late)
            t.tail += dot + "geç bildirim";
        else if (s.isWorking(now) && s.interim)
            t.tail += dot + qt(BackgroundWork::label(s.interim->tasks));
    } else {
        // Quiet work with known tasks shows those tasks in place of the state's label.
        const bool quietWork = s.state == SessionState::working && s.interim && s.interim->quiet &&
                               !s.interim->tasks.empty();
        t.tail += dot + (quietWork ? qt(BackgroundWork::label(s.interim->tasks)) : qt(label(s.state)));
    }
    if (minutes) t.tail += dot + QString::number(*minutes) + " dk";
    return t;
}

std::vector<TextRun> runs(const Text& text, double room) {
    std::vector<TextRun> all = TextStyle::markedRuns(text.head, fontSize, TextStyle::medium, PaintOps::white(0.85));
    for (TextRun& r : TextStyle::markedRuns(text.tail, fontSize, TextStyle::regular, PaintOps::white(0.68)))
        all.push_back(std::move(r));
    // Head and tail are fitted as one list, so they share the room.
    return TextStyle::fitRuns(std::move(all), room);
}

}  // namespace pindle::SessionSubtitle
