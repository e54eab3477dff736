/*
 * Works out which clip and frame a show displays at a given time from its start, its marks and the
 * clips' timings. pose() has segments() lay out the whole show as a list, each segment placed
 * where the one before it ends, then picks the segment that started last and asks it for the
 * frame. An announce show is reshaped by its marks in the order they were added; a routine is a
 * fixed sequence that an end mark only cuts short. The list is rebuilt on each call and no
 * playback state is kept, so the same show and timings give the same pose for the same time.
 */
#include "mascot/PetShow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "mascot/CharacterPack.h"

namespace pindle {

namespace {

using Segment = PetShow::Segment;
using Role = Segment::Role;

// Dwell sums are compared with this margin, so a time exactly on a boundary shows the later
// frame despite rounding in the sum.
constexpr double boundaryMargin = 1e-9;

// A loop cut after hours of holding would list every frame shown; older whole cycles are
// dropped beyond this many entries (they lie far in the past, where nobody asks for a pose).
constexpr double maxCutEntries = 65536;

std::vector<int> allFrames(int count) {
    std::vector<int> frames(static_cast<std::size_t>(std::max(count, 0)));
    std::iota(frames.begin(), frames.end(), 0);
    return frames;
}

double sum(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0);
}

// Whole dwell periods of a loop since its start, bounded (2^40, centuries at any sensible
// rate) so that absurd rates stay exact whole numbers and never overflow.
constexpr double mostPeriods = 1099511627776.0;

double wholePeriods(double elapsed, double period) {
    // Written as negated comparisons so that NaN gives 0 as well, along with zero and negative
    // values.
    if (!(period > 0) || !(elapsed > 0)) return 0;
    const double k = std::floor(elapsed / period);
    return std::isfinite(k) ? std::min(k, mostPeriods) : mostPeriods;
}

int frameAt(const Segment& segment, double t) {
    return segment.frames[static_cast<std::size_t>(segment.position(t).position)];
}

Segment uniform(std::string clip, std::vector<int> frames, double fps, double start, Role role) {
    Segment segment;
    segment.clip = std::move(clip);
    // The dwell times are filled in before the frames are moved away, because their number comes
    // from the frames.
    segment.dwell.assign(frames.size(), 1.0 / fps);
    segment.frames = std::move(frames);
    segment.start = start;
    segment.role = role;
    return segment;
}

bool contains(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Announce kind: intro, looping hold, and what each mark does to them.
class AnnounceTimeline {
public:
    // Keeps a reference to the show and pointers into the timings, so both must outlive the
    // builder. A clip that the pack lacks is null; build() gives up only when the intro is
    // missing.
    AnnounceTimeline(const PetShow& show, const PetTimings& timings)
        : show_(show),
          intro_(timings.find(show.prefix)),
          loop_(timings.find(show.prefix + "Loop")),
          end_(timings.find(show.prefix + "End")) {}

    std::vector<Segment> build() {
        if (!intro_) return {};
        appendIntroAndHold(*show_.begin, true);
        // Each mark acts on the list as the marks before it left it, so their order matters, and
        // nothing after a finishing mark is looked at.
        for (const PetShow::Mark& mark : show_.marks)
            if (apply(mark)) break;
        return list_;
    }

private:
    void appendIntroAndHold(double start, bool withSound) {
        Segment intro = uniform(show_.prefix, allFrames(intro_->frames), intro_->fps, start, Role::intro);
        // Only the first intro carries the sound; the one replayed after a plain mark is silent.
        if (withSound) intro.sound = 0;
        const double holdStart = intro.end();
        list_.push_back(std::move(intro));
        Segment hold;
        if (loop_) {
            hold = uniform(show_.prefix + "Loop", allFrames(loop_->frames), loop_->fps, holdStart, Role::hold);
            // A looping segment reads only its first dwell, which serves for every frame.
            hold.dwell.resize(1);
        } else {
            // Without a loop clip the intro's last frame is held still.
            hold = uniform(show_.prefix, {intro_->frames - 1}, intro_->fps, holdStart, Role::hold);
        }
        // This makes the segment's end infinite, so a finite mark after the intro always lands in
        // a hold.
        hold.loops = true;
        list_.push_back(std::move(hold));
    }

    // True when the mark finished the list.
    bool apply(const PetShow::Mark& mark) {
        double v = mark.t;
        std::optional<std::size_t> at;
        for (std::size_t i = 0; i < list_.size(); ++i)
            if (list_[i].start <= v) at = i;
        if (!at) {
            if (!mark.end) return false;
            list_.clear();  // the show ended before it began
            return true;
        }
        // A copy, because the list is shortened below while this segment is still needed.
        const Segment found = list_[*at];
        // Infinity is not before even a hold's infinite end, so a mark at infinity changes
        // nothing.
        if (v >= found.end()) return false;

        if (found.role == Role::hold) {
            // Read before the hold is cut, as this frame is where the way to a rest begins.
            const int shown = frameAt(found, v);
            list_.resize(*at);
            list_.push_back(found.cut(v));
            if (loop_) {
                const std::vector<int> path = PetShow::pathToRest(shown, loop_->frames, loop_->rests);
                if (!path.empty()) {
                    // The settle runs at twice the loop's rate, and v moves to its end so that the
                    // ending follows it. With 8 loop frames at 10 fps, rest 0 and frame 6 shown,
                    // it plays 7 and 0 in 0.1 seconds.
                    Segment settle = uniform(show_.prefix + "Loop", path, 2 * loop_->fps, v, Role::settle);
                    v = settle.end();
                    list_.push_back(std::move(settle));
                }
            }
            if (end_) {
                const double fps = mark.fast ? end_->fps * 1.5 : end_->fps;
                Segment ending = uniform(show_.prefix + "End", allFrames(end_->frames), fps, v, Role::end);
                v = ending.end();
                list_.push_back(std::move(ending));
            }
            if (mark.end) return true;
            // A plain mark does not finish the show: intro and hold start over once the ending is
            // done, and a later mark can act on that new hold.
            appendIntroAndHold(v, false);
            return false;
        }
        // Outside a hold a plain mark is ignored: the intro is still playing, or an ending with
        // its replay is already under way.
        if (!mark.end) return false;

        if (found.role == Role::intro) {
            const int shown = frameAt(found, v);
            list_.resize(*at);
            list_.push_back(found.cut(v));
            // Ended during its intro, the show runs back the way it came: frame 3 is followed by
            // 2, 1 and 0. At frame 0 there is nothing to run back.
            if (shown >= 1) {
                std::vector<int> back;
                for (int frame = shown - 1; frame >= 0; --frame) back.push_back(frame);
                const double fps = mark.fast ? intro_->fps * 1.5 : intro_->fps;
                list_.push_back(uniform(show_.prefix, std::move(back), fps, v, Role::reverse));
            }
            return true;
        }

        // An end mark during an ending that a plain mark started: that ending plays out and the
        // replayed intro and hold after it are dropped, so the show reaches its end.
        std::size_t last = *at;
        while (last + 1 < list_.size() &&
               (list_[last + 1].role == Role::settle || list_[last + 1].role == Role::end))
            ++last;
        list_.resize(last + 1);
        return true;
    }

    const PetShow& show_;
    const PetTimings::Clip* intro_;
    const PetTimings::Clip* loop_;
    const PetTimings::Clip* end_;
    std::vector<Segment> list_;
};

// Lays out the clips that the pack has one after another, with `at` holding the time where the
// next begins; a missing clip is skipped without leaving a gap. The caller makes sure that `begin`
// is set.
std::vector<Segment> routineTimeline(const PetShow& show, const PetTimings& timings) {
    std::vector<Segment> list;
    double at = *show.begin;
    auto append = [&](Segment segment) {
        at = segment.end();
        list.push_back(std::move(segment));
    };
    if (const auto* knock = timings.find("knock")) {
        Segment segment = uniform("knock", allFrames(knock->frames), knock->fps, at, Role::routine);
        if (const auto* rhythm = knockRhythm(knock->frames, knock->fps)) segment.dwell = *rhythm;
        // The sound falls on the third frame, or on the last one of a shorter clip: 5 frames give
        // index 2, 2 frames give index 1.
        segment.sound = std::min(knock->frames, 3) - 1;
        append(std::move(segment));
    }
    if (!show.kind.decision) {
        if (const auto* point = timings.find("pointAtYou")) {
            Segment segment = uniform("pointAtYou", allFrames(point->frames), point->fps, at, Role::routine);
            // The last frame is held 0.4 seconds longer before the next clip.
            segment.dwell.back() += 0.4;
            append(std::move(segment));
        }
    }
    if (const auto* look = timings.find("lookDown"))
        append(uniform("lookDown", allFrames(look->frames), look->fps, at, Role::routine));
    if (const auto* point = timings.find("pointDown")) {
        std::vector<int> frames;
        for (int pass = 0; pass < (show.kind.decision ? 2 : 3); ++pass)
            for (int frame = 0; frame < point->frames; ++frame) frames.push_back(frame);
        append(uniform("pointDown", std::move(frames), point->fps, at, Role::routine));
    }

    if (show.marks.empty() || !std::isfinite(show.marks.front().t)) return list;
    const auto endMark = std::find_if(show.marks.begin(), show.marks.end(),
                                      [](const PetShow::Mark& mark) { return mark.end; });
    // Plain marks alone leave a routine unchanged.
    if (endMark == show.marks.end()) return list;
    const double g = endMark->t;
    if (g <= *show.begin) return {};
    std::vector<Segment> kept;
    for (const Segment& segment : list)
        if (segment.start < g) kept.push_back(segment);
    if (!kept.empty() && g < kept.back().end()) kept.back() = kept.back().cut(g);
    return kept;
}

}  // namespace

// The uneven dwells add up to 0.5 seconds, just as 5 even frames at 10 fps would, so the clips
// after the knock keep their times. Other knock clips get null and stay even.
const std::vector<double>* knockRhythm(int frames, double fps) {
    static const std::vector<double> rhythm = {0.1, 0.1, 0.06, 0.06, 0.18};
    return frames == 5 && fps == 10 ? &rhythm : nullptr;
}

PetTimings::PetTimings(const CharacterPack* pack) {
    if (!pack) return;
    for (const auto& [name, clip] : pack->clips) {
        Clip timing{static_cast<int>(clip.frames), clip.fps, {}};
        // Rests outside the clip are dropped, so a rest is always a frame that the clip has.
        for (std::int64_t rest : clip.rests.value_or(std::vector<std::int64_t>{}))
            if (rest >= 0 && rest < clip.frames) timing.rests.push_back(static_cast<int>(rest));
        std::sort(timing.rests.begin(), timing.rests.end());
        clips.emplace(name, std::move(timing));
    }
}

const PetTimings::Clip* PetTimings::find(const std::string& name) const {
    const auto it = clips.find(name);
    return it == clips.end() ? nullptr : &it->second;
}

double Segment::end() const {
    return loops ? std::numeric_limits<double>::infinity() : start + sum(dwell);
}

// Gives the index into `frames`, not the frame number itself, and the time at which the next frame
// is due. Times before the start count as the start, and times past the end of a segment that does
// not loop stay on its last frame.
Segment::Position Segment::position(double t) const {
    const double x = std::max(t - start, 0.0);
    if (frames.empty() || dwell.empty()) return {0, start};
    if (loops) {
        const double d = dwell.front();
        const double k = wholePeriods(x, d);
        const int count = static_cast<int>(frames.size());
        // With 3 frames of 0.1 seconds from time 0, a time of 0.75 is in period 7: index 7 mod 3 =
        // 1, and the next frame is due at 0.8.
        return {static_cast<int>(std::fmod(k, count)), start + d * (k + 1)};
    }
    double s = 0;
    const std::size_t count = std::min(frames.size(), dwell.size());
    for (std::size_t j = 0; j < count; ++j) {
        s += dwell[j];
        // Three dwells of 0.1 add up to slightly more than 0.3 in floating point; without the
        // margin a time of 0.3 would still show the third frame.
        if (x < s - boundaryMargin) return {static_cast<int>(j), start + s};
    }
    return {static_cast<int>(count) - 1, start + s};
}

// Gives a copy that ends at x. A loop is written out as the plain list of frames shown until then:
// 3 frames of 0.1 seconds from time 0, cut at 0.75, become 0, 1, 2, 0, 1, 2, 0, 1, the last for
// 0.05 seconds.
Segment Segment::cut(double x) const {
    Segment result = *this;
    result.loops = false;
    if (frames.empty() || dwell.empty()) return result;
    if (loops) {
        const double d = dwell.front();
        const double k = wholePeriods(x - start, d);
        const double count = static_cast<double>(frames.size());
        // Older whole cycles are dropped past the bound; the frames stay in step.
        const double dropped =
            k + 1 > maxCutEntries ? std::ceil((k + 1 - maxCutEntries) / count) * count : 0;
        // The start moves on by as much as was dropped, so the frames left keep their times. For
        // 100000 entries of a 5-frame loop, 34464 are too many; rounded up to whole cycles, 34465
        // go.
        result.start = start + d * dropped;
        result.frames.clear();
        result.dwell.clear();
        const auto size = static_cast<std::int64_t>(frames.size());
        for (auto i = static_cast<std::int64_t>(dropped); i <= static_cast<std::int64_t>(k); ++i) {
            result.frames.push_back(frames[static_cast<std::size_t>(i % size)]);
            result.dwell.push_back(d);
        }
        result.dwell.back() = std::max(x - (start + d * k), 0.0);
        return result;
    }
    const std::size_t p = static_cast<std::size_t>(position(x).position);
    result.frames.resize(p + 1);
    result.dwell.resize(p + 1);
    const double before = sum(std::vector<double>(dwell.begin(), dwell.begin() + static_cast<long>(p)));
    // The frame showing at x keeps only the time it has had. An x past the end would lengthen it
    // instead, so the callers here cut only before the end.
    result.dwell[p] = std::max(x - start - before, 0.0);
    return result;
}

bool PetShow::hasEnd() const {
    return std::any_of(marks.begin(), marks.end(), [](const Mark& mark) { return mark.end; });
}

void PetShow::addEnd(bool fast, double at) {
    // Once there is an end, further marks are refused, so the first end stands and stays the last
    // mark.
    if (!hasEnd()) marks.push_back({at, true, fast});
}

void PetShow::addMark(double at) {
    if (!hasEnd()) marks.push_back({at, false, false});
}

std::vector<Segment> PetShow::segments(const PetTimings& timings) const {
    if (!begin) return {};
    if (kind.type == Kind::Type::announce) return AnnounceTimeline(*this, timings).build();
    return routineTimeline(*this, timings);
}

std::optional<PetShow::Pose> PetShow::pose(double t, const PetTimings& timings) const {
    // A show without a start has no time to wait for, so it rests on idle and asks to be looked at
    // again 0.05 seconds later.
    if (!begin) return Pose{"idle", 0, -1, 0, t + 0.05, false};
    for (const Mark& mark : marks)
        if (mark.end && mark.t <= *begin && mark.t <= t) return std::nullopt;
    if (t < *begin) return Pose{"idle", 0, -1, 0, *begin, false};
    const std::vector<Segment> list = segments(timings);
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].start <= t) at = i;
    // No pose means that the show is over or has nothing to show.
    if (!at || t >= list[*at].end() || list[*at].frames.empty()) return std::nullopt;
    const Segment& segment = list[*at];
    const Segment::Position where = segment.position(t);
    // The last field is true for as long as the frame with the sound is shown, not just at its
    // first instant.
    return Pose{segment.clip,
                segment.frames[static_cast<std::size_t>(where.position)],
                static_cast<int>(*at),
                where.position,
                where.next,
                segment.sound == where.position};
}

// Tries both ways round the loop and takes the shorter, without the starting frame; it is empty
// when that frame is already a rest. From frame 6 of 8 with rest 0, forward is 7, 0 and backward
// takes six steps. Without any rests both ways go once round, back to the starting frame.
std::vector<int> PetShow::pathToRest(int frame, int count, const std::vector<int>& rests) {
    if (count <= 0 || contains(rests, frame)) return {};
    auto walk = [&](int step) {
        std::vector<int> path;
        int b = frame;
        for (int i = 0; i < count; ++i) {
            // The remainder of a negative number is negative in C++, so the count is added before
            // a second remainder: from 0 back by one in 8 gives -1, then 7.
            b = ((b + step) % count + count) % count;
            path.push_back(b);
            if (contains(rests, b)) break;
        }
        return path;
    };
    std::vector<int> forward = walk(1);
    std::vector<int> backward = walk(-1);
    // On a tie the forward way is taken.
    return backward.size() < forward.size() ? backward : forward;
}

}  // namespace pindle
