#pragma once

namespace pindle {

class Caffeine;
class CharacterCache;
class CodexApproval;
class FocusStatus;
class KeepAwakeNews;
class MascotDirector;
class Settings;
class SetupCheck;
class UsageMonitor;

// The app's subsystems that the panel's views read and drive besides their session model, handed
// in by the composition root (they outlive every view). The mascot, its packs and the focus
// status may be null (no mascot drawn; sounds follow no Do Not Disturb).
struct PanelServices {
    Settings* settings = nullptr;
    UsageMonitor* usage = nullptr;
    CodexApproval* approval = nullptr;
    SetupCheck* setup = nullptr;
    Caffeine* caffeine = nullptr;
    KeepAwakeNews* keepAwake = nullptr;
    MascotDirector* mascot = nullptr;
    CharacterCache* characters = nullptr;
    const FocusStatus* focus = nullptr;
};

}  // namespace pindle
