#pragma once
// Short sounds played from an in-memory WAV image (the start chime).

#include <cstdint>
#include <memory>
#include <span>

namespace nupo {

class Sound {
public:
    virtual ~Sound() = default;
    virtual void setVolume(float volume) = 0;
    // Starts playing and returns at once.
    virtual void play() = 0;
    virtual void stop() = 0;
};

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // nullptr when the bytes are not a sound the output accepts.
    virtual std::unique_ptr<Sound> makeSound(std::span<const std::uint8_t> wav) = 0;
};

}  // namespace nupo
