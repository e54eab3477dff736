/*
 * Builds a session's badge as a flat list of paint operations, where later ones cover earlier
 * ones. The agent's mark fills the square, the state's sign goes over its bottom-right corner, and
 * the launcher's small mark comes last at the top left. No animation state is kept here: the
 * spinner turns because the caller passes a new elapsed time.
 */
#include "panel/AgentBadge.h"

#include "RivirOzid/Provider.h"
#include "panel/AgentCounter.h"
#include "panel/AgentMarks.h"
#include "ui/PaintOps.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"
#include "store/AgentTraits.h"
#include "store/Session.h"

namespace pindle::AgentBadge {

namespace {

constexpr double radius = 6;
constexpr double launcherSide = 11;
constexpr double launcherRadius = 3;
constexpr double launcherOffset = 4;
constexpr double spinnerSide = 9;
constexpr double symbolSize = 9;  // points of the bold symbol font

}  // namespace

// Any state other than working or waiting, even one added to the enum later, comes out as done.
Corner corner(std::optional<SessionState> state) {
    if (!state) return Corner::none;
    if (state == SessionState::working) return Corner::spinner;
    if (state == SessionState::waiting) return Corner::waiting;
    return Corner::done;
}

std::vector<PaintOp> ops(Agent agent, std::optional<SessionState> state, std::optional<Agent> launcher,
                         double spinElapsed, QPointF at) {
    // The whole badge is one picture to assistive tools.
    std::vector<PaintOp> out{
        accessibleElement(QRectF(at, QSizeF(side, side)), Accessible::Role::image, spokenLabel(agent, launcher))};
    for (PaintOp& op : AgentMarks::ops(agent, QRectF(at, QSizeF(side, side)), radius)) out.push_back(std::move(op));
    const Corner c = corner(state);
    if (c == Corner::spinner) {
        // Flush with the badge's bottom-right corner: with sides 26 and 9 the box starts 17 from
        // the left and top.
        const QRectF box(at.x() + side - spinnerSide, at.y() + side - spinnerSide, spinnerSide,
                         spinnerSide);
        for (PaintOp& op : AgentSpinner::ops(providerFromAgent(agent), spinElapsed, box))
            out.push_back(std::move(op));
    } else if (c != Corner::none) {
        const double s = Symbols::side(symbolSize);
        const QRectF box(at.x() + side - s, at.y() + side - s, s, s);
        // The black disc shows through the symbol's cut-outs and rims it off the mark.
        out.push_back(PaintOps::fill(PaintOps::ellipse(box.adjusted(-1, -1, 1, 1)), Qt::black));
        const auto symbol =
            c == Corner::waiting ? "exclamationmark.circle.fill" : "checkmark.circle.fill";
        out.push_back(PaintOps::fill(Symbols::path(symbol, box, 1.3), tint(agent)));
    }
    if (launcher) {
        // Starts 4 left of and above `at`, so the drawing reaches outside the 26-wide square and
        // needs room there.
        const QRectF box(at.x() - launcherOffset, at.y() - launcherOffset, launcherSide,
                         launcherSide);
        for (PaintOp& op : AgentMarks::ops(*launcher, box, launcherRadius)) out.push_back(std::move(op));
        // Follows the launcher tile's own outline and comes after its fill, so the black line
        // stays visible between the two marks.
        out.push_back(PaintOps::stroke(AgentMarks::tile(box, launcherRadius), QColor(Qt::black), 1.2));
    }
    return out;
}

QString spokenLabel(Agent agent, std::optional<Agent> launcher) {
    // The raw value must not be empty, since its first letter is capitalised in place.
    QString name = TextStyle::qt(rawValue(agent));
    name[0] = name[0].toUpper();
    if (launcher)
        name += ", " + TextStyle::qt(displayName(*launcher)) + " başlattı";
    return name;
}

}  // namespace pindle::AgentBadge
