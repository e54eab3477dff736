/*
 * Builds the mascot's parts in the order they depend on each other and hands them over as one
 * movable bundle.
 */
#include "mascot/MascotParts.h"

#include <cstdlib>

#include <QCoreApplication>

#include "mascot/CharacterCache.h"
#include "mascot/MascotDirector.h"
#include "sound/TapPlayer.h"
#include "platform/FocusStatus.h"

namespace pindle {

// These four are defined here because the header only forward-declares the held types, and
// unique_ptr needs a complete type to delete one.
MascotParts::MascotParts() = default;
MascotParts::MascotParts(MascotParts&&) noexcept = default;
MascotParts& MascotParts::operator=(MascotParts&&) noexcept = default;
MascotParts::~MascotParts() = default;

// Null both when there is no director and when the one held is of another type.
MascotDirector* MascotParts::director() const { return dynamic_cast<MascotDirector*>(tov.get()); }

MascotParts standardMascotParts(Clock& clock, Settings& settings, MascotSurroundings surroundings) {
    MascotParts parts;
    const std::filesystem::path executableFolder =
        QCoreApplication::applicationDirPath().toStdString();
    // getenv gives null for an unset variable, so an empty name is passed on instead.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    parts.focus = systemFocusStatus(desktop ? desktop : "");
    // Read once the bridge listens (AppParts::loadCharacters), decoded off the main thread.
    parts.characters = std::make_unique<CharacterCache>(
        CharacterCache::packsRoot(QCoreApplication::arguments(), executableFolder), settings, clock,
        CharacterCache::Reading{true, true});
    // The focus status is dereferenced here, so it has to be made first; the director below needs
    // the packs in the same way.
    parts.sounds = std::make_unique<SoundTapPlayer>(SoundTapPlayer::standardFolder(executableFolder),
                                                    settings, *parts.focus, clock);
    parts.tov = std::make_unique<MascotDirector>(*parts.characters, settings, clock,
                                                 std::move(surroundings));
    return parts;
}

}  // namespace pindle
