#pragma once
#include <string_view>

#include <QColor>
#include <QRectF>

#include "ui/DisplayList.h"

// The small marks the onboarding's lines and cards carry before their text: symbols of the
// shared table, fitted into a square box.
namespace pindle::OnboardingMarks {

enum class Mark {
    check,        // a tick
    checkCircle,  // a filled disc with a tick cut out
    warning,      // a filled triangle with an exclamation mark cut out
    refresh,      // an open circle with an arrow head
    arrowCircle,  // a filled disc with a right arrow cut out
    signal,       // a dot between two pairs of arcs: listening
    dotted,       // a ring of dots: nothing known yet
    ring,         // an empty circle: a choice not taken
    info,         // a ring with an "i"
    list,         // three lines with ticks: a checklist
    question,     // a ring with a question mark
    key,          // a person with a key: logins
    bubble,       // a filled speech bubble: replies
    waves,        // three wavy lines: the screen effect
    moon,         // a crescent: quiet hours
    power,        // a broken ring with a bar: starting with the computer
};

// The symbol's name the mark stands for.
std::string_view symbol(Mark mark);

// The mark's ops in `box` in `colour`.
std::vector<PaintOp> draw(Mark mark, const QRectF& box, QColor colour);

}  // namespace pindle::OnboardingMarks
