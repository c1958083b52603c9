#pragma once
// The speech models this program can install: whisper.cpp's published ggml files, each with its
// size, its published SHA-1 and the one address it is fetched from, and which languages it
// serves. Only names from a catalogue ever become file names or addresses, so nothing from
// outside can steer where a download comes from or lands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/language_preset.h"

namespace nupo {

struct SpeechModelEntry {
    std::string name;  // "large-v3-turbo-q5_0"
    // As published, rounded up to the MiB: for display and the free-space check, not an
    // exact length (the checksum is what decides).
    std::uint64_t size = 0;
    std::string sha1;  // 40 lowercase hex digits of the whole file
    std::string url;
    bool servesJapanese = false;
    bool servesEnglish = false;

    bool serves(LanguagePreset preset) const noexcept {
        return preset == LanguagePreset::english ? servesEnglish : servesJapanese;
    }
    // "ggml-<name>.bin", the name the engines expect.
    std::string fileName() const { return "ggml-" + name + ".bin"; }

    bool operator==(const SpeechModelEntry&) const = default;
};

class SpeechModelCatalogue {
public:
    // Throws std::invalid_argument for a name that is empty, repeated or not made of ASCII
    // letters, digits, '.', '-' and '_' (starting with a letter or digit), a checksum that is
    // not 40 lowercase hex digits, an empty address, or a recommendation that is not in the
    // catalogue or does not serve its language. An empty recommendation recommends nothing.
    SpeechModelCatalogue(std::vector<SpeechModelEntry> entries, std::string recommendedForJapanese,
                         std::string recommendedForEnglish);

    // whisper.cpp's models. Both languages recommend base: measured on two cores it gives the
    // fewest wrong readings for the wait (small halves them but takes four times as long,
    // large-v3-turbo tens of seconds a clip); one download (one running server) serves both.
    static SpeechModelCatalogue whisperCpp();
    // https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-<name>.bin
    static std::string whisperCppUrl(std::string_view name);

    const std::vector<SpeechModelEntry>& entries() const noexcept { return entries_; }
    // nullptr when `name` is not in the catalogue.
    const SpeechModelEntry* find(std::string_view name) const noexcept;
    // nullptr when nothing is recommended for the language.
    const SpeechModelEntry* recommended(LanguagePreset preset) const noexcept;
    bool supports(LanguagePreset preset) const noexcept;

    bool operator==(const SpeechModelCatalogue&) const = default;

private:
    std::vector<SpeechModelEntry> entries_;
    std::string recommendedForJapanese_;
    std::string recommendedForEnglish_;
};

// The language of a locale identifier as the settings name it ("ja-JP", "ja_JP", "ja", "en-US",
// any case); nullopt for other languages.
std::optional<LanguagePreset> languageOfLocale(std::string_view localeIdentifier) noexcept;

}  // namespace nupo
