/*
 * Turns failures into the short Turkish lines the user reads. userText takes the code, object and
 * path out of an exception, kindOf sorts that code into a Kind, and textOf sends the Kind to
 * configFileText for an agent's settings file or to objectText for another object. ObjectFault
 * goes the same way while it is being constructed, so the user's text is already part of its
 * message. The error category that lets InstallerError values travel as std::error_code lives here
 * too, and kindOf recognises them by it.
 */
#include "RivirOzid/InstallerError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "RivirOzid/Files.h"
#include "RivirOzid/Places.h"
#include "RivirOzid/Text.h"

namespace pindle {

namespace {

// The start of every text about a folder on the way to ours that someone else could change.
constexpr std::string_view exposedLead = "Pindle klasörüne giden yoldaki bir klasör";

class InstallerCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "pindle.installer"; }
    // An error_code can be built from any int, so a value outside the enum falls past the switch
    // to the general line. configFileText shows these texts as they are, and exposedText does so
    // when it has no path.
    std::string message(int value) const override {
        switch (static_cast<InstallerError>(value)) {
            case InstallerError::invalidConfig:
                return "Ayar dosyası beklenen biçimde değil, dokunulmadı.";
            case InstallerError::concurrentChange:
                return "Ayar dosyası o sırada değişti. Yeniden dene.";
            case InstallerError::unsafePath:
                return "Ayar dosyası bir sembolik bağ, dokunulmadı.";
            case InstallerError::exposedFolder:
                return std::string(exposedLead) + " başkalarınca yazılabilir.";
        }
        return "Bilinmeyen bir kurulum hatası.";
    }
};

// The failures a user is told apart, whatever their source.
enum class Kind {
    invalidConfig,
    concurrentChange,
    unsafePath,
    exposedFolder,
    invalidJson,
    notFound,
    noPermission,
    noSpace,
    readOnly,
    isFolder,
    notFolder,
    tooManyLinks,
    nameTooLong,
    inputOutput,
    busy,
    tooLarge,
    notRegular,
    occupied,
    unexpected,  // a failure of no kind above: told by its number, never by the C library's text
};

// The switch has no default, so a compiler that checks enum switches can point out a missing
// InstallerError. A number cast from outside the enum ends as unexpected.
Kind kindOf(InstallerError error) {
    switch (error) {
        case InstallerError::invalidConfig: return Kind::invalidConfig;
        case InstallerError::concurrentChange: return Kind::concurrentChange;
        case InstallerError::unsafePath: return Kind::unsafePath;
        case InstallerError::exposedFolder: return Kind::exposedFolder;
    }
    return Kind::unexpected;
}

// The category is looked at before the number, because one number means different things in
// different categories: InstallerError::concurrentChange is 1, and so is EPERM on Linux. The
// generic and system categories are read alike, since on POSIX systems both carry errno values.
Kind kindOf(const std::error_code& code) {
    if (code.category() == installerCategory()) return kindOf(static_cast<InstallerError>(code.value()));
    // Numbers of a foreign category, such as the iostream one, are not errno values and must not
    // reach the switch below.
    if (code.category() != std::generic_category() && code.category() != std::system_category())
        return Kind::unexpected;
    switch (code.value()) {
        case ENOENT: return Kind::notFound;
        case EACCES:
        case EPERM: return Kind::noPermission;
        case ENOSPC:
        case EDQUOT: return Kind::noSpace;
        case EROFS: return Kind::readOnly;
        case EISDIR: return Kind::isFolder;
        case ENOTDIR: return Kind::notFolder;
        case ELOOP: return Kind::tooManyLinks;
        case ENAMETOOLONG: return Kind::nameTooLong;
        case EIO: return Kind::inputOutput;
        case EBUSY: return Kind::busy;
        // Our whole-file reads refuse a file past their limit, and anything but a regular file,
        // with these two.
        case EFBIG: return Kind::tooLarge;
        case EINVAL: return Kind::notRegular;
        // EADDRINUSE is what bind reports for a taken socket address, so it is told like a file
        // that already exists.
        case EEXIST:
        case EADDRINUSE: return Kind::occupied;
        default: return Kind::unexpected;
    }
}

// 67108864 as "67.108.864": Turkish groups digits by three with a dot.
std::string grouped(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so an inserted dot never shifts the places still to come: 67108864 has
    // 8 digits, gets a dot at 5 (67108.864), then at 2 (67.108.864), and stops as 2 is not above
    // 3. A number of three digits or fewer stays as it is.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ".");
    return digits;
}

// An empty code, which userText passes for exceptions that carry none, has no number to show. On
// Linux, EPIPE would give "sistem hata kodu 32".
std::string unexpectedDetail(const std::error_code& code) {
    return code ? "sistem hata kodu " + std::to_string(code.value()) : "beklenmedik bir hata";
}

