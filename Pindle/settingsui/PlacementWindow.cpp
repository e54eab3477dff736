/*
 * Asks whether to move the app into an applications folder and holds the launch until the answer.
 * PlacementModel keeps the state of the move, PlacementView::build() turns that state into a
 * drawing with its button rectangles, and PlacementWindow joins the two. A press goes through
 * press() to the model, which either runs the move or calls back into answer() to close the window
 * and resume the launch. Painting, hit testing and the control list each call build() afresh with
 * the same state, so they agree on where the buttons are. placementOffer() decides whether the
 * window is needed, creates it and arranges its deletion.
 */
#include "settingsui/PlacementWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "RivirOzid/Places.h"
#include "onboardingui/OnboardingLook.h"
#include "ui/PaintOps.h"
#include "ui/TextStyle.h"
#include "ui/WindowFit.h"
#include "settings/BrandAssets.h"
#include "settings/Settings.h"

namespace pindle {

// --- Model --------------------------------------------------------------------------------

PlacementModel::PlacementModel(AppPlacement::Place place, Move move, std::function<void()> stay,
                               QObject* parent)
    : QObject(parent), place_(place), move_(std::move(move)), stay_(std::move(stay)) {}

// Clears the last failure and sets busy_ before starting the move, so a move that reports back at
// once still ends with busy_ false. Calls during a running move do nothing.
void PlacementModel::run() {
    if (busy_) return;
    busy_ = true;
    failure_.reset();
    emit changed();
    // The result may arrive after the model is gone; the guarded pointer then turns the callback
    // into a no-op.
    QPointer<PlacementModel> self(this);
    move_([self](std::optional<QString> failure) {
        if (!self) return;
        self->failure_ = std::move(failure);
        self->busy_ = false;
        emit self->changed();
    });
}

void PlacementModel::stay() {
    if (stay_) stay_();
}

// --- View ---------------------------------------------------------------------------------

namespace PlacementView {

namespace {

// columnTop is measured from the top edge and rowBottom from the bottom edge; the text blocks flow
// down from the first while the button row hangs from the second.
constexpr double columnTop = 92;
constexpr double logoWidth = 170;
constexpr double headlineSize = 46;
constexpr double rowInset = 42;
constexpr double rowBottom = 34;
constexpr double infoSize = 13;
constexpr double infoWidth = 560;

}  // namespace

// Linux keeps no permission with a copy of an app; what a move or a vanished copy breaks is
// the autostart entry, which starts the app by its path.
QString headline(const QString& folder) {
    return QStringLiteral("Önce ") + folder + QStringLiteral("\nklasörüne taşıyalım.");
}

// Only the temporary place has its own text; every other value gets the one that names the folder.
QString lead(AppPlacement::Place place, const QString& folder) {
    if (place == AppPlacement::Place::temporary)
        return QStringLiteral("Pindle şu an geçici bir yerden açıldı.\nBuradan kullanırsan girişte "
                              "açılma kalıcı olmaz.");
    return QStringLiteral("Pindle şu an ") + folder +
           QStringLiteral(" klasöründe değil.\nSonradan taşırsan girişte açılmayı yeniden açman gerekebilir.");
}

// The failure text lands in the middle of the message, followed by the way to move the app by
// hand, so it should read as a complete sentence.
QString information(const std::optional<QString>& failure, const QString& folder) {
    if (failure)
        return QStringLiteral("Taşınamadı. ") + *failure + QStringLiteral(" İstersen dosya yöneticisinde ") +
               folder + QStringLiteral(" klasörüne sürükle.");
    return QStringLiteral("Pindle kendini ") + folder + QLatin1Char('/') +
           QString::fromUtf8(AppPlacement::bundleName) +
           QStringLiteral(" klasörüne kopyalar ve oradan yeniden açılır.\nEski bir kopya varsa "
                          "Çöp’e gider.");
}

// Busy is tested before failed, so a retry shows the progress text whatever the last outcome was.
QString moveLabel(bool busy, bool failed, const QString& folder) {
    if (busy) return QStringLiteral("Taşınıyor…");
    if (failed) return QStringLiteral("Yeniden dene");
    return folder + QStringLiteral(" klasörüne taşı");
}

// Works from its arguments alone. The pointer changes only how the buttons look, not their
// rectangles, so callers that need just the hits pass an empty one.
Drawing build(AppPlacement::Place place, const QString& folder, bool busy,
              const std::optional<QString>& failure, const Pointer& pointer) {
    Drawing drawing;
    const QRectF whole(QPointF(0, 0), size);
    const double centreX = size.width() / 2;

    // The backdrop is larger than the window, its edges cut off evenly, and dimmed.
    Layer back = BrandAssets::backdrop(QRectF(-50, -30, 1020, 680));
    // The dimming shares the picture's layer, so the clip below cuts both. The overhang is 50 at
    // each side and 30 above and below: 920 + 100 = 1020 and 620 + 60 = 680.
    back.ops.push_back(PaintOps::fill(PaintOps::rounded(QRectF(-50, -30, 1020, 680), 0), PaintOps::black(0.24)));
    QPainterPath clip;
    clip.addRect(whole);
    back.clip = clip;
    drawing.list.layers.push_back(std::move(back));

    // y runs down the column and each block starts below the measured height of the one before, so
    // a taller headline pushes the lead and the note down.
    double y = columnTop;
    drawing.list.layers.push_back(BrandAssets::logo(logoWidth, {centreX, y}));
    y += BrandAssets::logoHeight(logoWidth) + 34;
    Layer text("placement-text", 1, {}, {});
    OnboardingLook::Block title = OnboardingLook::headline(headline(folder), headlineSize, centreX, y);
    y += title.size.height() + 16;
    OnboardingLook::Block explained = OnboardingLook::lead(lead(place, folder), centreX, y);
    y += explained.size.height() + 22;
    OnboardingLook::Block info = OnboardingLook::paragraph(
        information(failure, folder), infoSize, TextStyle::regular,
        failure ? OnboardingPalette::warn() : OnboardingPalette::dim(), 2, infoWidth, centreX, y);
    for (OnboardingLook::Block* block : {&title, &explained, &info})
        text.ops.insert(text.ops.end(), block->ops.begin(), block->ops.end());
    drawing.list.layers.push_back(std::move(text));

    // The buttons: the move in the middle of the bottom row, staying at its right end.
    const QString moving = moveLabel(busy, failure.has_value(), folder);
    const QSizeF moveSize = OnboardingLook::primarySize(moving);
    const QSizeF staySize = OnboardingLook::quietSize(stayLabel);
    // The taller button sets the row height and the other is centred in it. With heights of 44 and
    // 36 the row starts at 620 - 34 - 44 = 542 and the lower button at 546.
    const double rowHeight = std::max(moveSize.height(), staySize.height());
    const double rowTop = size.height() - rowBottom - rowHeight;
    const QRectF moveRect(centreX - moveSize.width() / 2, rowTop + (rowHeight - moveSize.height()) / 2,
                          moveSize.width(), moveSize.height());
    const QRectF stayRect(size.width() - rowInset - staySize.width(),
                          rowTop + (rowHeight - staySize.height()) / 2, staySize.width(), staySize.height());
    // Both buttons are disabled while a move runs. An empty optional equals no button, so an empty
    // pointer leaves both plain.
    auto state = [&](Button button) {
        return OnboardingLook::ButtonState{!busy, pointer.hovered == button, pointer.pressed == button,
                                           pointer.focused == button};
    };
    drawing.list.layers.push_back(
        OnboardingLook::primaryButton("placement-move", moving, moveRect, state(Button::move)));
    drawing.list.layers.push_back(
        OnboardingLook::quietButton("placement-stay", stayLabel, stayRect, state(Button::stay)));
    // The hits reuse the rectangles just drawn, which keeps the clickable areas and the picture
    // together.
    drawing.hits = {{Button::move, moveRect, !busy}, {Button::stay, stayRect, !busy}};
    return drawing;
}

}  // namespace PlacementView

// --- Window -------------------------------------------------------------------------------

namespace {

// The buttons as the window's controls name them.
std::string idOf(PlacementView::Button button) { return button == PlacementView::Button::move ? "move" : "stay"; }
// Any id other than "move" means stay, so a further button needs both this function and idOf()
// extended.
PlacementView::Button buttonOf(const std::string& id) {
    return id == "move" ? PlacementView::Button::move : PlacementView::Button::stay;
}

}  // namespace

// The callbacks given to the base read folder_ and model_, which are built after it, so they may
// be called only once construction is over. The model's stay callback is answer() and not stay_,
// so the place is remembered and the window closed before the launch goes on.
PlacementWindow::PlacementWindow(AppPlacement::Place place, Settings& settings, std::string bundle,
                                 const std::filesystem::path& destination, PlacementModel::Move moving,
                                 std::function<void()> stay, QWidget* parent)
    : PaintedHost({.controls =
                       [this] {
                           std::vector<PaintedControls::Control> controls;
                           for (const PlacementView::Hit& hit :
                                PlacementView::build(model_.place(), folder_, model_.busy(), model_.failure(), {}).hits)
                               controls.push_back({idOf(hit.button), hit.rect, hit.enabled});
                           return controls;
                       },
                   .at = [this](QPointF point) -> std::optional<std::string> {
                       const auto button = buttonAt(point);
                       return button ? std::optional(idOf(*button)) : std::nullopt;
                   },
                   .press = [this](const std::string& id) { press(buttonOf(id)); },
                   .changed = [this] { update(); }},
                  PaintedControls::AtEnd::wrap, QPainter::Antialiasing, parent, Qt::Window),
      settings_(settings),
      bundle_(std::move(bundle)),
      folder_(QString::fromStdString(Places::shown(destination, ""))),
      stay_(std::move(stay)),
      model_(place, std::move(moving), [this] { answer(); }) {
    // Closing only hides the window: answer() still uses its members after close(), and whoever
    // created it deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    BrandAssets::dressWindow(*this, PlacementView::size.toSize());
    connect(&model_, &PlacementModel::changed, this, qOverload<>(&QWidget::update));
}

// Works once; a repeated call returns early, so the launch is not resumed twice. The path is
// stored only for an ordinary folder, not for a temporary place.
void PlacementWindow::answer() {
    if (answered_) return;
    if (model_.place() == AppPlacement::Place::elsewhere)
        settings_.set(SettingKey::placementSkipped, QString::fromStdString(bundle_));
    // Must be set before close(), because closeEvent() quits the app when it finds no answer.
    answered_ = true;
    close();
    if (stay_) stay_();
}

PlacementView::Pointer PlacementWindow::pointer() const {
    const auto button = [](const std::optional<std::string>& id) {
        return id ? std::optional(buttonOf(*id)) : std::nullopt;
    };
    return {button(controls().lit()), button(controls().held()), button(controls().ringed())};
}

DisplayList PlacementWindow::paintedList() {
    return PlacementView::build(model_.place(), folder_, model_.busy(), model_.failure(), pointer()).list;
}

// Skips disabled buttons, so nothing is found under the pointer while a move runs.
std::optional<PlacementView::Button> PlacementWindow::buttonAt(QPointF at) const {
    for (const PlacementView::Hit& hit :
         PlacementView::build(model_.place(), folder_, model_.busy(), model_.failure(), {}).hits)
        if (hit.enabled && hit.rect.contains(at)) return hit.button;
    return std::nullopt;
}

void PlacementWindow::press(PlacementView::Button button) {
    // Guards both buttons here because the model's stay() has no busy check of its own; otherwise
    // the launch could go on in the middle of a move.
    if (model_.busy()) return;
    if (button == PlacementView::Button::move)
        model_.run();
    else
        model_.stay();
}

void PlacementWindow::pointerMoved() { setCursor(controls().hovered() ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void PlacementWindow::keyElsewhere(QKeyEvent* event) {
    switch (event->key()) {
        // The move is the window's default button.
        case Qt::Key_Return:
        // Calls press() without looking at the enabled flag and relies on its busy check to ignore
        // Return during a move.
        case Qt::Key_Enter: press(PlacementView::Button::move); return;
        default: QWidget::keyPressEvent(event);
    }
}

void PlacementWindow::closeEvent(QCloseEvent* event) {
    // answer() also comes through here by way of close(), but with answered_ already set, so it
    // does not quit.
    event->accept();
    // Closed without an answer: the user chose neither, and the app ends.
    if (!answered_ && quit_) quit_();
}

// --- The launch's offer ---------------------------------------------------------------------

std::function<bool(std::function<void()>)> placementOffer(Settings& settings,
                                                          AppPlacement::Relaunch relaunch) {
    // The settings are captured by reference and must outlive the returned function; relaunch is
    // copied.
    return [&settings, relaunch](std::function<void()> stay) {
        const QVariant skipped = settings.value(SettingKey::placementSkipped);
        const std::optional<AppPlacement::Place> place = AppPlacement::prompt(
            relaunch.bundle,
            skipped.isValid() ? std::optional<std::string>(skipped.toString().toStdString()) : std::nullopt,
            relaunch.home, RunningPrograms::onReadOnlyMount(relaunch.bundle));
        // Nothing to ask: stay is left uncalled, and false tells the caller so.
        if (!place) return false;
        // Created with an empty stay callback because the real one needs a pointer to this window;
        // setStay() supplies it before the window is shown.
        auto* window = new PlacementWindow(
            *place, settings, relaunch.bundle.string(),
            AppPlacement::destinationFolder(relaunch.home, *relaunch.files),
            [relaunch](std::function<void(std::optional<QString>)> done) {
                AppPlacement::moveAndRelaunch(relaunch, std::move(done));
            },
            {});
        QPointer<PlacementWindow> kept(window);
        // Released on a later turn, once the window that called it has closed.
        window->setStay([kept, stay] {
            if (stay) stay();
            // stay() may already have led to the window's destruction, in which case kept is
            // empty. This callback is itself stored in the window, so deleting it directly would
            // destroy the callback while it runs.
            if (kept) kept->deleteLater();
        });
        // Whole on the screen, title bar included, however small the screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            WindowFit::fitDrawing(*window, PlacementView::size, screen->availableGeometry());
        window->show();
        window->raise();
        window->activateWindow();
        // True means only that the question is on screen; the answer arrives later through stay.
        return true;
    };
}

}  // namespace pindle
