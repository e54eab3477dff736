/*
 * Carries the first-run window's two endings to its owner: completing the steps and closing the
 * window are reported separately, and `finish` does not itself close anything.
 */
#include "onboarding/OnboardingWindow.h"

#include <QCloseEvent>

namespace pindle {

OnboardingWindow::OnboardingWindow(std::function<void()> finished, std::function<void()> closed,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window), finished_(std::move(finished)), closed_(std::move(closed)) {
    setWindowTitle(QStringLiteral("Pindle"));
    resize(defaultSize);
}

void OnboardingWindow::finish() {
    if (finished_) finished_();
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The base class handles the event first; a refused close leaves the window open, so `closed_`
    // must not run then.
    if (event->isAccepted() && closed_) closed_();
}

}  // namespace pindle