// The agents' settings files: the installer's own texts, which say which file on the agent's
// card around them.
std::string configFileText(Kind kind, const std::error_code& code, std::size_t sizeLimit) {
    switch (kind) {
        // These four kinds come only from kindOf(InstallerError), so the code's number is an
        // InstallerError and the category can turn it back into its text.
        case Kind::invalidConfig:
        case Kind::concurrentChange:
        case Kind::unsafePath:
        case Kind::exposedFolder: return installerCategory().message(code.value());
        case Kind::invalidJson: return "Ayar dosyası geçerli JSON değil, dokunulmadı.";
        case Kind::notFound: return "Dosya bulunamadı.";
        case Kind::noPermission: return "Ayar dosyasına yazma izni yok.";
        case Kind::noSpace: return "Diskte yer kalmamış.";
        case Kind::readOnly: return "Disk yalnız okunabilir.";
        case Kind::isFolder: return "Bu bir klasör, dosya değil.";
        case Kind::notFolder: return "Yoldaki bir öğe klasör değil.";
        case Kind::tooManyLinks: return "Yolda çok fazla sembolik bağ var.";
        case Kind::nameTooLong: return "Dosya adı çok uzun.";
        case Kind::inputOutput: return "Giriş/çıkış hatası.";
        case Kind::busy: return "Dosya kullanımda.";
        // The one case that uses `sizeLimit`; it must be the limit the read really had, or the
        // user is told a wrong number.
        case Kind::tooLarge:
            return "Ayar dosyası " + grouped(sizeLimit) + " bayttan büyük, dokunulmadı.";
        case Kind::notRegular: return "Ayar dosyası sıradan bir dosya değil, dokunulmadı.";
        case Kind::occupied: return "Ayar dosyasının yerinde başka bir şey var, dokunulmadı.";
        case Kind::unexpected: return "Ayar dosyası kullanılamadı (" + unexpectedDetail(code) + ").";
    }
    return "Ayar dosyası kullanılamadı.";
}

// The grammatical forms of an object's name the texts need.
struct Name {
    std::string nominative;  // "Kilit dosyası"
    std::string dative;      // "Kilit dosyasına"
    std::string genitive;    // "Kilit dosyasının"
};

// Turkish case endings change the word itself, so objectText picks a ready form instead of adding
// a suffix. A new FaultObject needs its three forms here, or it is told as a plain "Dosya".
Name nameOf(FaultObject object) {
    switch (object) {
        case FaultObject::configFile: return {"Ayar dosyası", "Ayar dosyasına", "Ayar dosyasının"};
        case FaultObject::folder: return {"Klasör", "Klasöre", "Klasörün"};
        case FaultObject::socket: return {"Köprü soketi", "Köprü soketine", "Köprü soketinin"};
        case FaultObject::lock: return {"Kilit dosyası", "Kilit dosyasına", "Kilit dosyasının"};
        case FaultObject::list: return {"Liste dosyası", "Liste dosyasına", "Liste dosyasının"};
        case FaultObject::loginItem: return {"Başlangıç kaydı", "Başlangıç kaydına", "Başlangıç kaydının"};
        case FaultObject::settings: return {"Ayarlar dosyası", "Ayarlar dosyasına", "Ayarlar dosyasının"};
    }
    return {"Dosya", "Dosyaya", "Dosyanın"};
}

// What to do when something that is not ours, or not safe, stands where the object should be.
std::string unsafeText(FaultObject object, const std::string& at) {
    switch (object) {
        case FaultObject::folder:
            return "Klasör güvenli değil" + at +
                   ": senin olmalı, bağ olmamalı ve başkalarına kapalı olmalı. İzinlerini daralt "
                   "(chmod 700) ya da başka bir yol seç.";
        case FaultObject::socket:
            return "Köprü soketinin yerinde başka bir şey var" + at +
                   ", dokunulmadı. Onu kaldır ya da PINDLE_SOCKET için başka bir yol seç.";
        case FaultObject::lock:
            return "Kilit dosyası senin sıradan bir dosyan değil" + at +
                   ", dokunulmadı. Onu kaldır, sonra yeniden dene.";
        case FaultObject::list:
            return "Liste dosyası bir sembolik bağ" + at + ", dokunulmadı. Onu kaldır ya da taşı.";
        case FaultObject::loginItem:
            return "Başlangıç kaydının yerinde başka bir şey var" + at + ", dokunulmadı. Onu kaldır ya da taşı.";
        case FaultObject::settings:
            return "Ayarlar dosyasının yerinde başka bir şey var" + at + ", dokunulmadı. Onu kaldır ya da taşı.";
        // Shares the closing line with a value outside the enum; textOf gives configFile its own
        // texts before objectText is reached.
        case FaultObject::configFile: break;
    }
    return "Ayar dosyası bir sembolik bağ, dokunulmadı.";
}

