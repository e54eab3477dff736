#pragma once
#include <memory>

#include "mascot/MascotSurroundings.h"

namespace pindle {

class CharacterCache;
class Clock;
class FocusStatus;
class MascotDirector;
class Settings;
class TapPlayer;
class TovDirector;

// A mascot and what it is built on, declared so that the parts go after the director. Tests
// may leave the desktop's focus status, the packs and the sounds empty.
struct MascotParts {
    MascotParts();
    MascotParts(MascotParts&&) noexcept;
    MascotParts& operator=(MascotParts&&) noexcept;
    ~MascotParts();

    std::unique_ptr<FocusStatus> focus;
    std::unique_ptr<CharacterCache> characters;
    std::unique_ptr<TapPlayer> sounds;
    std::unique_ptr<TovDirector> tov;

    // The app's own director, for the views that draw the mascot; null where a test's fake
    // stands in for it.
    MascotDirector* director() const;
};

// The app's mascot: the desktop's Do Not Disturb, the character packs and sounds beside the
// executable (packs also in the folder that "--characters" names among the arguments), and its
// director (which plays no sound until given the sounds). `surroundings`: what it reads of the
// panel.
MascotParts standardMascotParts(Clock& clock, Settings& settings,
                                MascotSurroundings surroundings = standardMascotSurroundings());

}  // namespace pindle
