#pragma once
#include <filesystem>

#include <QImage>
#include <QString>
#include <QWidget>

namespace pindle {

class Clock;
class Opener;
class Settings;
class UpdateCheck;
class UpdateSection;

// The last pane of the settings: who the app is and which version, where to write with
// questions, the privacy page, and the update section. Built anew each time it is shown.
class AboutPane : public QWidget {
    Q_OBJECT

public:
    // The maker's contact mailbox and privacy page.
    static constexpr const char* contact = "merhaba@pindle.app";
    static constexpr const char* feedbackAddress = "mailto:merhaba@pindle.app?subject=Pindle";
    static constexpr const char* privacyPage = "https://pindle.app/pindle/gizlilik/";

    // The privacy page as shown: without its scheme and final slash.
    static QString privacyText();

    // The mark is `icon`, the app's icon; without one, the chosen character of the packs in
    // the folder `characters`. `bundle` is the running copy's folder.
    AboutPane(UpdateCheck& update, Settings& settings, Clock& clock, Opener& opener,
              std::filesystem::path characters, std::filesystem::path bundle, const QImage& icon = {},
              QWidget* parent = nullptr);

    UpdateSection& updateSection() { return *update_; }

private:
    UpdateSection* update_;
};

}  // namespace pindle