// The folder as a word for the shell, as the user is shown it: "~/…" keeps its tilde outside
// the quotes, which only a name with other characters than these needs.
std::string shellWord(const std::filesystem::path& folder) {
    const std::string shown = Places::shown(folder, "");
    // all_of is true for an empty text, so that is ruled out first and gets quoted. Letters
    // outside ASCII are not plain either: the bytes of a UTF-8 "ş" fail the test.
    const bool plain = !shown.empty() && std::all_of(shown.begin(), shown.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+,@%:=~").find(c) != std::string_view::npos;
    });
    if (plain) return shown;
    // A shell expands a tilde only outside quotes. For "~/My Folder" just "My Folder" is quoted;
    // with the whole word quoted, chmod would look for a folder literally called "~".
    if (shown.starts_with("~/")) return "~/" + Text::shellQuoted(shown.substr(2));
    return Text::shellQuoted(shown);
}

// A folder on the way to ours that someone else could change, and what puts it right: a folder
// others may write is closed to them; another user's folder is no place for ours.
std::string exposedText(const std::error_code& code, const std::filesystem::path& folder) {
    // Without a path there is no folder to name or look up, so the category's general line has to
    // do.
    if (folder.empty()) return installerCategory().message(code.value());
    const std::string lead = std::string(exposedLead) + " ";
    const std::string shown = Places::shown(folder, "");
    struct stat info {};
    // stat follows a link, so the owner is that of the folder reached. Root's folders are handled
    // like the user's own, and when stat fails the owner is unknown; both get the chmod text
    // below.
    if (::stat(folder.c_str(), &info) == 0 && info.st_uid != ::getuid() && info.st_uid != 0)
        return lead + "başka bir kullanıcının: " + shown + ". Yalnız senin klasörlerinden geçen bir yol seç.";
    return lead + "başkalarınca yazılabilir: " + shown + ". İzinlerini daralt: chmod go-w " + shellWord(folder);
}

// Joins a form of the object's name, its place and, where there is something to do, the advice. A
// Kind without a case of its own would end in the general line at the bottom.
std::string objectText(FaultObject object, Kind kind, const std::error_code& code,
                       const std::filesystem::path& path, std::size_t sizeLimit) {
    const Name name = nameOf(object);
    // Brings its own leading space and brackets, as in " (/tmp/a)", so the sentences below read
    // right with or without a path.
    const std::string at = path.empty() ? "" : " (" + path.string() + ")";
    switch (kind) {
        case Kind::unsafePath: return unsafeText(object, at);
        case Kind::exposedFolder: return exposedText(code, path);
        case Kind::concurrentChange:
            // For the socket and the lock this kind means that another running Pindle may hold
            // them, so trying again is not enough. The sentence needs the accusative, which Name
            // does not hold, hence the words written out here.
            if (object == FaultObject::socket || object == FaultObject::lock)
                return (object == FaultObject::socket ? "Köprü soketini" : "Kilit dosyasını") +
                       std::string(" başka bir Pindle tutuyor olabilir; onu kapat, sonra "
                                   "Ayarlar › Ajanlar ve izinler › Testi yenile.");
            return name.nominative + " o sırada değişti" + at + ". Yeniden dene.";
        case Kind::invalidConfig:
        case Kind::invalidJson:
            return name.nominative + " okunabilir biçimde değil" + at + ", dokunulmadı.";
        case Kind::notFound:
            return name.nominative + " ya da üstündeki bir klasör bulunamadı" + at +
                   ". Yolu denetle.";
        case Kind::noPermission:
            return name.dative + " erişim izni yok" + at + ". Sahibini ve izinlerini denetle.";
        case Kind::noSpace:
            return "Diskte yer kalmamış; " + name.nominative + " yazılamadı" + at +
                   ". Yer aç, sonra yeniden dene.";
        case Kind::readOnly:
            return "Disk yalnız okunabilir; " + name.nominative + " yazılamadı" + at + ".";
        case Kind::isFolder:
            return name.genitive + " yerinde bir klasör var" + at +
                   ", dokunulmadı. Onu kaldır ya da taşı.";
        case Kind::notFolder:
            return name.genitive + " yolundaki bir öğe klasör değil" + at + ". Yolu denetle.";
        case Kind::tooManyLinks:
            return name.genitive + " yolunda çok fazla sembolik bağ var" + at + ".";
        case Kind::nameTooLong:
            // A Unix socket address has a small fixed field for its path, far shorter than what
            // the file system allows, so the socket gets its own advice.
            if (object == FaultObject::socket)
                return "Köprü soketinin yolu çok uzun" + at +
                       ". PINDLE_SOCKET için 107 bayttan kısa bir yol seç.";
            return name.genitive + " yolu çok uzun" + at + ". Daha kısa bir yol seç.";
        case Kind::inputOutput:
            return name.nominative + " okunurken ya da yazılırken giriş/çıkış hatası oldu" + at +
                   ".";
        case Kind::busy: return name.nominative + " kullanımda" + at + ". Biraz sonra yeniden dene.";
        case Kind::tooLarge:
            return name.nominative + " " + grouped(sizeLimit) + " bayttan büyük" + at +
                   ", dokunulmadı.";
        case Kind::notRegular:
            return name.nominative + " sıradan bir dosya değil" + at +
                   ", dokunulmadı. Onu kaldır ya da taşı.";
        case Kind::occupied:
            // Gives the socket the same advice as unsafePath, which also offers PINDLE_SOCKET as a
            // way out.
            if (object == FaultObject::socket) return unsafeText(object, at);
            return name.genitive + " yerinde başka bir şey var" + at +
                   ", dokunulmadı. Onu kaldır ya da taşı.";
        case Kind::unexpected:
            return name.nominative + " kullanılamadı" + at + " (" + unexpectedDetail(code) + ").";
    }
    return name.nominative + " kullanılamadı" + at + ".";
}

