/*
 * Turns limit errors, reset times and numbers into the short texts that records and logs carry. An
 * error goes through describe(), which picks a problem text and sometimes a hint, and setProblem()
 * moves both into a provider's record. The remaining functions format plain values. Nothing is
 * kept between calls.
 */
#include "RivirOzid/Limits.h"

#include <charconv>
#include <cmath>

#include "RivirOzid/Places.h"

namespace pindle::Limits {

std::string claudeDumpShown() { return Places::shown(Places::claudeUsageDump(), "claude-usage.txt"); }

LimitProblem describe(const LimitError& error, Provider provider) {
    using Kind = LimitError::Kind;
    switch (error.kind) {
        case Kind::other: return {error.text, std::nullopt};
        case Kind::signedOut:
            return {provider == Provider::antigravity ? "Antigravity girişi gerek" : "Giriş gerek", std::nullopt};
        case Kind::cliSignedOut:
            return {"Claude Code CLI oturumu kapalı",
                    "Claude Code'un komut satırı kendi girişini kullanır; masaüstü uygulamasının girişi "
                    "ona geçmez. Terminal'de bir kez 'claude auth login' çalıştırınca limitler canlı okunur."};
        case Kind::apiKey:
            return {"API anahtarı: plan limiti yok",
                    "Claude Code bir API anahtarıyla çalışıyor; abonelik limitleri yalnız claude.ai "
                    "girişiyle gelir."};
        case Kind::missingCLI:
            return {"Claude Code yok", "Terminal aracı claude bulunamadı; limitler onunla okunur."};
        case Kind::timedOut:
            return {"Claude Code yanıt vermedi", "Komut 25 sn içinde bitmedi; az sonra yeniden denenecek."};
        case Kind::unrecognised:
            // The hint names Claude's dump file, so another provider gets the problem text alone.
            if (provider != Provider::claude) return {"Çıktı tanınmadı", std::nullopt};
            return {"Çıktı tanınmadı", "Claude Code'un /usage çıktısı beklenen biçimde değil; ham çıktı " +
                                           claudeDumpShown() + " dosyasında."};
    }
    return {error.text, std::nullopt};
}

void setProblem(AgentLimits& limits, const LimitError& error, Provider provider) {
    // Both fields are overwritten, so a hint left by an earlier error disappears when the new one
    // has none.
    LimitProblem texts = describe(error, provider);
    limits.problem = std::move(texts.problem);
    limits.hint = std::move(texts.hint);
}

std::string remainingText(std::optional<Date> resetsAt, Date now) {
    if (!resetsAt) return {};
    const double minutes = std::trunc((*resetsAt - now) / 60);
    if (!(minutes >= 0)) return "0dk";  // passed (or not a number)
    // The cap keeps the cast in range for huge or infinite differences.
    const long long m = minutes > 1e15 ? 1000000000000000LL : static_cast<long long>(minutes);
    // Units coarsen with distance and remainders are cut, not rounded: 4000 minutes gives "2g",
    // 1666 gives "1g 3sa" (226 / 60 = 3), 192 gives "3sa 12dk".
    if (m >= 2880) return std::to_string(m / 1440) + "g";
    if (m >= 1440) return "1g " + std::to_string((m - 1440) / 60) + "sa";
    if (m >= 60) return std::to_string(m / 60) + "sa " + std::to_string(m % 60) + "dk";
    return std::to_string(m) + "dk";
}

std::string logNumber(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, written.ptr);
    // Text with an exponent already reads as a floating number, and "inf" or "nan" must not gain a
    // ".0".
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string logNumber(const std::optional<LimitWindow>& window) {
    return window ? logNumber(window->used) : "-";
}

}  // namespace pindle::Limits
