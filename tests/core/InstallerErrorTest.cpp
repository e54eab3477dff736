/*
 * Checks how failures turn into the Turkish sentences a user reads. An exception goes through
 * userText, which goes by its error code, its kind or the object it is tagged with. faultText
 * builds a sentence from an object and a code, with an optional path and size limit, and
 * exposedFoldersText covers several folders in one sentence. Wording is mostly compared whole, so
 * rewording a message means editing the expected text here too. Two tests point HOME at a
 * temporary folder to get ~ in the output, and their last parts run only as root because they give
 * entries to another user.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <set>
#include <unordered_set>
#include <vector>

#include "RivirOzid/InstallerError.h"
#include "RivirOzid/SessionArchive.h"
#include "support/TempDir.h"

using namespace pindle;
using pindle::test::ScopedEnv;
using pindle::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The generic category lets the value compare equal to std::errc conditions; rows that need the
// system category build their error themselves.
std::system_error errnoError(int value) { return std::system_error(value, std::generic_category()); }

// Gets a genuine parser exception by parsing text the library rejects by default, since comments
// are not JSON.
nlohmann::json::parse_error parserError() {
    try {
        const auto accepted = nlohmann::json::parse("{// no comments}");
        (void)accepted;
    } catch (const nlohmann::json::parse_error& error) {
        // Copying is harmless here because the caught type is the same as the returned one, so
        // nothing is sliced off.
        return error;
    }
    // Reached only if the parse succeeds, for instance if comments became accepted by default; the
    // throw then fails the calling test.
    throw std::logic_error("the parser accepted a comment");
}

}  // namespace

TEST(InstallerErrorTest, EachFailureHasItsUserText) {
    const std::filesystem::filesystem_error notFoundWithPath(
        "open", "/home/dev/.claude/settings.json",
        std::make_error_code(std::errc::no_such_file_or_directory));
    const struct {
        const char* name;
        // A reference keeps the dynamic type, which userText needs to tell the kinds apart; a
        // std::exception by value would slice it. The temporaries bound in the braces live as long
        // as the array, so the loop below may still read them.
        const std::exception& error;
        std::string text;
    } cases[] = {
        {"invalidConfig", std::system_error(InstallerError::invalidConfig),
         "Ayar dosyası beklenen biçimde değil, dokunulmadı."},
        {"concurrentChange", std::system_error(InstallerError::concurrentChange),
         "Ayar dosyası o sırada değişti. Yeniden dene."},
        {"unsafePath", std::system_error(InstallerError::unsafePath),
         "Ayar dosyası bir sembolik bağ, dokunulmadı."},
        {"not found", errnoError(ENOENT), "Dosya bulunamadı."},
        {"not found, system category", std::system_error(ENOENT, std::system_category()),
         "Dosya bulunamadı."},
        {"not found, with a path", notFoundWithPath, "Dosya bulunamadı."},
        {"no permission", errnoError(EACCES), "Ayar dosyasına yazma izni yok."},
        {"operation not permitted", errnoError(EPERM), "Ayar dosyasına yazma izni yok."},
        {"out of space", errnoError(ENOSPC), "Diskte yer kalmamış."},
        {"quota exceeded", errnoError(EDQUOT), "Diskte yer kalmamış."},
        {"read-only volume", errnoError(EROFS), "Disk yalnız okunabilir."},
        {"parser", parserError(), "Ayar dosyası geçerli JSON değil, dokunulmadı."},
        {"own JSON refusal", InvalidJson("byte-order mark"), "Ayar dosyası geçerli JSON değil, dokunulmadı."},
        {"a folder", errnoError(EISDIR), "Bu bir klasör, dosya değil."},
        {"a file on the way", std::system_error(ENOTDIR, std::system_category()),
         "Yoldaki bir öğe klasör değil."},
        {"too large", errnoError(EFBIG), "Ayar dosyası 67.108.864 bayttan büyük, dokunulmadı."},
        {"not a regular file", errnoError(EINVAL), "Ayar dosyası sıradan bir dosya değil, dokunulmadı."},
        // The C library's and the exceptions' own descriptions are English: never shown.
        {"other errno", errnoError(EXDEV), "Ayar dosyası kullanılamadı (sistem hata kodu 18)."},
        {"other kind", std::runtime_error("bad things"), "Ayar dosyası kullanılamadı (beklenmedik bir hata)."},
        {"other category", std::system_error(std::make_error_code(std::future_errc::no_state)),
         "Ayar dosyası kullanılamadı (sistem hata kodu " +
             std::to_string(static_cast<int>(std::future_errc::no_state)) + ")."},
    };
    // The row's name is printed on a mismatch, because several rows share one text and the text
    // alone would not identify the row.
    for (const auto& c : cases) EXPECT_EQ(userText(c.error), c.text) << c.name;
}

// Every failure about the bridge's socket, its folder, its lock or the session list names
// that object, says where, and is not one of the settings-file texts it used to borrow.
TEST(InstallerErrorTest, EachFaultNamesItsObject) {
    const std::filesystem::path where = "/run/user/1000/Pindle/x";
    const struct {
        FaultObject object;
        std::vector<std::string> names;  // one of these forms appears in every text
    } objects[] = {
        {FaultObject::folder, {"Klasör"}},
        {FaultObject::socket, {"Köprü soketi"}},
        {FaultObject::lock, {"Kilit dosyası"}},
        {FaultObject::list, {"Liste dosyası"}},
        {FaultObject::loginItem, {"Başlangıç kaydı"}},
        {FaultObject::settings, {"Ayarlar dosyası"}},
    };
    // Mixes the installer's own codes, errno values from both categories and a code from the
    // unrelated future category, so the fallback wording is covered as well. exposedFolder is left
    // out because its texts have tests of their own.
    const std::vector<std::error_code> reasons = {
        InstallerError::invalidConfig, InstallerError::concurrentChange, InstallerError::unsafePath,
        std::error_code(ENOENT, std::generic_category()), std::error_code(EACCES, std::generic_category()),
        std::error_code(EPERM, std::system_category()), std::error_code(ENOSPC, std::generic_category()),
        std::error_code(EROFS, std::generic_category()), std::error_code(EISDIR, std::generic_category()),
        std::error_code(ENOTDIR, std::generic_category()), std::error_code(ELOOP, std::generic_category()),
        std::error_code(ENAMETOOLONG, std::generic_category()), std::error_code(EIO, std::generic_category()),
        std::error_code(EBUSY, std::generic_category()), std::error_code(EFBIG, std::generic_category()),
        std::error_code(EINVAL, std::generic_category()), std::error_code(EEXIST, std::generic_category()),
        std::error_code(EXDEV, std::generic_category()), std::make_error_code(std::future_errc::no_state),
    };
    // Collects what the configuration file says for the same reasons. Reasons that share a
    // sentence, such as EACCES and EPERM, collapse into one entry, which does not matter for a
    // lookup.
    std::set<std::string> configTexts;
    for (const std::error_code& reason : reasons)
        configTexts.insert(faultText(FaultObject::configFile, reason));
    for (const auto& o : objects) {
        for (const std::error_code& reason : reasons) {
            const std::string text = faultText(o.object, reason, where);
            SCOPED_TRACE(text);
            bool named = false;
            // One matching form is enough, so an object can be given a second spelling, such as an
            // inflected one, without changing the loop.
            for (const std::string& name : o.names) named = named || text.find(name) != std::string::npos;
            EXPECT_TRUE(named);
            EXPECT_EQ(configTexts.count(text), 0u);
            // The settings object can pass this although its name looks similar: "Ayarlar dosyası"
            // does not contain "Ayar dosyas", since "lar" comes between.
            EXPECT_EQ(text.find("Ayar dosyas"), std::string::npos);
            // The code's own message would put the C library's English into a Turkish sentence.
            EXPECT_EQ(text.find(reason.message()), std::string::npos);
            // The concurrent-change text is the one allowed to leave out the path; for the other
            // reasons the user must be told where to look.
            if (reason != InstallerError::concurrentChange) {
                EXPECT_NE(text.find(where.string()), std::string::npos);
            }
        }
    }
}

TEST(InstallerErrorTest, ATaggedFailureIsToldAboutItsObject) {
    // Carries two classifications: the errno code says what the system reported, and the last
    // argument says which kind of refusal it was. The kind picks the sentence, so the user reads
    // about the folder's safety and not about a missing permission, while code() still gives
    // EACCES.
    const ObjectFault refused(FaultObject::folder, std::error_code(EACCES, std::generic_category()),
                              "/tmp/open", InstallerError::unsafePath);
    EXPECT_EQ(refused.code(), std::errc::permission_denied);
    EXPECT_EQ(userText(refused),
              "Klasör güvenli değil (/tmp/open): senin olmalı, bağ olmamalı ve başkalarına kapalı "
              "olmalı. İzinlerini daralt (chmod 700) ya da başka bir yol seç.");
    // what() says the same, for the log.
    EXPECT_NE(std::string(refused.what()).find("Klasör güvenli değil"), std::string::npos);

    // An untagged failure is told about the object its caller names.
    const std::filesystem::filesystem_error full(
        "write", "/home/dev/.local/share/Pindle/sessions.json",
        std::error_code(ENOSPC, std::generic_category()));
    // The object comes from the second argument and the path from the filesystem_error itself, so
    // the caller need not repeat it.
    EXPECT_EQ(userText(full, FaultObject::list),
              "Diskte yer kalmamış; Liste dosyası yazılamadı "
              "(/home/dev/.local/share/Pindle/sessions.json). Yer aç, sonra yeniden dene.");
    // With neither a code nor a path in the exception, the sentence falls back to the general one,
    // and the English what() text stays out of it.
    EXPECT_EQ(userText(std::invalid_argument("session x has a date that is not a finite number"),
                       FaultObject::list),
              "Liste dosyası kullanılamadı (beklenmedik bir hata).");

    // about() tags what a step throws, keeping its code; a tag already there stays.
    try {
        about(FaultObject::lock, "/s.lock", [] { throw std::system_error(EBUSY, std::generic_category()); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const ObjectFault& fault) {
        EXPECT_EQ(fault.object(), FaultObject::lock);
        EXPECT_EQ(fault.code(), std::errc::device_or_resource_busy);
        EXPECT_EQ(fault.path1(), "/s.lock");
    }
    try {
        // The inner tag names the folder and the outer call names the lock. The inner one must
        // win, because the step that failed knows better which object was at fault.
        about(FaultObject::lock, "/s.lock", [&] { throw refused; });
        ADD_FAILURE() << "nothing thrown";
    } catch (const ObjectFault& fault) {
        EXPECT_EQ(fault.object(), FaultObject::folder);
    }
}

// A folder on the way to ours that someone else could change is named, with what closes it as a
// command for the shell.
TEST(InstallerErrorTest, AnExposedFolderIsToldWithTheCommandThatClosesIt) {
    // The temporary folder is declared before the HOME override, so it is destroyed after it.
    TempDir home;
    const ScopedEnv homeVariable("HOME", home.path().c_str());
    const std::error_code exposed = InstallerError::exposedFolder;
    const std::string lead = "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir: ";
    const struct {
        // Each row has the path as read in the sentence and as typed in the command. In the
        // command ~/ stays outside the quotes, as a shell does not expand a quoted tilde. A single
        // quote cannot be escaped inside single quotes, so it's becomes 'it'\''s': close, add an
        // escaped quote, reopen.
        fs::path folder;
        std::string shown;
        std::string word;
    } cases[] = {
        {home / ".local", "~/.local", "~/.local"},
        {home / "My Files/x", "~/My Files/x", "~/'My Files/x'"},
        {home / "it's", "~/it's", "~/'it'\\''s'"},
        {"/srv/shared", "/srv/shared", "/srv/shared"},
        {"/srv/a b", "/srv/a b", "'/srv/a b'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(faultText(FaultObject::folder, exposed, c.folder),
                  lead + c.shown + ". İzinlerini daralt: chmod go-w " + c.word);
    // Without a folder, the category's own text.
    EXPECT_EQ(faultText(FaultObject::folder, exposed), "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir.");
    // Giving a folder to another user takes root, so an ordinary run ends here and passes without
    // checking the rest.
    if (::geteuid() != 0) return;
    // Another user's folder is no place for ours; closing it is not the user's to do.
    fs::create_directories(home / "theirs");
    ASSERT_EQ(::chown((home / "theirs").c_str(), 54321, 54321), 0);
    // The owner, 54321, differs from the running user, so the sentence offers no chmod and asks
    // for another path instead.
    EXPECT_EQ(faultText(FaultObject::folder, exposed, home / "theirs"),
              "Pindle klasörüne giden yoldaki bir klasör başka bir kullanıcının: ~/theirs. Yalnız senin "
              "klasörlerinden geçen bir yol seç.");
}

// Several folders at fault are named together, with one command for all; where some are
// another user's, only another way helps, and those are named.
TEST(InstallerErrorTest, SeveralExposedFoldersAreToldTogether) {
    TempDir home;
    const ScopedEnv homeVariable("HOME", home.path().c_str());
    fs::create_directories(home / ".local/share");
    fs::create_directories(home / "My Files");
    // The paths keep the order they were given in, and only the name with a space is quoted in the
    // command.
    EXPECT_EQ(exposedFoldersText({home / ".local", home / ".local/share", home / "My Files"}),
              "Pindle klasörüne giden yoldaki klasörler başkalarınca yazılabilir: ~/.local, ~/.local/share, "
              "~/My Files. İzinlerini daralt: chmod go-w ~/.local ~/.local/share ~/'My Files'");
    // One folder must read exactly as it does through faultText, so the two functions cannot drift
    // apart.
    EXPECT_EQ(exposedFoldersText({home / ".local"}),
              faultText(FaultObject::folder, InstallerError::exposedFolder, home / ".local"));
    EXPECT_EQ(exposedFoldersText({}), "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir.");
    if (::geteuid() != 0) return;
    fs::create_directory_symlink(home / ".local/share", home / "link");
    // lchown changes the link and not its target, which still belongs to the running user. The
    // link is named below only if ownership is read from the link itself, without following it.
    ASSERT_EQ(::lchown((home / "link").c_str(), 54321, 54321), 0);
    fs::create_directories(home / "theirs");
    ASSERT_EQ(::chown((home / "theirs").c_str(), 54321, 54321), 0);
    // Once one entry belongs to someone else, the user's own .local is dropped from the sentence,
    // and the single remaining name gets the singular wording.
    EXPECT_EQ(exposedFoldersText({home / ".local", home / "link"}),
              "Pindle klasörüne giden yoldaki bir klasör başka bir kullanıcının: ~/link. Yalnız senin "
              "klasörlerinden geçen bir yol seç.");
    // Two foreign entries switch to the plural, keep their order, and skip the .local that stood
    // between them.
    EXPECT_EQ(exposedFoldersText({home / "link", home / ".local", home / "theirs"}),
              "Pindle klasörüne giden yoldaki klasörler başka kullanıcıların: ~/link, ~/theirs. Yalnız senin "
              "klasörlerinden geçen bir yol seç.");
}

// A file refused as too large is told with the limit its read had, grouped the Turkish way.
TEST(InstallerErrorTest, ATooLargeFileNamesTheLimitThatApplied) {
    const std::error_code tooLarge(EFBIG, std::generic_category());
    const std::filesystem::path list = "/home/dev/.local/share/Pindle/sessions.json";
    const struct {
        FaultObject object;
        // Without a value the text falls back to a default limit, 67.108.864 bytes here. The rows
        // 1024 and 999 sit on either side of the first grouping dot: 1.024 against 999.
        std::optional<std::size_t> limit;
        std::string text;
    } cases[] = {
        {FaultObject::configFile, std::nullopt, "Ayar dosyası 67.108.864 bayttan büyük, dokunulmadı."},
        {FaultObject::configFile, 1024, "Ayar dosyası 1.024 bayttan büyük, dokunulmadı."},
        {FaultObject::list, SessionArchive::fileLimit,
         "Liste dosyası 16.777.216 bayttan büyük (" + list.string() + "), dokunulmadı."},
        {FaultObject::list, 999, "Liste dosyası 999 bayttan büyük (" + list.string() + "), dokunulmadı."},
    };
    // The path is passed for every row, yet the configuration file's sentence leaves it out and
    // the list file's includes it.
    for (const auto& c : cases) EXPECT_EQ(faultText(c.object, tooLarge, list, c.limit), c.text);
}

TEST(InstallerErrorTest, TravelsAsAnErrorCode) {
    const std::system_error thrown(InstallerError::concurrentChange);
    EXPECT_EQ(thrown.code(), InstallerError::concurrentChange);
    EXPECT_NE(thrown.code(), InstallerError::unsafePath);
    EXPECT_EQ(installerError(thrown), InstallerError::concurrentChange);
    // This errno error has the same number as unsafePath but a different category. Matching on the
    // number alone would mistake an ordinary system error for one of the installer's.
    EXPECT_EQ(installerError(errnoError(static_cast<int>(InstallerError::unsafePath))), std::nullopt);
    EXPECT_EQ(installerError(std::runtime_error("x")), std::nullopt);
    // unsafePath is listed twice, so four entries must shrink to three; this also shows that the
    // enum can be hashed and its values are distinct.
    const std::unordered_set<InstallerError> kinds{InstallerError::invalidConfig,
                                                   InstallerError::concurrentChange,
                                                   InstallerError::unsafePath, InstallerError::unsafePath};
    EXPECT_EQ(kinds.size(), 3u);
}
