// The settings subsystem's states: the update notice in the open panel, the keep-awake badge
// and bubble, the About pane with the update section in each state of its check, and the
// placement window asking, moving and after a failure.
#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <string>

#include "RivirOzid/Places.h"
#include "Shots.h"
#include "mascot/CharacterCache.h"
#include "ui/DisplayList.h"
#include "platform/Opener.h"
#include "settingsui/AboutPane.h"
#include "settings/CaffeineViews.h"
#include "settingsui/PlacementWindow.h"
#include "settings/Settings.h"
#include "settings/UpdateCheck.h"
#include "settings/UpdateNotice.h"
#include "settingsui/UpdateSection.h"
#include "platform/Clock.h"

namespace pindle {
namespace {

constexpr double zoom = 2;

class NoOpener final : public Opener {
public:
    bool openURL(const std::string&) override { return true; }
    std::optional<std::string> application(const std::string&) const override { return std::nullopt; }
    void openApplication(const std::string&) override {}
};

QImage canvas(QSizeF size) {
    QImage image((size * zoom).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(8, 8, 10));
    return image;
}

// The applications folder in the home, where a move goes when /opt is not writable.
std::filesystem::path applications() { return Places::home().value_or("/home/ayse") / "Applications"; }

void paint(QImage& image, std::vector<Layer> layers, QPointF at) {
    DisplayList list;
    list.transform = QTransform::fromScale(zoom, zoom);
    list.transform.translate(at.x(), at.y());
    list.layers = std::move(layers);
    QPainter painter(&image);
    paintDisplayList(painter, list);
}

// The notice as the open panel (about 600 wide) shows it, and a short version with a long
// version text.
QImage notice() {
    QImage image = canvas({640, 90});
    const auto wide = UpdateNotice::build(Release{"1.4", 140, {}}, 600);
    paint(image, wide->piece.layers, {20, 16});
    const auto narrow = UpdateNotice::build(Release{"12.40.3", 124003, {}}, 260);
    paint(image, narrow->piece.layers, {20, 54});
    return image;
}

// The cup badge at full size and entering, the bubble on, off and where keep-awake is not
// available.
QImage caffeine() {
    QImage image = canvas({420, 200});
    for (const auto& [shown, x] : {std::pair{1.0, 30.0}, std::pair{0.5, 80.0}})
        paint(image, CaffeineViews::cup(16, shown, 0.1)->layers, {x, 20});
    paint(image, CaffeineViews::cup(16, 1, 0.5)->layers, {130, 20});
    paint(image, CaffeineViews::bubble(true, true, 1, 1).piece.layers, {30, 70});
    paint(image, CaffeineViews::bubble(false, true, 0, 1).piece.layers, {220, 70});
    paint(image, CaffeineViews::bubble(false, false, 0, 1).piece.layers, {30, 130});
    paint(image, CaffeineViews::bubble(true, true, 0.5, 0.3).piece.layers, {220, 130});
    return image;
}

// The About pane with its update section in one state of the check.
enum class Check { current, newer, checking, failed, development, markup };
QImage about(Check state) {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / "pindle-shots-about";
        std::filesystem::remove_all(path);
        return path;
    }();
    std::filesystem::remove_all(folder);
    Settings settings(folder / "settings.json");
    SystemClock clock;
    NoOpener opener;
    std::optional<std::int64_t> build = 120;
    if (state == Check::development) build.reset();
    UpdateCheck update(build, settings, clock, [state](UpdateCheck::Done done) {
        if (state == Check::failed) done(std::nullopt);
    });
    if (state == Check::current)
        settings.set(SettingKey::updateChecked,
                     QDateTime(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::systemTimeZone()));
    if (state == Check::newer)
        update.remember(Release{"1.4", 140,
                                {"Panel artık daha hızlı açılıyor.",
                                 "Kafein düğmesi sistem tepsisinde de var.",
                                 "Codex izin kartlarında komutun tamamı görünüyor."}});
    // Notes that look like markup are shown as they are written.
    if (state == Check::markup)
        update.remember(Release{"1.4", 140, {"<img src=\"/dev/zero\">", "<b>Kalın</b> değil & <i>eğik</i> değil"}});
    if (state == Check::checking || state == Check::failed) update.check(clock.now());
    AboutPane pane(update, settings, clock, opener,
                   CharacterCache::packsRoot({}, QCoreApplication::applicationDirPath().toStdString()),
                   applications() / AppPlacement::bundleName);
    pane.updateSection().rebuild();
    pane.resize(540, 600);
    pane.ensurePolished();
    QImage image = pane.grab().toImage();
    std::filesystem::remove_all(folder);
    return image;
}

QImage placement(AppPlacement::Place place, bool busy, std::optional<QString> failure,
                 PlacementView::Pointer pointer = {}) {
    const QString folder = QString::fromStdString(Places::shown(applications(), ""));
    QImage image(PlacementView::size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintDisplayList(painter, PlacementView::build(place, folder, busy, failure, pointer).list);
    return image;
}

const bool registered = [] {
    shots::add("settings-update-notice", notice);
    shots::add("settings-caffeine", caffeine);
    shots::add("settings-about-current", [] { return about(Check::current); });
    shots::add("settings-about-update", [] { return about(Check::newer); });
    shots::add("settings-about-checking", [] { return about(Check::checking); });
    shots::add("settings-about-failed", [] { return about(Check::failed); });
    shots::add("settings-about-markup-notes", [] { return about(Check::markup); });
    shots::add("settings-about-development", [] { return about(Check::development); });
    shots::add("placement-temporary", [] {
        return placement(AppPlacement::Place::temporary, false, std::nullopt,
                         {PlacementView::Button::move, std::nullopt, std::nullopt});
    });
    shots::add("placement-elsewhere", [] {
        // The pointer over "Buradan devam et"; a ring would show only after keyboard use.
        return placement(AppPlacement::Place::elsewhere, false, std::nullopt,
                         {PlacementView::Button::stay, std::nullopt, std::nullopt});
    });
    shots::add("placement-moving", [] { return placement(AppPlacement::Place::elsewhere, true, std::nullopt); });
    shots::add("placement-failed", [] {
        return placement(AppPlacement::Place::temporary, false,
                         QString::fromStdString(AppPlacement::runningText(applications() / AppPlacement::bundleName)));
    });
    return true;
}();

}  // namespace
}  // namespace pindle
