#include "app/models/speech_model_catalogue.h"

#include <stdexcept>
#include <utility>

namespace nupo {

namespace {

constexpr std::uint64_t mib = 1024ull * 1024ull;

bool isAsciiAlnum(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The name becomes part of a file name: no separators, no leading dot, nothing odd.
bool isSafeName(std::string_view name) noexcept {
    if (name.empty() || name.size() > 64 || !isAsciiAlnum(name.front())) return false;
    for (char c : name) {
        if (!isAsciiAlnum(c) && c != '.' && c != '-' && c != '_') return false;
    }
    return true;
}

bool isSha1Hex(std::string_view text) noexcept {
    if (text.size() != 40) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

SpeechModelEntry whisperModel(std::string name, std::uint64_t sizeMiB, std::string sha1) {
    const bool englishOnly = name.size() > 3 && name.compare(name.size() - 3, 3, ".en") == 0;
    SpeechModelEntry entry;
    entry.url = SpeechModelCatalogue::whisperCppUrl(name);
    entry.name = std::move(name);
    entry.size = sizeMiB * mib;
    entry.sha1 = std::move(sha1);
    entry.servesJapanese = !englishOnly;
    entry.servesEnglish = true;
    return entry;
}

}  // namespace

SpeechModelCatalogue::SpeechModelCatalogue(std::vector<SpeechModelEntry> entries,
                                           std::string recommendedForJapanese,
                                           std::string recommendedForEnglish)
    : entries_(std::move(entries)),
      recommendedForJapanese_(std::move(recommendedForJapanese)),
      recommendedForEnglish_(std::move(recommendedForEnglish)) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const SpeechModelEntry& entry = entries_[i];
        if (!isSafeName(entry.name))
            throw std::invalid_argument("speech model name not allowed: " + entry.name);
        for (std::size_t j = 0; j < i; ++j) {
            if (entries_[j].name == entry.name)
                throw std::invalid_argument("speech model listed twice: " + entry.name);
        }
        if (!isSha1Hex(entry.sha1))
            throw std::invalid_argument("speech model checksum is not SHA-1 hex: " + entry.name);
        if (entry.url.empty()) throw std::invalid_argument("speech model without an address: " + entry.name);
    }
    const SpeechModelEntry* japanese = find(recommendedForJapanese_);
    const SpeechModelEntry* english = find(recommendedForEnglish_);
    if (!recommendedForJapanese_.empty() && (japanese == nullptr || !japanese->servesJapanese)) {
        throw std::invalid_argument("no such Japanese speech model to recommend: " + recommendedForJapanese_);
    }
    if (!recommendedForEnglish_.empty() && (english == nullptr || !english->servesEnglish)) {
        throw std::invalid_argument("no such English speech model to recommend: " + recommendedForEnglish_);
    }
}

SpeechModelCatalogue SpeechModelCatalogue::whisperCpp() {
    std::vector<SpeechModelEntry> entries{
        whisperModel("tiny", 75, "bd577a113a864445d4c299885e0cb97d4ba92b5f"),
        whisperModel("base", 142, "465707469ff3a37a2b9b8d8f89f2f99de7299dac"),
        whisperModel("base.en", 142, "137c40403d78fd54d454da0f9bd998f78703390c"),
        whisperModel("small", 466, "55356645c2b361a969dfd0ef2c5a50d530afd8d5"),
        whisperModel("small.en", 466, "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"),
        whisperModel("medium", 1536, "fd9727b6e1217c2f614f9b698455c4ffd82463b4"),
        whisperModel("large-v3", 2970, "ad82bf6a9043ceed055076d0fd39f5f186ff8062"),
        whisperModel("large-v3-q5_0", 1127, "e6e2ed78495d403bef4b7cff42ef4aaadcfea8de"),
        whisperModel("large-v3-turbo", 1536, "4af2b29d7ec73d781377bfd1758ca957a807e941"),
        whisperModel("large-v3-turbo-q5_0", 548, "e050f7970618a659205450ad97eb95a18d69c9ee"),
    };
    return SpeechModelCatalogue(std::move(entries), "base", "base");
}

std::string SpeechModelCatalogue::whisperCppUrl(std::string_view name) {
    std::string url = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-";
    url.append(name).append(".bin");
    return url;
}

const SpeechModelEntry* SpeechModelCatalogue::find(std::string_view name) const noexcept {
    for (const SpeechModelEntry& entry : entries_) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

const SpeechModelEntry* SpeechModelCatalogue::recommended(LanguagePreset preset) const noexcept {
    return find(preset == LanguagePreset::english ? recommendedForEnglish_ : recommendedForJapanese_);
}

bool SpeechModelCatalogue::supports(LanguagePreset preset) const noexcept {
    for (const SpeechModelEntry& entry : entries_) {
        if (entry.serves(preset)) return true;
    }
    return false;
}

std::optional<LanguagePreset> languageOfLocale(std::string_view localeIdentifier) noexcept {
    const std::size_t end = localeIdentifier.find_first_of("-_");
    const std::string_view language = localeIdentifier.substr(0, end);
    if (language.size() != 2) return std::nullopt;
    const std::string code{lower(language[0]), lower(language[1])};
    if (code == "ja") return LanguagePreset::japanese;
    if (code == "en") return LanguagePreset::english;
    return std::nullopt;
}

}  // namespace nupo
