#pragma once
#include <filesystem>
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
// How to install a newer release over `bundle`, the running copy's folder: the note names the
// folder it lies in.
QString instruction(const std::filesystem::path& bundle);
QString footer();

Content content(const UpdateCheck& update);

}  // namespace UpdateSectionView

// The section as a widget for a settings form; it follows the update check and the switch.
class UpdateSection : public QWidget {
    Q_OBJECT

public:
    // `bundle` is the running copy's folder, which a newer release replaces.
    UpdateSection(UpdateCheck& update, Settings& settings, Clock& clock, Opener& opener,
                  std::filesystem::path bundle, QWidget* parent = nullptr);

    SettingsSection& section() { return *section_; }

    // Builds the rows from the update check now.
    void rebuild();

private:
    void rebuildSoon();

    UpdateCheck& update_;
    Settings& settings_;
    Clock& clock_;
    Opener& opener_;
    std::filesystem::path bundle_;
    SettingsSection* section_;
    bool pending_ = false;
};

}  // namespace pindle
