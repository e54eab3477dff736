#pragma once
#include <string>
#include <string_view>

// The app's name inside Turkish sentences. The name is read as it is written, so the suffixes
// follow its last letters as any Turkish word's do: after a vowel the buffer letters come in
// ("Pindle’nin", "Pindle’ye", "Pindle’yi"), the last vowel gives the suffix its vowel, and a
// voiceless last consonant hardens d to t. Every text that puts a suffix on the name takes it
// from here.
namespace pindle::AppName {

// The app, a proper name: its suffixes follow an apostrophe.
inline constexpr std::string_view name = "Pindle";
// The strip at the top of the screen, which goes by the app's name as a common noun: lower
// case, its suffixes joined on.
inline constexpr std::string_view strip = "pindle";

enum class Case { genitive, dative, accusative, locative, ablative };

// The suffix `word` takes in `grammaticalCase`, by its last letters ("nin" after "Pindle",
// "ın" after "Kitap").
std::string suffix(std::string_view word, Case grammaticalCase);

// "Pindle’nin", "Pindle’ye", "Pindle’yi", "Pindle’de", "Pindle’den".
std::string named(Case grammaticalCase);
// "pindlenin", "pindleye", "pindleyi", "pindlede", "pindleden".
std::string stripIn(Case grammaticalCase);

}  // namespace pindle::AppName
