/*
 * Decides whether the app runs from a lasting place, and if not, copies it to an applications
 * folder and starts it from there. The new copy is built in full under a temporary name, then an
 * older one goes to the trash, and a rename puts the new one in place. File operations go through
 * the Files interface, and failures the user should read travel as MoveError. moveAndRelaunch()
 * ties this together: it checks for a running copy, copies on a worker thread, then writes the
 * menu entry, launches and quits on the main thread.
 */
#include "settings/AppPlacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "RivirOzid/Files.h"
#include "RivirOzid/FolderTrust.h"
#include "RivirOzid/InstallerError.h"
#include "RivirOzid/Places.h"
#include "platform/LoginItem.h"

namespace pindle::AppPlacement {

namespace fs = std::filesystem;

namespace {

// The path as compared: "." and ".." resolved, no trailing slash.
std::string plainPath(const fs::path& path) {
    // Works on the text alone and follows no links: "/opt/x/../Pindle/" becomes "/opt/Pindle". A
    // lone "/" keeps its slash.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The added slash keeps "/optical/Pindle" from counting as under "/opt"; a folder is not under
// itself either. Both arguments must already be plain paths.
bool under(const std::string& path, const std::string& folder) {
    return path.starts_with(folder + "/");
}

// Why a file operation failed, in the user's words where we know them.
std::string reason(const std::error_code& code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        // On Linux both categories carry errno values, so one table serves them.
        switch (code.value()) {
            case EACCES:
            case EPERM: return "izin yok";
            case ENOSPC:
            case EDQUOT: return "diskte yer kalmadı";
            case EROFS: return "salt okunur bir yer";
            case ENOENT: return "dosya bulunamadı";
            case EEXIST:
            case ENOTEMPTY: return "aynı adda bir şey var";
            default: break;
        }
    }
    // The C library's own description is English: the number at least tells it apart.
    return "sistem hata kodu " + std::to_string(code.value());
}

std::string quoted(const fs::path& path) { return "“" + path.string() + "”"; }

// A fresh name for a copy on its way to `final`, named as every temporary of ours is.
fs::path temporaryCopy(const fs::path& final) {
    // Id128 is 32 hex digits without braces or dashes; the first six go into the name.
    // removeStaleCopies() looks for names of this kind.
    const std::string digits = QUuid::createUuid().toString(QUuid::Id128).toUpper().toStdString();
    return pindle::Files::temporaryName(final, std::string_view(digits).substr(0, 6));
}

// Takes the group's and others' write from a copied file or folder and everything in it: the
// source's modes may be the umask's, and the copy runs for everyone who starts it.
void closeToOthers(const fs::path& path) {
    const auto close = [](const fs::path& each) {
        struct stat info {};
        // lstat sees a link itself, and links are passed over because chmod would change their
        // target instead. The mask takes only the two write bits away: 0775 becomes 0755 and 0664
        // becomes 0644, while the special bits stay.
        bool done = ::lstat(each.c_str(), &info) == 0;
        if (done && !S_ISLNK(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            done = ::chmod(each.c_str(), info.st_mode & 07755) == 0;
        if (!done) throw fs::filesystem_error("close", each, std::error_code(errno, std::generic_category()));
    };
    close(path);
    // A single file or a link ends here; only a real folder is walked, and the walk does not enter
    // linked folders.
    if (!fs::is_directory(fs::symlink_status(path))) return;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) close(entry.path());
}

class SystemFiles final : public Files {
public:
    bool writable(const fs::path& folder) override { return ::access(folder.c_str(), W_OK) == 0; }
    bool exists(const fs::path& path) override {
        // Looks at the entry itself, so a dangling link still exists and is moved out of the way
        // like any older copy. A path that cannot be examined counts as absent.
        std::error_code error;
        return fs::exists(fs::symlink_status(path, error));
    }
    void makeFolders(const fs::path& folder) override {
        // Whoever could change a folder on the way could swap the program the menu entry and
        // the login item start.
        const std::vector<fs::path> exposed =
            pindle::Files::exposedFoldersOnWay(Places::home().value_or("/"), folder);
        if (!exposed.empty()) throw MoveError(exposedFoldersText(exposed));
        pindle::Files::check(pindle::Files::makeFolders(folder, 0755));
    }
    void copy(const fs::path& from, const fs::path& to) override {
        // Links are copied as links, not as what they point to.
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        closeToOthers(to);
    }
    void trash(const fs::path& path) override {
        if (!QFile::moveToTrash(QString::fromStdString(path.string())))
            throw MoveError("Eski kopya Çöp’e gönderilemedi; yerinde duruyor.");
    }
    void rename(const fs::path& from, const fs::path& to) override { fs::rename(from, to); }
    // Runs while another failure is being handled, so its own errors are dropped and the first one
    // stays the one reported.
    void removeAll(const fs::path& path) noexcept override {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

Place of(const fs::path& bundle, const fs::path& home, bool readOnlyMount) {
    const std::string path = plainPath(bundle);
    // A system install, on a read-only /usr too, is where it belongs; so is one in the
    // user's own applications folder.
    if (under(path, "/opt") || under(path, "/usr") || under(path, plainPath(home) + "/Applications"))
        return Place::applications;
    // "/run/media/user/disk/Pindle" matches "/run" and is temporary; "/home/user/Downloads/Pindle"
    // matches nothing here, and the mount decides.
    for (const char* passing : {"/tmp", "/run", "/media", "/mnt"})
        if (under(path, passing)) return Place::temporary;
    return readOnlyMount ? Place::temporary : Place::elsewhere;
}

std::optional<Place> prompt(const fs::path& bundle, const std::optional<std::string>& skipped,
                            const fs::path& home, bool readOnlyMount) {
    switch (of(bundle, home, readOnlyMount)) {
        case Place::applications: return std::nullopt;
        case Place::temporary: return Place::temporary;
        case Place::elsewhere:
            // A skip holds for exactly the path it was given for, so the offer returns once the
            // app lies elsewhere. For a temporary place the skip is not consulted at all.
            if (skipped && *skipped == bundle.string()) return std::nullopt;
            return Place::elsewhere;
    }
    return std::nullopt;
}

// Needs all three: another process, the app's executable name, and the destination as its folder.
// A copy running from another folder does not count.
bool isOtherCopy(const RunningPrograms::Program& program, const fs::path& destination, pid_t self) {
    return program.pid != self && program.executable.filename() == executableName &&
           plainPath(program.executable.parent_path()) == plainPath(destination);
}

std::unique_ptr<Files> systemFiles() { return std::make_unique<SystemFiles>(); }

std::string runningText(const fs::path& destination) {
    return Places::shown(destination, bundleName) + " şu an açık. Önce ondan çık, sonra yeniden dene.";
}

fs::path destinationFolder(const fs::path& home, Files& files) {
    // "/opt" is taken only if this user may write there; otherwise the copy goes to the folder
    // that of() accepts under the home.
    return files.writable("/opt") ? fs::path("/opt") : home / "Applications";
}

// Returns the installed folder or throws. On each failure after the temporary name is chosen, the
// temporary copy is removed first, so a failed attempt leaves no half-made app under the final
// name.
fs::path copy(const fs::path& source, const fs::path& folder, Files& files) {
    try {
        files.makeFolders(folder);
    } catch (const fs::filesystem_error& error) {
        throw MoveError(quoted(folder) + " klasörü oluşturulamadı (" + reason(error.code()) + ").");
    }
    const fs::path final = folder / bundleName;
    const fs::path temporary = temporaryCopy(final);

    // The whole new copy first, under its temporary name.
    try {
        files.makeFolders(temporary);
        // Parts the source lacks are skipped; the executable alone is required, and checked below.
        for (const std::string& part : bundleParts)
            if (files.exists(source / part)) files.copy(source / part, temporary / part);
        if (!files.exists(temporary / executableName))
            throw MoveError("Kopya eksik kaldı: uygulamanın kendisi kopyalanamadı.");
    } catch (const fs::filesystem_error& error) {
        files.removeAll(temporary);
        throw MoveError("Kopyalanamadı (" + reason(error.code()) + ").");
    } catch (...) {
        // Also catches the MoveError thrown just above, whose text goes on to the user unchanged.
        files.removeAll(temporary);
        throw;
    }

    // Only then does an older copy make room.
    if (files.exists(final)) {
        // If the old copy cannot be trashed, the new one is given up and nothing is renamed.
        try {
            files.trash(final);
        } catch (...) {
            files.removeAll(temporary);
            throw;
        }
    }
    try {
        files.rename(temporary, final);
    } catch (const fs::filesystem_error& error) {
        files.removeAll(temporary);
        throw MoveError("Yeni kopya yerine konamadı (" + reason(error.code()) +
                        "); eski kopya Çöp’te.");
    }
    return final;
}

// Clears temporary copies that an interrupted move left behind and returns how many went
// completely. `before` spares newer ones: a folder changed at that moment or later stays, as it
// may still be in the making.
std::size_t removeStaleCopies(const fs::path& folder, fs::file_time_type before) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!pindle::Files::isTemporaryOf(folder / bundleName, it->path().filename().string()))
            continue;
        struct stat info {};
        // Only a real folder owned by this user is removed, not a link or a file that happens to
        // bear such a name.
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        std::error_code timeError;
        const fs::file_time_type changed = fs::last_write_time(it->path(), timeError);
        if (timeError || changed >= before) continue;
        std::error_code removeError;
        if (fs::remove_all(it->path(), removeError) > 0 && !removeError) ++removed;
    }
    return removed;
}

std::optional<std::string> menuEntry(const fs::path& executable) {
    // Without a usable Exec value there is no entry at all, rather than one that starts nothing.
    const std::optional<std::string> exec = LoginItem::execValue(executable.string());
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pindle\n"
           "Comment=Kodlama ajanlarının oturumları, izin istekleri ve limitleri\n"
           "Exec=" + *exec + "\n"
           "Terminal=false\n"
           "Categories=Development;Utility;\n";
}

// Call on the main thread. `done` gets nothing on success and the text for the user on failure;
// after a failure this process keeps running.
void moveAndRelaunch(Relaunch relaunch, std::function<void(std::optional<QString>)> done) {
    const fs::path folder = destinationFolder(relaunch.home, *relaunch.files);
    const fs::path destination = folder / bundleName;
    // Answered on a later turn of the main loop, like every other outcome.
    auto answer = [done](std::optional<QString> failure) {
        QMetaObject::invokeMethod(
            qApp, [done, failure] { done(failure); }, Qt::QueuedConnection);
    };
    // Asked before any copying, since the move would send the running copy's files to the trash.
    for (const RunningPrograms::Program& program : relaunch.running()) {
        if (isOtherCopy(program, destination, relaunch.self)) {
            answer(QString::fromStdString(runningText(destination)));
            return;
        }
    }

    struct Outcome {
        fs::path installed;
        std::optional<std::string> failure;
    };
    // Copying can take long, so it runs on a worker thread with captured values of its own. The
    // exceptions become an Outcome here, which the continuation reads.
    QtConcurrent::run([files = relaunch.files, source = relaunch.bundle, folder]() -> Outcome {
        try {
            return {copy(source, folder, *files), std::nullopt};
        } catch (const MoveError& error) {
            return {{}, error.what()};
        } catch (...) {
            // Any other exception's description is a programmer's English; and without an
            // answer the continuation never runs and the offer waits for good.
            return {{}, "Kopyalanamadı (beklenmedik bir hata)."};
        }
    }).then(qApp, [relaunch, done](const Outcome& outcome) {
        // With qApp as its context the continuation runs on the main thread, so the callbacks need
        // no locking among themselves.
        if (outcome.failure) {
            done(QString::fromStdString(*outcome.failure));
            return;
        }
        const fs::path executable = outcome.installed / executableName;
        // The menu entry is a convenience: the copy is in place and starts without it.
        if (const std::optional<std::string> entry = menuEntry(executable)) {
            // makeFolders gives an error code, so "not" means success. A failed write is ignored
            // on purpose.
            if (!pindle::Files::makeFolders(relaunch.entry.parent_path(), 0755))
                (void)pindle::Files::writeAtomically(relaunch.entry, *entry, 0644);
        }
        // Comes before the launch, so the new copy starts after this process has let go; takeBack
        // is called only if the launch fails. Either may be unset.
        if (relaunch.letGo) relaunch.letGo();
        if (!relaunch.launch(executable)) {
            if (relaunch.takeBack) relaunch.takeBack();
            done(QStringLiteral("Yeni kopya açılamadı; ") +
                 QString::fromStdString(quoted(outcome.installed)) + QStringLiteral(" içinde duruyor."));
            return;
        }
        // The answer comes before quitting, while the app is still there to handle it.
        done(std::nullopt);
        relaunch.quit();
    });
}

}  // namespace pindle::AppPlacement
