#include "platform/fake/fake_sound_output.h"

#include <algorithm>

namespace nupo::fake {

class FakeSoundOutput::FakeSound final : public Sound {
public:
    FakeSound(FakeSoundOutput& owner, std::size_t index) : owner_(owner), index_(index) {}

    ~FakeSound() override {
        FakeSoundRecord& sound = record();
        sound.destroyed = true;
        sound.playing = false;
        owner_.events.push_back({SoundEvent::Kind::destroyed, index_, 0.0f});
    }

    void setVolume(float volume) override {
        record().volumes.push_back(volume);
        owner_.events.push_back({SoundEvent::Kind::setVolume, index_, volume});
    }

    void play() override {
        FakeSoundRecord& sound = record();
        ++sound.plays;
        sound.playing = true;
        owner_.events.push_back({SoundEvent::Kind::play, index_, 0.0f});
    }

    void stop() override {
        FakeSoundRecord& sound = record();
        ++sound.stops;
        sound.playing = false;
        owner_.events.push_back({SoundEvent::Kind::stop, index_, 0.0f});
    }

private:
    FakeSoundRecord& record() { return owner_.sounds_[index_]; }

    FakeSoundOutput& owner_;
    std::size_t index_;
};

std::unique_ptr<Sound> FakeSoundOutput::makeSound(std::span<const std::uint8_t> wav) {
    SoundRequest request;
    request.bytes.assign(wav.begin(), wav.end());
    request.accepted = accepts ? accepts(wav) : !refusesBytes;
    if (!request.accepted) {
        requests.push_back(std::move(request));
        return nullptr;
    }
    const std::size_t index = sounds_.size();
    request.sound = index;
    FakeSoundRecord sound;
    sound.bytes = request.bytes;
    sounds_.push_back(std::move(sound));
    requests.push_back(std::move(request));
    events.push_back({SoundEvent::Kind::made, index, 0.0f});
    return std::make_unique<FakeSound>(*this, index);
}

int FakeSoundOutput::playingCount() const {
    return static_cast<int>(
        std::count_if(sounds_.begin(), sounds_.end(), [](const FakeSoundRecord& s) { return s.playing; }));
}

}  // namespace nupo::fake
