#pragma once
#include <optional>
#include <string>
#include <vector>

#include <functional>

#include <QImage>
#include <QLabel>
#include <QWidget>

#include "mascot/CharacterCache.h"

// The app's mark drawn with the chosen character: a dark rounded square with the notch at its
// top and the character's first idle frame below it.
namespace pindle::AppMark {

// The pack the "pet" choice names, else the first one; nothing when there are none.
std::optional<PackInfo> chosen(const std::vector<PackInfo>& packs, const std::string& pet);

// The mark `side` points wide at `scale` device pixels per point; without a character only
// the square and its notch. The character is its pack's thumbnail (PetThumbnail::image).
QImage image(double side, double scale, const std::optional<QImage>& character);
// The mark with the character the "pet" choice names among `packs` (see chosen()).
QImage imageFor(double side, double scale, const std::vector<PackInfo>& packs, const std::string& pet);

// The app's icon in a slot `side` points wide, drawn `overhang` points larger than the slot on
// every side: the icon's own transparent margin then falls outside, so its body fills the slot.
QImage iconImage(const QImage& icon, double side, double overhang, double scale);

}  // namespace pindle::AppMark

namespace pindle {

class Settings;

// The mark beside the app's name in the settings: the app's icon where there is one, else the
// drawn mark of the chosen character, drawn again whenever the "pet" choice changes.
class IdentityMark : public QLabel {
    Q_OBJECT

public:
    IdentityMark(double side, double overhang, QImage icon, Settings& settings,
                 std::function<std::vector<PackInfo>()> packs, QWidget* parent = nullptr);

    bool showsIcon() const { return !icon_.isNull(); }
    // The character drawn, by pack id; empty while the icon shows or no character is drawn.
    const std::string& character() const { return character_; }

private:
    void redraw();

    double side_;
    double overhang_;
    QImage icon_;
    Settings& settings_;
    std::function<std::vector<PackInfo>()> packs_;
    std::string character_;
};

// Who the app is: its mark, "Pindle" and the version line beside it. The settings' sidebar
// shows it small above the panes; the about pane large, the pre-release named and read out
// as one.
class IdentityHeader : public QWidget {
    Q_OBJECT

public:
    enum class Size { sidebar, about };

    IdentityHeader(Size size, QImage icon, Settings& settings, std::function<std::vector<PackInfo>()> packs,
                   QWidget* parent = nullptr);

    // The version line as shown.
    static QString versionText(Size size);
};

}  // namespace pindle
