// The built-in character pack: every clip's frames as the mascot view gets them from the
// cache, on the notch's black, at display scales 1 and 2; the mascot in the closed strip and
// the open panel; a card's reply pulse.
#include <QCoreApplication>
#include <QPainter>
#include <QTemporaryDir>

#include "PanelScene.h"
#include "Shots.h"
#include "mascot/CharacterCache.h"
#include "mascot/ReplyPulse.h"
#include "ui/SystemColours.h"
#include "settings/Settings.h"
#include "platform/Clock.h"

namespace {

using namespace pindle;

constexpr int box = 32;        // the mascot's box, in points
constexpr int labelWidth = 150;
constexpr int gap = 6;

// The built-in pack beside the executable, on settings of its own.
struct BuiltIn {
    // The order of the fields matters: the settings file lies in this folder, and the cache is
    // handed both the settings and the clock. Members are built top down and destroyed bottom up,
    // so the folder is removed only after everything that uses it is gone.
    QTemporaryDir home;
    Settings settings{std::filesystem::path(home.path().toStdString()) / "settings.json"};
    SystemClock clock;
    // The empty list keeps the command line's arguments out of the choice of packs folder.
    CharacterCache cache{
        CharacterCache::packsRoot({}, QCoreApplication::applicationDirPath().toStdString()), settings,
        clock};
};

QImage contactSheet(int scale) {
    BuiltIn builtIn;
    CharacterCache& cache = builtIn.cache;
    const CharacterPack* pack = cache.pack();
    if (!pack) return {};

    int widest = 0;
    // The clip with the most frames sets the width; shorter ones leave the rest of their row bare.
    // With at most 8 frames and 10 clips the sheet is 150 + 8 * 38 + 6 = 460 points wide and 10 *
    // 38 + 6 = 386 high.
    for (const auto& [name, clip] : pack->clips) widest = std::max(widest, static_cast<int>(clip.frames));
    const int width = labelWidth + widest * (box + gap) + gap;
    const int height = static_cast<int>(pack->clips.size()) * (box + gap) + gap;
    QImage sheet(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    // Lets the painter count in points: at scale 2, 460 points cover 920 pixels. It has to be set
    // before the painter opens on the sheet.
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
            // Shrinks the frame into its box: at scale 2 the cache is asked for 128 pixels while
            // the box covers 64, hence the smooth scaling above.
            painter.drawImage(target, frame);
        }
        y += box + gap;
    }
    return sheet;
}

// The panel with the mascot drawn as `look` shows it.
QImage mascotInPanel(shots::Scene scene, MascotLook look, std::optional<double> sleepingFor = {}) {
    BuiltIn builtIn;
    return shots::renderScene(scene, [&](DisplayList& list, const NotchFrame& frame) {
        // `sleepingFor` is an age in seconds, while the layers take a moment on the frame's clock:
        // an age of 1.0 at time 50 becomes 49. Without an age there is no moment either.
        const std::optional<double> since =
            sleepingFor ? std::optional<double>(frame.time - *sleepingFor) : std::nullopt;
        for (Layer& layer : placedMascotLayers(frame, scene.placement, look, builtIn.cache, since))
            list.layers.push_back(std::move(layer));
    });
}

shots::Scene strip() {
    shots::Scene s;
    s.reading.stripProviders = {Provider::claude, Provider::codex};
    // Centred on the middle of renderScene's canvas, 720 wide at scale 1: 200 + 320 / 2 = 360.
    s.crop = QRect(200, 0, 320, 56);
    return s;
}

shots::Scene openPanel() {
    shots::Scene s;
    s.open = true;
    s.crop = QRect(60, 0, 600, 170);
    return s;
}

// A waiting card of the open panel, drawn plainly, with its pulse over it `t` seconds after
// the sweep began.
QImage pulseOnCard(bool lit, bool focused, double t) {
    const QRectF card(16, 16, 360, 96);
    const QColor accent = SystemColours::orange();
    QImage image(392 * 2, 128 * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(14, 14, 16));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawRoundedRect(card, pulseRadius, pulseRadius);
    p.setBrush(QColor(255, 255, 255, 60));
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(card.x() + 16, card.y() + 20 + i * 22, 250 - i * 60, 9), 4, 4);
    ReplyPulseInput input{"card", accent, focused, true, false, std::string("card"), lit};
    ReplyPulseState state = followReplyPulse({}, input, 0);
    // Resting transitions replace whatever followReplyPulse began at time 0, so no fade is caught
    // half way. With the sweep's start at 0 too, `t` is simply the seconds since then.
    state.lit = Transition::resting(lit ? 1 : 0);
    state.sweep = Transition::resting(replyPulseSweeps(input) ? 1 : 0);
    state.sweepStart = 0;
    DisplayList list;
    list.layers = replyPulseLayers(card, input, state, t);
    paintDisplayList(p, list);
    return image;
}

// Runs while the program's globals are set up, before main makes an application object. Each shot
// is therefore handed over as a function to be drawn later: BuiltIn asks for the application's
// folder, and the sheet's labels need fonts.
const bool registered = [] {
    shots::add("mascot-clips-1x", [] { return contactSheet(1); });
    shots::add("mascot-clips-2x", [] { return contactSheet(2); });
    shots::add("mascot-closed-strip", [] { return mascotInPanel(strip(), {"typing", 2}); });
    shots::add("mascot-closed-strip-asleep", [] {
        return mascotInPanel(strip(), {"sleep", 3}, 1.0);
    });
    shots::add("mascot-closed-strip-peeking", [] {
        shots::Scene s = strip();
        s.crop = QRect(200, 0, 320, 80);
        MascotLook look{"announce", 0};
        look.peek = 12;
        return mascotInPanel(s, look);
    });
    shots::add("mascot-open-panel", [] { return mascotInPanel(openPanel(), {"wave", 2}); });
    shots::add("mascot-open-panel-walking", [] {
        MascotLook look{"walk", 3};
        look.x = 60;
        look.mirrored = true;
        return mascotInPanel(openPanel(), look);
    });
    shots::add("reply-pulse-sweep-early", [] { return pulseOnCard(false, false, 0.5); });
    shots::add("reply-pulse-sweep-later", [] { return pulseOnCard(false, false, 1.9); });
    shots::add("reply-pulse-lit", [] { return pulseOnCard(true, false, 1); });
    shots::add("reply-pulse-focused", [] { return pulseOnCard(false, true, 1); });
    return true;
}();

}  // namespace
