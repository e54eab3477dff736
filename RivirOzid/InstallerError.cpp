#include "RivirOzid/InstallerError.h"

#include <cerrno>
#include <nlohmann/json.hpp>

namespace pindle {

namespace {

class InstallerCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "pindle.installer"; }
    std::string message(int value) const override {
        switch (static_cast<InstallerError>(value)) {
            case InstallerError::invalidConfig:
                return "Ayar dosyası beklenen biçimde değil, dokunulmadı.";
            case InstallerError::concurrentChange:
                return "Ayar dosyası o sırada değişti. Yeniden dene.";
            case InstallerError::unsafePath:
                return "Ayar dosyası bir sembolik bağ, dokunulmadı.";
            case InstallerError::exposedFolder:
                return "Pindle klasörüne giden yoldaki bir klasör başkalarınca yazılabilir.";
        }
        return "unknown installer error";
    }
};

// The platform's file errors that have a text of their own, judged by their errno value.
std::optional<std::string> fileErrorText(const std::error_code& code) {
    if (code == std::errc::no_such_file_or_directory) return "Dosya bulunamadı.";
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        return "Ayar dosyasına yazma izni yok.";
    if (code == std::errc::no_space_on_device ||
        code == std::error_condition(EDQUOT, std::generic_category()))
        return "Diskte yer kalmamış.";
    if (code == std::errc::read_only_file_system) return "Disk yalnız okunabilir.";
    return std::nullopt;
}

// The system's own description of the file errors a user can meet here, in the app's language
// (the C library's own texts are English on most machines).
std::optional<std::string> systemDescription(const std::error_code& code) {
    if (code.category() != std::generic_category() && code.category() != std::system_category())
        return std::nullopt;
    switch (code.value()) {
        case EISDIR: return "Bu bir klasör, dosya değil.";
        case ENOTDIR: return "Yoldaki bir öğe klasör değil.";
        case ELOOP: return "Yolda çok fazla sembolik bağ var.";
        case ENAMETOOLONG: return "Dosya adı çok uzun.";
        case EIO: return "Giriş/çıkış hatası.";
        case EBUSY: return "Dosya kullanımda.";
        default: return std::nullopt;
    }
}

constexpr const char* invalidJsonText = "Ayar dosyası geçerli JSON değil, dokunulmadı.";

}  // namespace

const std::error_category& installerCategory() {
    static const InstallerCategory category;
    return category;
}

std::error_code make_error_code(InstallerError error) {
    return {static_cast<int>(error), installerCategory()};
}

std::optional<InstallerError> installerError(const std::exception& error) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    if (!system || system->code().category() != installerCategory()) return std::nullopt;
    return static_cast<InstallerError>(system->code().value());
}

std::string userText(const std::exception& error) {
    if (auto own = installerError(error)) return make_error_code(*own).message();
    if (dynamic_cast<const nlohmann::json::parse_error*>(&error) || dynamic_cast<const InvalidJson*>(&error))
        return invalidJsonText;
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        if (auto text = fileErrorText(system->code())) return *text;
        if (auto text = systemDescription(system->code())) return *text;
        // The system's own description (in the user's language where the locale has one),
        // without the operation and path that filesystem errors prepend.
        return system->code().message();
    }
    return error.what();
}

}  // namespace pindle
