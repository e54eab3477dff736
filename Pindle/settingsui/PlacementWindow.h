#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "ui/DisplayList.h"
#include "settings/AppPlacement.h"
#include "ui/PaintedHost.h"

namespace pindle {

class Settings;

// The offer to move the app, as the window shows it: where the app lies, whether a move runs,
// and why the last one failed. Main thread.
class PlacementModel : public QObject {
    Q_OBJECT

public:
    // Runs the move; `done` gets nothing on success (the app is quitting by then) or why it
    // failed, in the user's words.
    using Move = std::function<void(std::function<void(std::optional<QString> failure)> done)>;

    PlacementModel(AppPlacement::Place place, Move move, std::function<void()> stay,
                   QObject* parent = nullptr);

    // The primary button: one move at a time.
    void run();
    // The quiet button: go on from here.
    void stay();

    AppPlacement::Place place() const { return place_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& failure() const { return failure_; }

signals:
    void changed();

private:
    AppPlacement::Place place_;
    Move move_;
    std::function<void()> stay_;
    bool busy_ = false;
    std::optional<QString> failure_;
};

// What the placement window draws, 920 × 620 points.
namespace PlacementView {

inline constexpr QSizeF size{920, 620};

enum class Button { move, stay };
struct Hit {
    Button button;
    QRectF rect;
    bool enabled = true;
};
struct Pointer {
    std::optional<Button> hovered;
    std::optional<Button> pressed;
    std::optional<Button> focused;  // reached with the keyboard
};
struct Drawing {
    DisplayList list;
    std::vector<Hit> hits;
};

// The texts name `folder`, the applications folder the move goes to, as the user is told it
// ("~/Applications", "/opt").
QString headline(const QString& folder);
QString lead(AppPlacement::Place place, const QString& folder);
// The line under the lead: what the move does, or why it failed.
QString information(const std::optional<QString>& failure, const QString& folder);
QString moveLabel(bool busy, bool failed, const QString& folder);
inline const QString stayLabel = QStringLiteral("Buradan devam et");

Drawing build(AppPlacement::Place place, const QString& folder, bool busy,
              const std::optional<QString>& failure, const Pointer& pointer);

}  // namespace PlacementView

// The window that asks, at a launch by a person, whether to move the app into an applications
// folder; the rest of the launch waits for its answer. Closing it unanswered quits the app.
// Its two buttons are the window's own controls: Tab and Shift+Tab step between them, Space
// presses the one the keyboard is on, Return the move unless the keyboard brought its ring to
// the other.
class PlacementWindow : public PaintedHost {
    Q_OBJECT

public:
    // `bundle` is the running bundle's path as stored when the user keeps it; `destination`
    // the folder the move puts it in; `stay` goes on with the launch.
    PlacementWindow(AppPlacement::Place place, Settings& settings, std::string bundle,
                    const std::filesystem::path& destination, PlacementModel::Move moving,
                    std::function<void()> stay, QWidget* parent = nullptr);
    void setStay(std::function<void()> stay) { stay_ = std::move(stay); }
    // What closing the window unanswered does: the app quits.
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }

    // Go on from the current place: an ordinary folder is remembered so that it is not asked
    // about again; the window closes and the launch goes on.
    void answer();

    PlacementModel& model() { return model_; }
    // The destination as the texts name it.
    const QString& folder() const { return folder_; }
    // What the pointer and the keyboard are on, as drawn.
    PlacementView::Pointer pointer() const;

protected:
    DisplayList paintedList() override;
    void pointerMoved() override;
    void keyElsewhere(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::optional<PlacementView::Button> buttonAt(QPointF at) const;
    void press(PlacementView::Button button);

    Settings& settings_;
    std::string bundle_;
    QString folder_;  // the destination as the texts name it
    std::function<void()> stay_;
    std::function<void()> quit_ = [] { QCoreApplication::quit(); };
    PlacementModel model_;
    bool answered_ = false;
};

// The launch's offer to move the app (AppDelegate's `offerPlacement`): shows the window and
// answers true when the running bundle should be asked about, false otherwise.
std::function<bool(std::function<void()> stay)> placementOffer(Settings& settings,
                                                               AppPlacement::Relaunch relaunch);

}  // namespace pindle
