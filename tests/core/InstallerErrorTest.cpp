#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_set>

#include "RivirOzid/InstallerError.h"

using namespace pindle;

namespace {

std::system_error errnoError(int value) { return std::system_error(value, std::generic_category()); }

nlohmann::json::parse_error parserError() {
    try {
        const auto accepted = nlohmann::json::parse("{// no comments}");
        (void)accepted;
    } catch (const nlohmann::json::parse_error& error) {
        return error;
    }
    throw std::logic_error("the parser accepted a comment");
}

}  // namespace

TEST(InstallerErrorTest, EachFailureHasItsUserText) {
    const std::filesystem::filesystem_error notFoundWithPath(
        "open", "/home/dev/.claude/settings.json",
        std::make_error_code(std::errc::no_such_file_or_directory));
    const struct {
        const char* name;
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
        {"other errno", errnoError(EXDEV), std::generic_category().message(EXDEV)},
        {"other kind", std::runtime_error("Bağlantı koptu"), "Bağlantı koptu"},
        {"other category", std::system_error(std::make_error_code(std::future_errc::no_state)),
         std::make_error_code(std::future_errc::no_state).message()},
    };
    for (const auto& c : cases) EXPECT_EQ(userText(c.error), c.text) << c.name;
}

TEST(InstallerErrorTest, TravelsAsAnErrorCode) {
    const std::system_error thrown(InstallerError::concurrentChange);
    EXPECT_EQ(thrown.code(), InstallerError::concurrentChange);
    EXPECT_NE(thrown.code(), InstallerError::unsafePath);
    EXPECT_EQ(installerError(thrown), InstallerError::concurrentChange);
    EXPECT_EQ(installerError(errnoError(static_cast<int>(InstallerError::unsafePath))), std::nullopt);
    EXPECT_EQ(installerError(std::runtime_error("x")), std::nullopt);
    const std::unordered_set<InstallerError> kinds{InstallerError::invalidConfig,
                                                   InstallerError::concurrentChange,
                                                   InstallerError::unsafePath, InstallerError::unsafePath};
    EXPECT_EQ(kinds.size(), 3u);
}
