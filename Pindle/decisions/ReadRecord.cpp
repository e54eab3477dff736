/*
 * Holds for each area key the pieces now on screen, with the time each came, and the spans already
 * read. A frame first settles the pieces of the one before, then replaces them with its own;
 * between frames, the time alone can turn a piece into read content. Read spans outlast the
 * pieces, until the area is forgotten.
 */
#include "decisions/ReadRecord.h"

#include <algorithm>
#include <cmath>

namespace pindle {

namespace {
// Offsets and heights reached along different sums of the same numbers.
constexpr double slack = 1e-6;
}  // namespace

void ReadRecord::drawn(double t, const std::vector<Shown>& shown) {
    t = std::max(t, last_);
    // Must come before the pieces are cut or cleared below, or the time they stood until `t` would
    // be lost.
    settle(t);
    last_ = t;
    std::map<std::string, const Shown*> now;
    for (const Shown& s : shown) now[s.key] = &s;
    for (auto& [key, area] : areas_)
        if (!now.contains(key)) area.onScreen.clear();
    for (const auto& [key, s] : now) {
        Area& area = areas_[key];
        const Span span = s->span;
        std::vector<Piece> kept;
        // What stays on screen keeps the time it came; what came into view starts now. Another
        // height is another layout of the content: all of it is new.
        double at = span.top;  // the part of `span` above this is placed
        // With 0 to 100 on screen since 1.0 s and a frame showing 40 to 140 at 1.1 s, 40 to 100
        // keeps 1.0 and 100 to 140 starts at 1.1.
        if (std::abs(area.extent - s->extent) <= slack)
            for (const Piece& p : area.onScreen) {
                const double top = std::max(p.span.top, span.top), bottom = std::min(p.span.bottom, span.bottom);
                if (bottom <= top) continue;
                if (top > at + slack) kept.push_back({{at, top}, t});
                kept.push_back({{top, bottom}, p.since});
                at = bottom;
            }
        if (span.bottom > at + slack) kept.push_back({{at, span.bottom}, t});
        area.extent = s->extent;
        area.onScreen = std::move(kept);
    }
}

bool ReadRecord::settle(double t) {
    t = std::max(t, last_);
    bool grew = false;
    for (auto& [key, area] : areas_)
        for (const Piece& p : area.onScreen)
            if (standsLongEnough(p, t) && !area.read.covers(p.span, area.extent)) {
                area.read.see(p.span, area.extent);
                grew = true;
            }
    return grew;
}

// Adds the pieces that are due to a copy, so asking changes nothing in the record; an unknown key
// gives empty spans.
SeenSpans ReadRecord::readBy(const std::string& key, double t) const {
    const auto found = areas_.find(key);
    if (found == areas_.end()) return {};
    const Area& area = found->second;
    SeenSpans read = area.read;
    for (const Piece& p : area.onScreen)
        if (standsLongEnough(p, t)) read.see(p.span, area.extent);
    return read;
}

// A piece that is due but not yet settled still counts, so the time returned can already be past.
std::optional<double> ReadRecord::nextRead() const {
    std::optional<double> next;
    for (const auto& [key, area] : areas_)
        for (const Piece& p : area.onScreen)
            if (!area.read.covers(p.span, area.extent)) next = std::min(next.value_or(p.since + glance), p.since + glance);
    return next;
}

void ReadRecord::forget(const std::function<bool(const std::string&)>& gone) {
    std::erase_if(areas_, [&](const auto& entry) { return gone(entry.first); });
}

std::vector<std::string> ReadRecord::keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, area] : areas_) keys.push_back(key);
    return keys;
}

}  // namespace pindle
