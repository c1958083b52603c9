#include "app/sound/start_sound_player.h"

#include <utility>

#include "core/sound/start_sound_synthesizer.h"

namespace nupo {

StartSoundPlayer::StartSoundPlayer(SoundOutput& output)
    : StartSoundPlayer(output, &StartSoundSynthesizer::makeStartChimeWAV) {}

StartSoundPlayer::StartSoundPlayer(SoundOutput& output, Synthesize synthesize)
    : output_(output), synthesize_(std::move(synthesize)) {}

const std::vector<std::uint8_t>& StartSoundPlayer::wavFor(DictationMode mode) {
    std::optional<std::vector<std::uint8_t>>& wav = mode == DictationMode::english ? englishWAV_ : normalWAV_;
    if (!wav) wav = synthesize_(mode);
    return *wav;
}

void StartSoundPlayer::play(DictationMode mode) {
    std::unique_ptr<Sound> sound = output_.makeSound(wavFor(mode));
    if (!sound) return;
    if (activeSound_) activeSound_->stop();
    sound->setVolume(volume);
    activeSound_ = std::move(sound);
    activeSound_->play();
}

}  // namespace nupo
