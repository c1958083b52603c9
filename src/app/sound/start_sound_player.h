#pragma once
// Plays the start chime of a mode: each mode's WAV image is synthesized once, at its first
// play, and kept; a new play stops the chime still sounding. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ports/sound_output.h"
#include "core/model/dictation_mode.h"

namespace nupo {

class StartSoundPlayer {
public:
    static constexpr float volume = 0.75f;

    using Synthesize = std::function<std::vector<std::uint8_t>(DictationMode)>;

    explicit StartSoundPlayer(SoundOutput& output);
    // With another source of the WAV images (tests count the syntheses).
    StartSoundPlayer(SoundOutput& output, Synthesize synthesize);

    // Returns at once; the chime plays in the background. A chime the output does not accept
    // changes nothing, and one still playing goes on.
    void play(DictationMode mode);

private:
    const std::vector<std::uint8_t>& wavFor(DictationMode mode);

    SoundOutput& output_;
    Synthesize synthesize_;
    std::optional<std::vector<std::uint8_t>> normalWAV_;
    std::optional<std::vector<std::uint8_t>> englishWAV_;
    std::unique_ptr<Sound> activeSound_;
};

}  // namespace nupo
