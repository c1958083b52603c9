// Sounds of the desktop session: played into its null speaker, heard through the speaker's
// monitor with the recorder, and counted as playback streams with pactl.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/sound/start_sound_player.h"
#include "core/sound/start_sound_synthesizer.h"
#include "platform/linux/gstreamer/gst_audio_input.h"
#include "platform/linux/gstreamer/gst_sound_output.h"
#include "platform/linux/gstreamer/support/desktop_audio.h"

namespace nupo::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* speaker = "speaker";

// Listens to what the session's speaker plays: the loudest peak since the previous look.
class SpeakerEar {
public:
    SpeakerEar() : microphone_("speaker.monitor") {
        recording_ = microphone_.makeGstRecorder(folder_.path() / "ear.m4a", {}, {});
        ok_ = recording_->prepareToRecord() && recording_->record() &&
              // The session's first stream from a null sink's monitor waits up to 2 s for it.
              waitFor([&] { return recording_->firstLevelTime().has_value(); }, 5s);
    }

    bool ok() const { return ok_; }

    // Waits until the speaker sounds louder than `decibels`; whether it did in time.
    bool hears(float decibels, std::chrono::milliseconds timeout = 5s) {
        return waitFor(
            [&] {
                recording_->updateMeters();
                loudest_ = std::max(loudest_, recording_->peakPower(0));
                return recording_->peakPower(0) > decibels;
            },
            timeout);
    }

    // The loudest peak over the next `time`.
    float loudestOver(std::chrono::milliseconds time) {
        float peak = -160.0f;
        recording_->updateMeters();
        waitFor(
            [&] {
                recording_->updateMeters();
                peak = std::max(peak, recording_->peakPower(0));
                return false;
            },
            time);
        return peak;
    }

private:
    TemporaryFolder folder_;
    GstAudioInput microphone_;
    std::unique_ptr<GstAudioRecording> recording_;
    float loudest_ = -160.0f;
    bool ok_ = false;
};

class SoundTest : public ::testing::Test {
protected:
    bool speakerGoesQuiet(std::chrono::milliseconds timeout = 10s) {
        return waitFor([] { return playbackStreamsOn(speaker) == 0; }, timeout);
    }

    GstSoundOutput output_;
};

TEST_F(SoundTest, TheChimePlaysToItsEndAndLetsGoOfTheSpeaker) {
    SpeakerEar ear;
    ASSERT_TRUE(ear.ok());
    ASSERT_EQ(playbackStreamsOn(speaker), 0);
    for (DictationMode mode : {DictationMode::normal, DictationMode::english}) {
        std::unique_ptr<GstSound> chime =
            output_.makeGstSound(StartSoundSynthesizer::makeStartChimeWAV(mode));
        ASSERT_NE(chime, nullptr);
        EXPECT_FALSE(chime->isPlaying());
        chime->setVolume(StartSoundPlayer::volume);
        chime->play();
        EXPECT_TRUE(chime->isPlaying());
        EXPECT_TRUE(ear.hears(-30.0f));
        ASSERT_TRUE(waitFor([&] { return !chime->isPlaying(); }, 10s));
        EXPECT_EQ(chime->lastError(), "");
        EXPECT_TRUE(speakerGoesQuiet());
    }
}

TEST_F(SoundTest, ASecondChimeStopsTheFirst) {
    // The normal chime made long: were it not stopped, it would hold the speaker for a minute.
    const Bytes longTone = toneWAV(60.0);
    StartSoundPlayer player(output_, [&](DictationMode mode) {
        return mode == DictationMode::normal ? longTone : StartSoundSynthesizer::makeStartChimeWAV(mode);
    });
    player.play(DictationMode::normal);
    ASSERT_TRUE(waitFor([] { return playbackStreamsOn(speaker) == 1; }, 5s));
    player.play(DictationMode::english);
    EXPECT_LE(playbackStreamsOn(speaker), 1);
    EXPECT_TRUE(speakerGoesQuiet());
}

TEST_F(SoundTest, StoppingOrDestroyingASoundSilencesItAndPlayStartsAgain) {
    std::unique_ptr<GstSound> tone = output_.makeGstSound(toneWAV(60.0));
    ASSERT_NE(tone, nullptr);
    tone->play();
    ASSERT_TRUE(waitFor([] { return playbackStreamsOn(speaker) == 1; }, 5s));
    tone->stop();
    EXPECT_FALSE(tone->isPlaying());
    EXPECT_EQ(playbackStreamsOn(speaker), 0);
    tone->stop();  // harmless

    tone->play();
    tone->play();  // from the beginning: still one stream
    EXPECT_TRUE(tone->isPlaying());
    ASSERT_TRUE(waitFor([] { return playbackStreamsOn(speaker) == 1; }, 5s));
    tone.reset();
    EXPECT_EQ(playbackStreamsOn(speaker), 0);
}

TEST_F(SoundTest, TheVolumeScalesWhatTheSpeakerPlays) {
    SpeakerEar ear;
    ASSERT_TRUE(ear.ok());
    std::unique_ptr<GstSound> tone = output_.makeGstSound(toneWAV(30.0, 440.0, 0.8));
    ASSERT_NE(tone, nullptr);
    tone->setVolume(1.0f);
    tone->play();
    ASSERT_TRUE(ear.hears(-10.0f));
    const float loud = ear.loudestOver(300ms);

    // A tenth of the amplitude is 20 dB down; changed while it plays.
    tone->setVolume(0.1f);
    ASSERT_TRUE(waitFor([&] { return ear.loudestOver(100ms) < loud - 15.0f; }, 5s));
    const float quiet = ear.loudestOver(300ms);
    EXPECT_NEAR(loud - quiet, 20.0f, 3.0f);

    tone->setVolume(-1.0f);  // clamped to silence
    EXPECT_TRUE(waitFor([&] { return ear.loudestOver(100ms) < -90.0f; }, 5s));
    tone->stop();
}

TEST_F(SoundTest, BytesThatAreNotAWaveGiveNoSound) {
    Bytes chime = StartSoundSynthesizer::makeStartChimeWAV(DictationMode::normal);
    Bytes mp3Tagged = chime;  // a header that claims MPEG audio over PCM bytes
    mp3Tagged[20] = 0x55;
    Bytes unknownCodec = chime;
    unknownCodec[20] = 0x34;
    unknownCodec[21] = 0x12;
    Bytes cut(chime.begin(), chime.begin() + 40);
    Bytes noise(4096);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    const std::string text = "RIFF, but not really a WAVE file at all.";

    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"noise", noise},
        {"text", Bytes(text.begin(), text.end())},
        {"cut inside the header", cut},
        {"MPEG claimed", mp3Tagged},
        {"an unknown codec", unknownCodec},
    };
    for (const Case& c : cases) EXPECT_EQ(output_.makeSound(c.bytes), nullptr) << c.name;
    EXPECT_NE(output_.makeSound(chime), nullptr);
}

TEST(SoundOutputLifetimeTest, SoundsMayOutliveTheirOutput) {
    std::unique_ptr<Sound> tone;
    {
        GstSoundOutput output;
        tone = output.makeSound(toneWAV(60.0));
        ASSERT_NE(tone, nullptr);
    }
    tone->play();
    ASSERT_TRUE(waitFor([] { return playbackStreamsOn(speaker) == 1; }, 5s));
    tone.reset();
    EXPECT_EQ(playbackStreamsOn(speaker), 0);
}

}  // namespace
}  // namespace nupo::testing
