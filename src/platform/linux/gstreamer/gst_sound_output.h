#pragma once
// Short sounds from in-memory WAV images through GStreamer (appsrc, wavparse, volume, the
// desktop's audio sink). Each play builds its own pipeline, which goes as soon as the sound
// has finished, failed or been stopped.
//
// Threads: sounds are used on the main thread. Their pipelines' bus watches run on a GLib
// loop thread owned by the output (and by its sounds, so either may go first); that thread
// tears finished pipelines down. play() does not wait for the sound server.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/ports/sound_output.h"

typedef struct _GBytes GBytes;

namespace nupo {

namespace gstreamer {
class BusLoop;
}

class GstSound final : public Sound {
public:
    // Use GstSoundOutput::makeSound().
    GstSound(std::shared_ptr<gstreamer::BusLoop> loop, std::span<const std::uint8_t> wav);
    GstSound(const GstSound&) = delete;
    GstSound& operator=(const GstSound&) = delete;
    // Stops it if it is playing.
    ~GstSound() override;

    // 0...1; takes effect at once, also while playing.
    void setVolume(float volume) override;
    // From the beginning, also when it is already playing.
    void play() override;
    void stop() override;

    // Until the sound has played to its end, failed or been stopped.
    bool isPlaying() const;
    // What went wrong with the latest play; empty when nothing did.
    std::string lastError() const;

private:
    struct Run;

    std::shared_ptr<gstreamer::BusLoop> loop_;
    GBytes* wav_;
    float volume_ = 1.0f;
    std::shared_ptr<Run> run_;
};

class GstSoundOutput final : public SoundOutput {
public:
    GstSoundOutput();
    ~GstSoundOutput() override;

    // nullptr unless the bytes are a RIFF/WAVE image that wavparse decodes into audio.
    std::unique_ptr<Sound> makeSound(std::span<const std::uint8_t> wav) override;
    // The same, typed, for tests.
    std::unique_ptr<GstSound> makeGstSound(std::span<const std::uint8_t> wav);

private:
    std::shared_ptr<gstreamer::BusLoop> loop_;
};

}  // namespace nupo
