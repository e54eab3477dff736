// The limit views: the providers' icons, the tiles in their states, each provider's detail
// card, the pace forecast before and after the limit runs out, the closed strip with one and
// with two providers, and the open panel's tile row with a card.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>
#include <QTemporaryDir>

#include "PanelScene.h"
#include "Shots.h"
#include "RivirOzid/Limits.h"
#include "panel/LimitCard.h"
#include "panel/LimitViews.h"
#include "limits/ProviderIcons.h"
#include "settingsui/LimitSettingsSection.h"
#include "settings/Settings.h"

namespace pindle {
namespace {

using namespace shots;

// Readings against one fixed moment, so the pictures do not change from run to run.
const Date now{800000000};

// resetIn is in seconds from the fixed moment: 2 * 3600 + 600 puts the reset 2 h 10 min ahead.
LimitWindow window(double used, double resetIn) { return {used, now + resetIn, std::nullopt}; }

// The base reading: stale() and withExtras() copy it and change a few fields, so a new number here
// also alters their tiles, cards and strips.
AgentLimits fresh() {
    AgentLimits l;
    l.session = window(42, 2 * 3600 + 600);
    l.weekly = window(63, 3.5 * 86400);
    l.resetCredits = 2;
    l.asOf = now - 120;
    return l;
}

// Keeps the weekly window and reset credits of fresh(). The session is reached through its
// optional without a check, which holds because fresh() sets it.
AgentLimits stale() {
    AgentLimits l = fresh();
    l.session->used = 81;
    l.asOf = now - 42 * 60;
    return l;
}

// Carries no window at all, just the problem and its hint, so a tile or card has no percentage to
// draw from it.
AgentLimits problem() {
    AgentLimits l;
    l.problem = "Oturum açık değil";
    l.hint = "Terminalde codex login çalıştır.";
    l.asOf = now - 300;
    return l;
}

// Antigravity signed out, in the words its probe ends with.
AgentLimits antigravitySignedOut() {
    AgentLimits l;
    Limits::setProblem(l, LimitError::of(LimitError::Kind::signedOut), Provider::antigravity);
    // Set after setProblem, so the age stays five minutes whatever that call writes.
    l.asOf = now - 300;
    return l;
}

// The counts are the same either way; the argument changes nothing but the flag.
TokenTotals tokens(bool approximate) {
    TokenTotals t;
    t.session = TokenCount{12'400, 180'000, 9'000, 6'200};
    t.week = TokenCount{410'000, 5'600'000, 220'000, 150'000};
    t.files = 14;
    t.approximate = approximate;
    return t;
}

// Takes the size in layout units and multiplies it by scale for pixels, cutting off any fraction:
// 100 units wide gives 200 pixels at the default scale.
QImage sheet(const std::vector<Layer>& layers, QSizeF size, double scale = 2) {
    QImage image(static_cast<int>(size.width() * scale), static_cast<int>(size.height() * scale),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the background must be filled before anything is
    // painted.
    image.fill(QColor(14, 14, 16));
    QPainter painter(&image);
    DisplayList list;
    list.transform = QTransform::fromScale(scale, scale);
    list.layers = layers;
    paintDisplayList(painter, list);
    return image;
}

// One row of four tiles. The choice of width sets the steps between them, while the same flag goes
// into each input so that the tile draws itself to match.
QImage tiles(bool compact) {
    std::vector<Layer> layers;
    const double w = compact ? LimitTile::compactWidth : LimitTile::richWidth;
    // The two numbers after the reading are the busy and the waiting sessions; nullopt in place of
    // a reading stands for a provider not read yet.
    const std::vector<LimitTile::Input> inputs{
        {Provider::claude, fresh(), 1, 0, now, compact, false, std::nullopt},
        {Provider::codex, stale(), 0, 0, now, compact, false, std::nullopt},
        {Provider::antigravity, antigravitySignedOut(), 0, 1, now, compact, false, std::nullopt},
        {Provider::grok, std::nullopt, 0, 0, now, compact, false, std::nullopt},
    };
    double x = 16;
    for (const LimitTile::Input& in : inputs) {
        layers.push_back(LimitTile::layer(in, {x, 16}));
        x += w + 16;
    }
    // After the loop x already includes the right margin: 16 + 4 * (w + 16) is the full width of
    // the sheet.
    return sheet(layers, {x, 16 + LimitTile::height + 16});
}

QImage card(LimitCard::Card c) {
    double height = 0;
    // The call also reports the card's height, so it has to come before the sheet is sized.
    Layer l = LimitCard::layer(c, height);
    // Offsets of 24 and 16 within 48 extra units each way leave 24 on both sides, 16 above and 32
    // below.
    l.transform = QTransform::fromTranslate(24, 16);
    return sheet({l}, {LimitCard::width + 48, height + 48});
}

AgentLimits withExtras() {
    AgentLimits l = fresh();
    l.extra["Current week (Opus)"] = window(12, 4 * 86400);
    l.notes = {"Kredi: 4,20 $"};
    return l;
}

// Three of the five hours are gone, so 78 % used means 26 % an hour: the remaining 22 % lasts
// about 51 minutes, well short of the reset. At 55 % the use is below the even pace.
QImage paceSheet(double used) {
    // A five-hour window with two hours left: 60 % would be an even pace.
    AgentLimits l;
    l.session = window(used, 2 * 3600);
    l.asOf = now - 30;
    return card({Provider::codex, l, std::nullopt, now, false, false});
}

// Both readings are always supplied; the provider list alone decides whether the strip has one or
// two of them.
Scene strip(std::vector<Provider> providers) {
    Scene s;
    s.reading.stripProviders = providers;
    s.reading.providersWithLimits = providers;
    s.reading.limits = {{Provider::claude, fresh()}, {Provider::codex, stale()}};
    s.reading.now = now;
    s.crop = QRect(200, 0, 320, 40);
    return s;
}

// Adds the limit layers to the end of the scene's display list. The scene is captured by
// reference, so the callback must run before renderScene returns.
QImage renderWithLimits(const Scene& scene) {
    return renderScene(scene, [&scene](DisplayList& list, const NotchFrame& frame) {
        QRectF card;
        for (Layer& layer : limitLayers(frame, scene.reading, card)) list.layers.push_back(std::move(layer));
    });
}

Scene openTiles() {
    Scene s;
    s.open = true;
    s.reading.expanded = true;
    s.reading.activeScreen = sceneScreen;
    s.reading.tileProviders = {Provider::claude, Provider::codex};
    s.reading.limits = {{Provider::claude, withExtras()}, {Provider::codex, problem()}};
    s.reading.busy = {{Provider::claude, {1, 0}}};
    // Opens Claude's detail card under the tiles; the tall crop makes room for it.
    s.reading.limitCard = Provider::claude;
    s.reading.now = now;
    s.crop = QRect(60, 0, 600, 480);
    return s;
}

// The open panel's tiles with the pointer resting on Claude's reset chip: the desktop's own
// tooltip, as the panel shows it there, drawn under the pointer.
QImage resetChipTooltip() {
    // Works in two passes: the scene is rendered first, which also yields the chip's place and
    // text, then the pointer and a grabbed tooltip are painted onto the finished picture.
    Scene s = openTiles();
    AgentLimits codex = stale();
    codex.resetCredits = 0;
    s.reading.limits = {{Provider::claude, fresh()}, {Provider::codex, codex}};
    // Without this the card set by openTiles() would be open too; the crop is just 170 high.
    s.reading.limitCard.reset();
    s.crop = QRect(140, 0, 480, 170);
    std::optional<LimitCard::Help> chip;
    QImage image = renderScene(s, [&chip, &s](DisplayList& list, const NotchFrame& frame) {
        QRectF card;
        std::vector<LimitCard::Help> help;
        for (Layer& layer : limitLayers(frame, s.reading, card, &help)) list.layers.push_back(std::move(layer));
        // Moves the rectangle into canvas coordinates while the frame is at hand. The last entry
        // wins, so a help region reported after the chip's would take the pointer.
        for (const LimitCard::Help& h : help) chip = LimitCard::Help{frame.canvasTransform.mapRect(h.rect), h.text};
    });
    if (!chip) return {};
    // The position does not matter, as the widget is grabbed and not photographed on the screen.
    // Qt gives no handle to its tooltip, hence the search by object name among the top-level
    // widgets.
    QToolTip::showText(QPoint(0, 0), chip->text);
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) tip = w;
    if (!tip) return {};
    tip->adjustSize();
    const QPixmap picture = tip->grab();
    QToolTip::hideText();
    QPainter painter(&image);
    // The picture begins at the crop's corner, so a chip centred at x 300 on the canvas lies at
    // 160 here.
    const QPointF pointer = chip->rect.center() - QPointF(s.crop.topLeft());
    // The arrow of the pointer, then the tooltip just below it, as the desktop places it.
    QPainterPath arrow;
    arrow.moveTo(pointer);
    arrow.lineTo(pointer + QPointF(0, 15));
    arrow.lineTo(pointer + QPointF(4, 11.5));
    arrow.lineTo(pointer + QPointF(7, 17.5));
    arrow.lineTo(pointer + QPointF(9, 16.5));
    arrow.lineTo(pointer + QPointF(6.5, 10.5));
    arrow.lineTo(pointer + QPointF(11, 10.5));
    arrow.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
    // The arrow reaches 17.5 below its tip, so starting at 22 leaves a small gap between it and
    // the tooltip.
    painter.drawPixmap(pointer.toPoint() + QPoint(2, 22), picture);
    return image;
}

// The section with Claude and Codex installed, Codex unable to read its limits and Grok's
// application present without its tool; two fixed picks.
QImage settingsSection() {
    // The settings file lives in a temporary directory, so the user's own settings are neither
    // read nor changed. Declared first, the directory is destroyed last, after the settings and
    // the pane.
    QTemporaryDir dir;
    Settings settings(std::filesystem::path(dir.path().toStdString()) / "settings.json");
    settings.set(SettingKey::limitStripCount, qint64(2));
    settings.set(SettingKey::limitStripPicks, QString("codex,claude"));
    LimitSettings::Facts facts;
    facts.installed = {Provider::claude, Provider::codex};
    facts.screenWidth = 1512;
    // Codex answers with a reason and false; every other provider gets no reason and true.
    facts.need = [](Provider p) {
        return p == Provider::codex ? AgentNeedStatus{true, true, std::string("oturum kapalı"), false}
                                    : AgentNeedStatus{true, true, std::nullopt, true};
    };
    facts.hasApp = [](Provider p) { return p == Provider::grok; };
    // In a pane's margins, as the settings window shows it.
    QWidget pane;
    auto* margins = new QVBoxLayout(&pane);
    margins->setContentsMargins(12, 12, 12, 12);
    // The layout hands the section to the pane as its parent, so the pane deletes it. This must
    // precede the size hint below, which would otherwise miss the section's height.
    margins->addWidget(new LimitSettingsSection(settings, facts));
    pane.resize(560, pane.sizeHint().height());
    return pane.grab().toImage();
}

// Runs during static initialisation, before a QApplication can be counted on, so it just registers
// functions and draws nothing itself.
const bool registered = [] {
    shots::add("limits-provider-icons", [] {
        const int gap = 16, side = static_cast<int>(ProviderIcons::side);
        // Six places: two are taken by the extra icons below, which leaves four for the loop. More
        // providers than that would run past the right edge.
        QImage sheet(gap + 6 * (side + gap), side + 2 * gap, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(24, 24, 26));
        QPainter painter(&sheet);
        int x = gap;
        for (Provider provider : allProviders) {
            painter.drawImage(x, gap, ProviderIcons::render(ProviderIcons::drawing(provider, {}, {})));
            x += side + gap;
        }
        // The loop passes no pictures; here Grok gets one as the third argument, and below Codex
        // gets one as the second.
        const QImage grok = ProviderIcons::picture("grok-icon.png");
        painter.drawImage(x, gap, ProviderIcons::render(ProviderIcons::drawing(Provider::grok, {}, grok)));
        x += side + gap;
        const QImage codex = ProviderIcons::agentIcon(Provider::codex, {});
        painter.drawImage(x, gap, ProviderIcons::render(ProviderIcons::drawing(Provider::codex, codex, {})));
        return sheet;
    });
    // Fresh with a busy session, stale, unreadable with a waiting session, not read yet.
    shots::add("limits-tiles", [] { return tiles(false); });
    shots::add("limits-tiles-compact", [] { return tiles(true); });
    shots::add("limits-card-claude", [] {
        return card({Provider::claude, withExtras(), tokens(false), now, true, false});
    });
    // Old windows together with a problem: the card has both numbers and an error to show.
    shots::add("limits-card-codex", [] {
        AgentLimits l = stale();
        l.problem = "Zaman aşımı";
        l.hint = "Bir dakika sonra yeniden denenecek.";
        return card({Provider::codex, l, std::nullopt, now, true, true});
    });
    shots::add("limits-card-antigravity", [] {
        return card({Provider::antigravity, antigravitySignedOut(), tokens(true), now, true, false});
    });
    // Has a weekly window but no session window, and names the source of the reading.
    shots::add("limits-card-grok", [] {
        AgentLimits l;
        l.weekly = window(23, 5 * 86400);
        l.source = "grok oturum özeti";
        l.asOf = now - 45;
        return card({Provider::grok, l, std::nullopt, now, false, false});
    });
    shots::add("limits-pace-normal", [] { return paceSheet(55); });
    shots::add("limits-pace-runs-out", [] { return paceSheet(78); });
    shots::add("limits-pace-full", [] { return paceSheet(100); });
    shots::add("limits-strip-one", [] { return renderWithLimits(strip({Provider::claude})); });
    shots::add("limits-strip-two", [] { return renderWithLimits(strip({Provider::claude, Provider::codex})); });
    shots::add("limits-open-tiles", [] { return renderWithLimits(openTiles()); });
    shots::add("limits-reset-chip-tooltip", resetChipTooltip);
    shots::add("limits-settings", settingsSection);
    return true;
}();

}  // namespace
}  // namespace pindle
