#pragma once
#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include "mascot/CharacterCache.h"
#include "mascot/PetThumbnail.h"

class QGridLayout;

namespace pindle {

class Settings;
class SegmentedPicker;

// One character in the pet pane: its picture and name on a rounded tile, tinted and outlined
// with the accent colour while chosen. The whole tile answers clicks.
class PetTile : public QAbstractButton {
    Q_OBJECT

public:
    // The picture comes from `pictures` (the pawprint until it is read).
    PetTile(PackInfo pack, PetPictures& pictures, QWidget* parent = nullptr);
    const PackInfo& pack() const { return pack_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PackInfo pack_;
    PetPictures& pictures_;
};

// "Maskot": which character pack plays the mascot, and how lively it is when idle. Both are
// plain settings ("pet", "activity") that the mascot follows; the tiles follow them too, so a
// choice made elsewhere shows at once.
class PetPane : public QWidget {
    Q_OBJECT

public:
    // Without packs the grid is empty.
    PetPane(Settings& settings, const CharacterCache* characters, QWidget* parent = nullptr);

    const std::vector<PetTile*>& tiles() const { return tiles_; }
    SegmentedPicker* activity() const { return activity_; }
    // A tile's picture is still being read.
    bool picturesLoading() const { return pictures_->loading(); }

    inline static const QString activityNote = QStringLiteral("Boşta ne sıklıkla kıpırdayacağı ve dolaşacağı.");

private:
    void follow();

    Settings& settings_;
    PetPictures* pictures_;
    std::vector<PetTile*> tiles_;
    SegmentedPicker* activity_;
};

}  // namespace pindle
