// The built-in character pack: every clip's frames as the mascot view gets them from the
// cache, on the notch's black, at display scales 1 and 2.
#include <QCoreApplication>
#include <QPainter>
#include <QTemporaryDir>

#include "Shots.h"
#include "mascot/CharacterCache.h"
#include "settings/Settings.h"
#include "store/Clock.h"

namespace {

using namespace pindle;

constexpr int box = 32;        // the mascot's box, in points
constexpr int labelWidth = 110;
constexpr int gap = 6;

QImage contactSheet(int scale) {
    QTemporaryDir home;
    Settings settings(std::filesystem::path(home.path().toStdString()) / "settings.json");
    SystemClock clock;
    const std::filesystem::path beside = QCoreApplication::applicationDirPath().toStdString();
    CharacterCache cache(CharacterCache::packsRoot({}, beside), settings, clock);
    const CharacterPack* pack = cache.pack();
    if (!pack) return {};

    int widest = 0;
    for (const auto& [name, clip] : pack->clips) widest = std::max(widest, static_cast<int>(clip.frames));
    const int width = labelWidth + widest * (box + gap) + gap;
    const int height = static_cast<int>(pack->clips.size()) * (box + gap) + gap;
    QImage sheet(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(scale);
    sheet.fill(QColor(0x2A, 0x2A, 0x2E));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(QColor(0xE8, 0xE8, 0xEA));
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    int y = gap;
    for (const auto& [name, clip] : pack->clips) {
        painter.drawText(QRect(gap, y, labelWidth - gap, box), Qt::AlignVCenter,
                         QString::fromStdString(name) + QStringLiteral(" · %1 fps").arg(clip.fps));
        for (int i = 0; i < clip.frames; ++i) {
            const QRect target(labelWidth + i * (box + gap), y, box, box);
            painter.fillRect(target, Qt::black);
            // What the view asks for: its box in pixels, twice over.
            const QImage frame = cache.frames(name, i, box * scale * 2);
            painter.drawImage(target, frame);
        }
        y += box + gap;
    }
    return sheet;
}

const bool registered = pindle::shots::add("mascot-clips-1x", [] { return contactSheet(1); }) &&
                        pindle::shots::add("mascot-clips-2x", [] { return contactSheet(2); });

}  // namespace
