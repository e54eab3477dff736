#pragma once
#include <functional>

#include <QWidget>

namespace pindle {

// The first-run window, 920 × 620. It runs `finished` when the user completes the onboarding
// and `closed` when the window closes; its screens come with the onboarding itself.
class OnboardingWindow : public QWidget {
    Q_OBJECT

public:
    OnboardingWindow(std::function<void()> finished, std::function<void()> closed,
                     QWidget* parent = nullptr);

    // The user completed the last step.
    void finish();

    static constexpr QSize defaultSize{920, 620};

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> finished_;
    std::function<void()> closed_;
};

}  // namespace pindle
