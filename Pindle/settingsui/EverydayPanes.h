#pragma once
#include <QString>
#include <QWidget>

#include "RivirOzid/AppName.h"
#include "onboarding/Permissions.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace pindle {

struct SettingsServices;

// "Genel": starting at login, the screens that get a panel, how soon a panel that opened by
// itself closes, how long finished conversations stay listed, and the onboarding again.
class GeneralPane : public QWidget {
    Q_OBJECT

public:
    explicit GeneralPane(SettingsServices& services, QWidget* parent = nullptr);

    QCheckBox* loginSwitch() const { return login_; }
    // The login item's failure; hidden while empty.
    QLabel* message() const { return message_; }

    inline static const QString collapseNote = QStringLiteral(
        "Kendiliğinden açılan panel bu kadar sonra kapanır; biten sohbetler listede seçtiğin süre "
        "kadar kalır.");

private:
    // Registers or removes the login item; on failure shows why and puts the switch where the
    // item really is, which runs this again for the corrected value.
    void applyLogin(bool on);

    SettingsServices& services_;
    QCheckBox* login_;
    QLabel* message_;
};

// "Bildirimler": how long replies and decisions are held, and the event sounds.
class NotificationsPane : public QWidget {
    Q_OBJECT

public:
    explicit NotificationsPane(SettingsServices& services, QWidget* parent = nullptr);

    inline static const QString windowsNote = QString::fromStdString(
        "Biten bir sohbete " + AppName::stripIn(AppName::Case::ablative) +
        " yanıt yazabileceğin süre ve bir onay sorusunun açık kalacağı süre. Sohbetin terminali öndeyse "
        "ve " + AppName::stripIn(AppName::Case::dative) + " yönelmezsen terminal birkaç saniyede serbest kalır.");
};

// "Görünüm": the darkness of the panel's glass and the effect when a message arrives.
class AppearancePane : public QWidget {
    Q_OBJECT

public:
    explicit AppearancePane(SettingsServices& services, QWidget* parent = nullptr);

    // Why pictures of the screen cannot be had, as the onboarding's screen card reads it too.
    using CaptureBlock = pindle::CaptureBlock;

    // The note under the effect picker while the chosen effect cannot play as chosen; empty
    // when there is none.
    static QString captureNote(const QString& wave, CaptureBlock block);

private:
    void showCaptureRow();

    SettingsServices& services_;
    CaptureBlock block_;
    QWidget* captureRow_;
    QLabel* captureText_;
    // Asks again: a compositing manager may have started since.
    QPushButton* recheck_;
};

}  // namespace pindle
