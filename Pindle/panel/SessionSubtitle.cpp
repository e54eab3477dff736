#include "panel/SessionSubtitle.h"

#include "RivirOzid/BackgroundWork.h"
#include "RivirOzid/ProjectName.h"
#include "RivirOzid/ShownText.h"
#include "ui/PaintOps.h"
#include "ui/TextStyle.h"
#include "store/Session.h"

namespace pindle::SessionSubtitle {

namespace {
const QString dot = QStringLiteral(" · ");
}  // namespace

Text text(const Session& s, std::optional<int> minutes, Date now) {
    using TextStyle::qt;
    Text t;
    const std::optional<std::string> launcher = s.launcherLabel();
    // Names of the agent's making sit among our words: each is isolated from them.
    t.head = qt(ShownText::isolated(launcher ? *launcher : ProjectName::display(s.desktopProject, s.cwd, s.origin)));
    const bool finished = s.state == SessionState::finished;
    if (launcher) {
        const std::string project = s.projectLabel();
        if (!project.empty()) t.tail += dot + qt(ShownText::isolated(project));
    }
    if (s.run && finished) t.tail += dot + "bitti";
    if (finished) {
        if (s.late)
            t.tail += dot + "geç bildirim";
        else if (s.isWorking(now) && s.interim)
            t.tail += dot + qt(BackgroundWork::label(s.interim->tasks));
    } else {
        const bool quietWork = s.state == SessionState::working && s.interim && s.interim->quiet &&
                               !s.interim->tasks.empty();
        t.tail += dot + (quietWork ? qt(BackgroundWork::label(s.interim->tasks)) : qt(label(s.state)));
    }
    if (minutes) t.tail += dot + QString::number(*minutes) + " dk";
    return t;
}

std::vector<TextRun> runs(const Text& text, double room) {
    return TextStyle::fitRuns(
        {TextStyle::run(text.head, fontSize, TextStyle::medium, PaintOps::white(0.85)),
         TextStyle::run(text.tail, fontSize, TextStyle::regular, PaintOps::white(0.68))},
        room);
}

}  // namespace pindle::SessionSubtitle
