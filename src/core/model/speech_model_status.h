#pragma once
// Installation state of the on-device speech models. All false before the first query.

#include "core/model/language_preset.h"

namespace nupo {

struct SpeechModelStatus {
    bool japaneseInstalled = false;
    bool englishInstalled = false;
    bool japaneseSupported = false;
    bool englishSupported = false;

    bool isInstalled(LanguagePreset preset) const noexcept {
        return preset == LanguagePreset::english ? englishInstalled : japaneseInstalled;
    }
    bool isSupported(LanguagePreset preset) const noexcept {
        return preset == LanguagePreset::english ? englishSupported : japaneseSupported;
    }

    bool operator==(const SpeechModelStatus&) const = default;
};

}  // namespace nupo
