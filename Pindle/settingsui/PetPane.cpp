/*
 * Builds the settings pane that lets the user choose a character and its idle liveliness. A click
 * on a tile writes the pack's id to the settings, and follow() then derives each tile's checked
 * state from the stored value, so the settings hold the choice and the buttons only mirror it. The
 * same follow() runs when the setting changes elsewhere and once at the end of construction. The
 * tiles share one PetPictures, whose ready signal repaints them as pictures arrive.
 */
#include "settingsui/PetPane.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "mascot/PetThumbnail.h"
#include "settings/Settings.h"
#include "settingsui/SettingsBindings.h"
#include "settingsui/SettingsForm.h"

namespace pindle {

namespace {

constexpr int picture = 64;
constexpr int minimumColumn = 96;
constexpr int gap = 12;

}  // namespace

PetTile::PetTile(PackInfo pack, PetPictures& pictures, QWidget* parent)
    : QAbstractButton(parent), pack_(std::move(pack)), pictures_(pictures) {
    connect(&pictures_, &PetPictures::ready, this, qOverload<>(&QWidget::update));
    // Asks for the picture already now and drops the result; the paint event asks again and draws
    // what is there by then.
    pictures_.picture(pack_);
    setCheckable(true);
    setText(QString::fromStdString(pack_.name));
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(minimumColumn);
}

// The 10 above the picture and the 6 below it are repeated in paintEvent, so change them together.
// With a 15 pixel font the height is 10 + 64 + 6 + 15 + 10 = 105.
QSize PetTile::sizeHint() const { return {minimumColumn, 10 + picture + 6 + fontMetrics().height() + 10}; }

void PetTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor fill = isChecked() ? accent : palette().color(QPalette::WindowText);
    fill.setAlphaF(isChecked() ? 0.14f : 0.04f);
    QPainterPath tile;
    // Inset by one pixel because the outline is 2 wide and centred on the path; without it the
    // outer half would be cut off.
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    tile.addRoundedRect(bounds, 12, 12);
    painter.fillPath(tile, fill);
    if (isChecked()) painter.strokePath(tile, QPen(accent, 2));

    const QRectF frame((width() - picture) / 2.0, 10, picture, picture);
    DisplayList list;
    list.transform = QTransform::fromTranslate(frame.x(), frame.y());
    list.layers = PetThumbnail::layers(pictures_.picture(pack_).image, frame.size(),
                                       palette().color(QPalette::PlaceholderText));
    paintDisplayList(painter, list);

    QFont name = font();
    name.setPixelSize(12);
    name.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(name);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF line(4, frame.bottom() + 6, width() - 8, QFontMetricsF(name).height());
    painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetricsF(name).elidedText(text(), Qt::ElideRight, line.width()));
}

PetPane::PetPane(Settings& settings, const CharacterCache* characters, QWidget* parent)
    : QWidget(parent), settings_(settings), pictures_(new PetPictures(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* cast = new SettingsSection(QStringLiteral("Karakter"));
    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 4, 0, 4);
    cells->setHorizontalSpacing(gap);
    cells->setVerticalSpacing(gap);
    // As many columns as fit at their least width in the detail area's form.
    constexpr int formWidth = 440;
    // One gap is added to the width because n columns have only n - 1 gaps: (440 + 12) / (96 + 12)
    // gives 4, which takes 420 of the 440. At least 1 keeps the division and remainder below
    // valid.
    const int columns = std::max(1, (formWidth + gap) / (minimumColumn + gap));
    const std::vector<PackInfo> packs = characters ? characters->packs() : std::vector<PackInfo>{};
    for (const PackInfo& pack : packs) {
        auto* tile = new PetTile(pack, *pictures_, grid);
        const int index = static_cast<int>(tiles_.size());
        cells->addWidget(tile, index / columns, index % columns);
        // The id is copied into the handler, since pack refers to a local list that is gone when a
        // click comes.
        connect(tile, &PetTile::clicked, this, [this, id = pack.id] {
            settings_.set(SettingKey::pet, QString::fromStdString(id));
            // A click has already toggled the checkable button, so clicking the chosen tile
            // unchecks it; this restores it from the stored value.
            follow();
        });
        tiles_.push_back(tile);
    }
    // Columns without a tile stretch too, so two packs still get a quarter of the width each.
    for (int column = 0; column < columns; ++column) cells->setColumnStretch(column, 1);
    cast->addRow(grid);
    layout->addWidget(cast);

    auto* motion = new SettingsSection;
    activity_ = new SegmentedPicker(QStringLiteral("Hareketlilik"), settings, SettingKey::activity,
                                    {{QStringLiteral("Sakin"), QStringLiteral("calm")},
                                     {QStringLiteral("Normal"), QStringLiteral("normal")},
                                     {QStringLiteral("Canlı"), QStringLiteral("lively")}});
    motion->addLabelledRow(QStringLiteral("Hareketlilik"), activity_);
    motion->setFooter(activityNote);
    layout->addWidget(motion);
    layout->addStretch(1);

    connect(&settings_, &Settings::changed, this, [this](const QString& name) {
        if (name == QLatin1String("pet")) follow();
    });
    follow();
}

void PetPane::follow() {
    // A tile is chosen when "pet" names it exactly; a name of no pack chooses none.
    const QString pet = SettingsBindings::shown(settings_, SettingKey::pet).toString();
    // setChecked() does not emit clicked, so following the settings never writes back to them.
    for (PetTile* tile : tiles_) tile->setChecked(QString::fromStdString(tile->pack().id) == pet);
}

}  // namespace pindle
