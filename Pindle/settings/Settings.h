#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QTimer>
#include <QString>
#include <QVariant>

#include <nlohmann/json_fwd.hpp>

#include "RivirOzid/Accounts.h"
#include "settings/SettingKeys.h"

namespace pindle {

// The app's preferences: typed values under the keys of SettingKeys, kept in one JSON file
// (by default ~/.config/Pindle/settings.json) that records each value's kind, so a Boolean
// stays a Boolean and 40.0 stays a real across launches. A change is announced with `changed`
// and written atomically, at once or, for values that change with every hook event, a moment
// later. Registered defaults live only in memory.
//
// Values are property-list values: bool, qint64, double, QString, QDateTime, QByteArray, and
// QVariantMap / QVariantList of those. Reads may come from any thread (the bridge asks for
// its windows on its own threads); writes and registration only from the main thread.
class Settings : public QObject {
    Q_OBJECT

public:
    // Bytes past which the file is refused unread (and never written over): the settings take
    // a few kilobytes, and the file is read on the main thread at start.
    static constexpr std::size_t fileLimit = 1024 * 1024;

    // Reads `file` now; a missing file is an empty store. A file that cannot be read as
    // settings is copied to "<file>.unreadable" before anything can overwrite it. Nothing is read
    // from a folder someone else could change (nor a sticky one others may write), nor a file
    // another account owns or may write (its mode or its ACL): the defaults hold, the file is
    // left alone, and writeFault() says why.
    explicit Settings(std::filesystem::path file, QObject* parent = nullptr);
    // The same, with the groups of the folders on the way to the file looked up in `accounts`.
    Settings(std::filesystem::path file, Accounts::Source accounts, QObject* parent = nullptr);
    // Writes what setSoon() left pending.
    ~Settings() override;

    const std::filesystem::path& file() const { return file_; }

    // The stored value, else a registered default, else invalid (the platform's untyped
    // lookup).
    QVariant object(std::string_view name) const;
    bool contains(std::string_view name) const;
    std::map<std::string, QVariant> registered() const;

    // What every reader of `key` sees: the stored value when it has the key's kind and is
    // usable (brought into range), else the registered default, else the key's own default;
    // invalid when the key has none.
    QVariant value(SettingKey key) const;
    bool flag(SettingKey key) const { return value(key).toBool(); }
    qint64 integer(SettingKey key) const { return value(key).toLongLong(); }
    double real(SettingKey key) const { return value(key).toDouble(); }
    QString text(SettingKey key) const { return value(key).toString(); }
    QVariantMap dictionary(SettingKey key) const { return value(key).toMap(); }

    // Stores any property-list value under any name and writes the file; false for a value of
    // another kind, and false when the file could not be written (the value then holds until
    // the app ends, and writeFault() says why).
    bool set(std::string_view name, const QVariant& value);
    // The same, but the file is written a moment later (or at flush()): for values that change
    // with every hook event, so that a burst of them costs one write. A failed write shows only
    // in writeFault().
    bool setSoon(std::string_view name, const QVariant& value);
    // Writes a pending change now.
    void flush();
    // Stores a value of the key's kind (an integer for a real key counts); false otherwise or
    // when the file could not be written, as above.
    bool set(SettingKey key, const QVariant& value);
    void remove(std::string_view name);
    void remove(SettingKey key);

    // Defaults that lookups see while a key is missing. Never written to the file.
    void registerDefaults(const std::vector<std::pair<std::string, QVariant>>& defaults);

    // Start-up: normalise "replyWindow", mark the migration done, register the nine launch
    // defaults. Writes no other key.
    void prepareForLaunch();

    // Why the last write failed, or why the file is left alone (it exists but cannot be read);
    // empty after a good write.
    const QString& writeFault() const { return writeFault_; }

    // Whether `value` is of the kind `type` stores (any number for a real).
    static bool holds(SettingType type, const QVariant& value);

signals:
    void changed(const QString& name);
    // A write failed, or one succeeded after a failure: writeFault() changed.
    void writeFaultChanged();

private:
    static constexpr int writeDelayMs = 1000;

    void load();
    // Leaves the file unread and alone for this run, telling the log `problem` and the user `why`.
    void refuseUnread(const std::string& problem, const std::string& why);
    std::string unreadableCause() const;
    bool store(std::string_view name, const QVariant& value, bool later);
    bool save(const std::string& bytes);
    void setWriteFault(QString fault);
    // Says why a write failed on standard error, unless the last failure had the same cause.
    void logOnce(const std::string& cause);
    QVariant objectLocked(const std::string& name) const;

    std::filesystem::path file_;
    Accounts::Source accounts_;
    // Guards the three maps below; never held while signals are emitted.
    mutable std::mutex lock_;
    std::map<std::string, QVariant> values_;
    std::map<std::string, QVariant> registered_;
    // The file's entries in their order, including any this build cannot read, so that a
    // rewrite keeps them. Held by pointer so that the header needs only the JSON declarations.
    std::unique_ptr<nlohmann::ordered_json> document_;
    QString writeFault_;
    // The cause of the failure last logged; none after a good write.
    std::optional<std::string> loggedCause_;
    // Why the file was left unread, for the log: it is never replaced in this run.
    std::optional<std::string> refusal_;
    // Main thread only: the document setSoon() has yet to write.
    std::optional<std::string> pendingBytes_;
    QTimer pendingTimer_;
};

}  // namespace pindle
