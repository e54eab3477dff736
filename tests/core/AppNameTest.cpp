// The app's name in Turkish sentences: one rule gives its suffixes, and no text of the app puts
// one on by hand.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "RivirOzid/AgentNeed.h"
#include "RivirOzid/AppName.h"
#include "RivirOzid/Provider.h"
#include "support/NameForms.h"

namespace pindle {
namespace {

using C = AppName::Case;

TEST(AppNameTest, TheNameTakesTheSuffixesOfAWordEndingInE) {
    const std::vector<std::tuple<C, std::string, std::string>> cases = {
        {C::genitive, "Pindle’nin", "pindlenin"},  {C::dative, "Pindle’ye", "pindleye"},
        {C::accusative, "Pindle’yi", "pindleyi"},  {C::locative, "Pindle’de", "pindlede"},
        {C::ablative, "Pindle’den", "pindleden"},
    };
    for (const auto& [grammaticalCase, named, strip] : cases) {
        EXPECT_EQ(AppName::named(grammaticalCase), named);
        EXPECT_EQ(AppName::stripIn(grammaticalCase), strip);
    }
}

// The same rule over other endings: the last vowel sets the suffix's vowel, a consonant takes
// no buffer letter, a voiceless one hardens d to t.
TEST(AppNameTest, TheSuffixFollowsTheLastLettersOfAnyWord) {
    const std::vector<std::tuple<std::string, std::array<std::string, 5>>> cases = {
        {"Kitap", {"ın", "a", "ı", "ta", "tan"}},
        {"Ütü", {"nün", "ye", "yü", "de", "den"}},
        {"Okul", {"un", "a", "u", "da", "dan"}},
        {"Masa", {"nın", "ya", "yı", "da", "dan"}},
        {"Göz", {"ün", "e", "ü", "de", "den"}},
        {"Kuş", {"un", "a", "u", "ta", "tan"}},
    };
    for (const auto& [word, suffixes] : cases)
        for (const C grammaticalCase : {C::genitive, C::dative, C::accusative, C::locative, C::ablative})
            EXPECT_EQ(AppName::suffix(word, grammaticalCase), suffixes[static_cast<std::size_t>(grammaticalCase)])
                << word << " " << static_cast<int>(grammaticalCase);
}

TEST(AppNameTest, TheCheckOfTextsFindsEveryFormNoReaderAccepts) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"İmleci pindlee götür, panel açılır.", {"pindlee"}},
        {"Ayarlar için pindlee sağ tıkla; Pindlei aç.", {"pindlee", "Pindlei"}},
        {"Kapalı pindlete limit görünmez. Pindlein yanına", {"pindlete", "Pindlein"}},
        {"Pindle’in, Pindle’e, Pindle’i ve Pindle’ten", {"Pindle’in", "Pindle’e", "Pindle’i", "Pindle’ten"}},
        {"Pindle'ye ASCII ile, Pindleye büyük harfle", {"Pindle'ye", "Pindleye"}},
        {"Pindle’nin, Pindle’ye, Pindle’yi, Pindle’de, Pindle’den, Pindle’ninkiler", {}},
        {"pindleye, pindlede, pindleden, pindlenin yanına", {}},
        {"Pindle açık. ~/.local/share/Pindle/bin/pindle-hook, PindleProbe, pindle.app/pindle/", {}},
    };
    for (const auto& [text, bad] : cases) EXPECT_EQ(test::badNameForms(text), bad) << text;
}

TEST(AppNameTest, TheAgentsNeedsNameTheAppAndTheStripWithTheirSuffixes) {
    std::string all;
    for (const Provider provider : allProviders) {
        const AgentNeed& need = AgentNeed::of(provider);
        for (const std::string& text : {need.chats, need.after, need.tryIt, need.plan, need.note.value_or("")}) {
            EXPECT_EQ(test::badNameForms(text), std::vector<std::string>{}) << text;
            all += text + "\n";
        }
    }
    EXPECT_NE(all.find("Pindle’nin hook’larına güven"), std::string::npos) << all;
    EXPECT_NE(all.find("İzin sorusu pindlede haber olarak görünür"), std::string::npos) << all;
}

// Every text is built in the sources: none may put a suffix on the name by hand, in code or in
// a comment that quotes a text.
TEST(AppNameTest, NoSourceOfTheAppPutsASuffixOnTheNameByHand) {
    std::size_t files = 0;
    for (const char* folder : {"Pindle", "RivirOzid", "hook"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(PINDLE_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                // A line break written into a literal ends the word before it.
                for (std::size_t at = line.find("\\n"); at != std::string::npos; at = line.find("\\n", at))
                    line.replace(at, 2, " ");
                EXPECT_EQ(test::badNameForms(line), std::vector<std::string>{}) << entry.path().string() << ":" << number;
            }
        }
    EXPECT_GT(files, 100u);
}

}  // namespace
}  // namespace pindle
