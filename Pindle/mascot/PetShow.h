#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pindle {

struct CharacterPack;

// How the selected pack plays each clip: frame count, rate and the frames a loop may stop on.
struct PetTimings {
    struct Clip {
        int frames = 0;
        double fps = 0;
        // Rest frames inside 0 … frames − 1, ascending, duplicates kept.
        std::vector<int> rests;
        bool operator==(const Clip&) const = default;
    };

    PetTimings() = default;
    // Empty without a pack.
    explicit PetTimings(const CharacterPack* pack);

    std::map<std::string, Clip> clips;

    const Clip* find(const std::string& name) const;
};

// A choreography of the mascot: a small value from which the timeline and the pose at any time
// are computed, so a show can be cut short, replayed or ended at any moment by appending a mark
// and every redraw finds its frame without playback state. Times are seconds on one clock.
struct PetShow {
    struct Kind {
        enum class Type { routine, announce };
        Type type = Type::announce;
        // Routine only: an urgent request (a shorter pointing, no pointing at the user).
        bool decision = false;

        static Kind routine(bool decision) { return {Type::routine, decision}; }
        static Kind announce() { return {Type::announce, false}; }
        bool operator==(const Kind&) const = default;
    };

    struct Mark {
        double t = 0;
        bool end = false;
        bool fast = false;
        bool operator==(const Mark&) const = default;
    };

    struct Segment {
        enum class Role { intro, hold, settle, end, reverse, routine };

        std::string clip;
        std::vector<int> frames;
        // How long each entry of `frames` shows; a looping segment uses only the first entry.
        std::vector<double> dwell;
        double start = 0;
        bool loops = false;
        Role role = Role::intro;
        // Position in `frames` at which the show's sound plays.
        std::optional<int> sound;

        // Infinite for a looping segment.
        double end() const;
        struct Position {
            int position = 0;
            double next = 0;
        };
        Position position(double t) const;
        // The same segment ending exactly at `x`.
        Segment cut(double x) const;
        bool operator==(const Segment&) const = default;
    };

    struct Pose {
        std::string clip;
        int frame = 0;
        int segment = -1;
        int position = 0;
        double next = 0;
        bool sound = false;
        bool operator==(const Pose&) const = default;
    };

    Kind kind;
    std::string prefix;
    std::optional<double> staged;
    std::optional<double> begin;
    std::vector<Mark> marks;

    bool hasEnd() const;
    // Both do nothing once an end mark exists (it is always the last).
    void addEnd(bool fast, double at);
    void addMark(double at);

    std::vector<Segment> segments(const PetTimings& timings) const;
    // Nothing once the show is over.
    std::optional<Pose> pose(double t, const PetTimings& timings) const;

    // The frames to step through from `frame` to the nearest rest frame of a loop of `count`
    // frames (backwards only when strictly shorter); empty when already resting.
    static std::vector<int> pathToRest(int frame, int count, const std::vector<int>& rests);

    bool operator==(const PetShow&) const = default;
};

// The knock's own rhythm (two quick raps after the wind-up, then a held pause) for the clip
// it was drawn for, 5 frames at 10 fps; null for any other knock, which plays evenly.
const std::vector<double>* knockRhythm(int frames, double fps);

}  // namespace pindle
