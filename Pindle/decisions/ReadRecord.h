#pragma once
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/SeenSpans.h"

namespace pindle {

// What of each scrolling area a person could have read: what the drawn frames kept on screen,
// unbroken, for a reader's glance. Scrolling marks nothing; only frames that were painted do,
// each for as long as the screen showed it (until the next frame, or still now). A span a fast
// wheel, a fling or queued notches swept past showed for a few frames of milliseconds and is not
// read, however many notches came, and however they were folded together; one that stood still
// on screen, or moved slowly enough to stay in view, is.
//
// The time counts unbroken, not added up: a line that flickers past again and again (the wheel
// spun back and forth) adds glimpses, none of which let anyone read it.
class ReadRecord {
public:
    using Span = SeenSpans::Span;

    // How long a span stands on screen before it counts as read, s: about the shortest rest of
    // a reader's eye on a word, well under what reading a wheel's notch of code takes.
    static constexpr double glance = 0.2;

    // What a frame shows of one area: `span` of its content, which is `extent` high.
    struct Shown {
        std::string key;
        Span span;
        double extent = 0;
    };

    // A frame painted at `t` shows `shown`, one entry per area, and nothing of any other area:
    // what the frame before showed stood on screen until `t`.
    void drawn(double t, const std::vector<Shown>& shown);
    // The screen still shows the last frame at `t`: what has stood long enough by then counts as
    // read. Returns whether anything did that had not.
    bool settle(double t);
    // What of the area `key` had been read by `t`, the frame last drawn still on screen then.
    SeenSpans readBy(const std::string& key, double t) const;
    // When what stands on screen and was not read yet will have stood there long enough; none
    // when nothing waits.
    std::optional<double> nextRead() const;

    // Forgets the areas whose keys `gone` picks (their card or row went).
    void forget(const std::function<bool(const std::string&)>& gone);
    std::vector<std::string> keys() const;

private:
    struct Piece {
        Span span;
        double since = 0;  // on screen, unbroken, from then on
    };
    struct Area {
        SeenSpans read;
        double extent = 0;             // of the pieces on screen
        std::vector<Piece> onScreen;   // ascending, apart from each other
    };
    static bool standsLongEnough(const Piece& piece, double t) { return t - piece.since >= glance - 1e-9; }

    std::map<std::string, Area> areas_;
    // The last frame's time: time never runs back for the record.
    double last_ = std::numeric_limits<double>::lowest();
};

}  // namespace pindle
