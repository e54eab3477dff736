#pragma once
#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

class QLabel;
class QSlider;

namespace pindle {

// A labelled slider row of the settings panes: the title on the left and, in a 250-point
// stack on the right, the slider and its value's text (secondary, 48 points, right-aligned).
class SettingsSlider : public QWidget {
    Q_OBJECT

public:
    using Label = std::function<QString(double)>;

    // Without a `step` the slider is continuous.
    SettingsSlider(const QString& title, double low, double high, std::optional<double> step,
                   Label label, QWidget* parent = nullptr);

    double value() const { return value_; }
    // Shows `value` (held to the range); announces nothing.
    void setValue(double value);
    // What the user's drag lands on for slider position `position` (0 … positions()).
    double valueAt(int position) const;
    int positions() const;

    QSlider* slider() const { return slider_; }
    QLabel* valueText() const { return text_; }
    QLabel* titleText() const { return title_; }

    // "40 sn": whole seconds, truncated.
    static QString seconds(double value);
    // "%40": a fraction as whole percent, truncated.
    static QString percent(double value);

signals:
    // The user moved the slider.
    void moved(double value);

private:
    int positionOf(double value) const;

    double low_;
    double high_;
    std::optional<double> step_;
    Label label_;
    double value_;
    QLabel* title_;
    QSlider* slider_;
    QLabel* text_;
};

}  // namespace pindle