// The one fork between the two sets of texts. `path` is dropped for an agent's settings file,
// whose texts do not name it.
std::string textOf(FaultObject object, Kind kind, const std::error_code& code,
                   const std::filesystem::path& path, std::size_t sizeLimit = Files::wholeFileLimit) {
    if (object == FaultObject::configFile) return configFileText(kind, code, sizeLimit);
    return objectText(object, kind, code, path, sizeLimit);
}

}  // namespace

// The base class gets `code` and `path`, so comparing code() and reading path1() work as for any
// filesystem_error, while the message is built from `reason` when one is set. reason_ is kept as
// given, and reason() makes the same fallback to `code`.
ObjectFault::ObjectFault(FaultObject object, std::error_code code, const std::filesystem::path& path,
                         std::error_code reason)
    : std::filesystem::filesystem_error(faultText(object, reason ? reason : code, path), path, code),
      object_(object),
      reason_(reason) {}

// Error categories are compared by address, so every InstallerError code must share this one
// object. As a local static it is built on the first call, and only once even when several threads
// arrive together.
const std::error_category& installerCategory() {
    static const InstallerCategory category;
    return category;
}

// Found by argument-dependent lookup when an InstallerError becomes a std::error_code, so it must
// stay in the enum's namespace. The is_error_code_enum specialization in the header turns that
// conversion on.
std::error_code make_error_code(InstallerError error) {
    return {static_cast<int>(error), installerCategory()};
}

// Looks at code(), not at an ObjectFault's reason(), so a fault with code unsafePath and a more
// exact reason still answers unsafePath. One cast is enough, as filesystem_error and ObjectFault
// both derive from system_error.
std::optional<InstallerError> installerError(const std::exception& error) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    if (!system || system->code().category() != installerCategory()) return std::nullopt;
    return static_cast<InstallerError>(system->code().value());
}

// Pass `sizeLimit` when the read allowed something other than Files::wholeFileLimit, as the number
// appears in the text of a file that is too large.
std::string faultText(FaultObject object, const std::error_code& reason,
                      const std::filesystem::path& path, std::optional<std::size_t> sizeLimit) {
    return textOf(object, kindOf(reason), reason, path, sizeLimit.value_or(Files::wholeFileLimit));
}

// The order of the casts matters: an ObjectFault is a filesystem_error, which is a system_error,
// so testing a base type first would lose the tagged object or the path. A tag's own object wins
// over `object`.
std::string userText(const std::exception& error, FaultObject object) {
    if (const auto* tagged = dynamic_cast<const ObjectFault*>(&error))
        return faultText(tagged->object(), tagged->reason(), tagged->path1());
    // Of the JSON library's errors only parse_error counts as bad JSON; another one, such as a
    // type_error, falls through to the last line.
    if (dynamic_cast<const nlohmann::json::parse_error*>(&error) || dynamic_cast<const InvalidJson*>(&error))
        return textOf(object, Kind::invalidJson, {}, {});
    if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return faultText(object, file->code(), file->path1());
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return faultText(object, system->code());
    // Any other exception's own description is a programmer's English.
    return textOf(object, Kind::unexpected, {}, {});
}

}  // namespace pindle
