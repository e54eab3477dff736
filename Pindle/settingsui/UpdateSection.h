#pragma once
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

namespace pindle {

class Clock;
class Opener;
class Settings;
class SettingsSection;
class UpdateCheck;

// The "Güncelleme" section of the About pane: the newer release with its notes and a download
// button, the last check's state with "Şimdi denetle", and the switch for the notifications.
namespace UpdateSectionView {

struct Offer {
    QString title;               // "Pindle 1.4"
    std::vector<QString> notes;  // "• …" each
};
struct Content {
    std::optional<Offer> offer;  // while a newer release is known, skipped or not
    QString status;
    bool checkEnabled = true;
    bool notify = true;          // "updateCheck"
};

inline const QString header = QStringLiteral("Güncelleme");
inline const QString download = QStringLiteral("İndir");
inline const QString checkNow = QStringLiteral("Şimdi denetle");
inline const QString notifyTitle = QStringLiteral("Yeni sürüm çıkınca haber ver");
inline const QString instruction = QStringLiteral(
    "İndir, Pindle’ten çık ve yeni kopyayı Uygulamalar’daki eskisinin üstüne koy. Ayarların ve "
    "bağlantıların kalır.");
QString footer();

Content content(const UpdateCheck& update);

}  // namespace UpdateSectionView

// The section as a widget for a settings form; it follows the update check and the switch.
class UpdateSection : public QWidget {
    Q_OBJECT

public:
    UpdateSection(UpdateCheck& update, Settings& settings, Clock& clock, Opener& opener,
                  QWidget* parent = nullptr);

    SettingsSection& section() { return *section_; }

    // Builds the rows from the update check now.
    void rebuild();

private:
    void rebuildSoon();

    UpdateCheck& update_;
    Settings& settings_;
    Clock& clock_;
    Opener& opener_;
    SettingsSection* section_;
    bool pending_ = false;
};

}  // namespace pindle
