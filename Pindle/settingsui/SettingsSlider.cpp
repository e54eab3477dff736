/*
 * Maps a range of real values onto the whole positions of a QSlider and shows the value as text
 * beside it. A user's move goes from position to value through valueAt and is emitted as moved;
 * setValue goes the other way through positionOf and emits nothing. The range and step are fixed
 * at construction.
 */
#include "settingsui/SettingsSlider.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

namespace pindle {

namespace {

// A continuous slider still moves in whole positions; this many make it look smooth.
constexpr int continuousPositions = 1000;

}  // namespace

SettingsSlider::SettingsSlider(const QString& title, double low, double high, std::optional<double> step,
                               Label label, QWidget* parent)
    : QWidget(parent), low_(low), high_(high), step_(step), label_(std::move(label)), value_(low),
      title_(new QLabel(title, this)), slider_(new QSlider(Qt::Horizontal, this)), text_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    title_->setTextFormat(Qt::PlainText);
    text_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    row->addWidget(title_, 1);
    auto* content = new QWidget(this);
    content->setFixedWidth(250);
    auto* stack = new QHBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    slider_->setRange(0, positions());
    slider_->setAccessibleName(title);
    stack->addWidget(slider_, 1);
    // Digits of one width, so the text does not jitter while the slider moves.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(text_->font().pointSizeF());
    text_->setFont(digits);
    text_->setForegroundRole(QPalette::PlaceholderText);
    text_->setFixedWidth(48);
    text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stack->addWidget(text_);
    row->addWidget(content, 0, Qt::AlignRight | Qt::AlignVCenter);
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        value_ = valueAt(position);
        text_->setText(label_(value_));
        emit moved(value_);
    });
    // Needed for the first text: the slider already stands at 0, so it would send no valueChanged.
    setValue(low);
}

int SettingsSlider::positions() const {
    if (!step_ || *step_ <= 0) return continuousPositions;
    // From 5 to 60 in steps of 5 gives 11, so the slider runs from 0 to 11 with 12 stops. At least
    // 1, so valueAt never divides by zero.
    return std::max(1, static_cast<int>(std::lround((high_ - low_) / *step_)));
}

double SettingsSlider::valueAt(int position) const {
    const int last = positions();
    position = std::clamp(position, 0, last);
    // The cap matters when the steps do not divide the range: 0 to 10 by 4 has 3 positions, and
    // the last would be 12.
    if (step_ && *step_ > 0) return std::min(high_, low_ + position * *step_);
    return low_ + (high_ - low_) * position / last;
}

int SettingsSlider::positionOf(double value) const {
    // An empty range has no share to compute and would divide by zero.
    if (high_ <= low_) return 0;
    const double share = (std::clamp(value, low_, high_) - low_) / (high_ - low_);
    // On 5 to 60 by 5, 30 is 25/55 of the way, times 11 is position 5, and valueAt(5) gives 30
    // again.
    return static_cast<int>(std::lround(share * positions()));
}

void SettingsSlider::setValue(double value) {
    // value_ and the text keep the value given, not the nearest stop: 32 on that range shows as 32
    // with the handle at 30. Infinities and NaN become the low end.
    value_ = std::isfinite(value) ? std::clamp(value, low_, high_) : low_;
    const QSignalBlocker quiet(slider_);
    slider_->setValue(positionOf(value_));
    text_->setText(label_(value_));
}

// Cuts the fraction off instead of rounding: 4.9 reads "4 sn".
QString SettingsSlider::seconds(double value) {
    return QString::number(static_cast<long long>(std::trunc(value))) + QStringLiteral(" sn");
}

// Takes a share, so 0.5 reads "%50", with the sign in front as Turkish writes it.
QString SettingsSlider::percent(double value) {
    return QStringLiteral("%") + QString::number(static_cast<long long>(std::trunc(value * 100)));
}

}  // namespace pindle
