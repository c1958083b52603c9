#include "platform/linux/gstreamer/gst_recording_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/sound/start_sound_synthesizer.h"
#include "platform/linux/gstreamer/support/recordings.h"

namespace nupo {
namespace {

using namespace nupo::testing;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class GstRecordingDecoderTest : public ::testing::Test {
protected:
    WavFacts decode(const std::filesystem::path& file) {
        const auto wav = decoder.decodeToWav(file, CancellationToken(), {});
        return wavFacts(std::string(wav.begin(), wav.end()));
    }

    std::string failureOf(const std::filesystem::path& file) {
        try {
            decoder.decodeToWav(file, CancellationToken(), {});
        } catch (const RecordingDecodeError& error) {
            return error.what();
        }
        ADD_FAILURE() << "expected a RecordingDecodeError";
        return {};
    }

    GstRecordingDecoder decoder;
    TemporaryFolder folder;
};

TEST_F(GstRecordingDecoderTest, TheChimeBecomes16kHzMono) {
    const auto file = folder.path() / "chime.wav";
    writeFile(file, StartSoundSynthesizer::makeStartChimeWAV(DictationMode::normal));
    const WavFacts facts = decode(file);
    EXPECT_EQ(facts.rate, 16000u);
    EXPECT_EQ(facts.channels, 1u);
    EXPECT_EQ(facts.bits, 16u);
    // 0.117 s at 16 kHz, give or take the resampler's edges.
    EXPECT_NEAR(static_cast<double>(facts.samples), 0.117 * 16000, 40);
}

TEST_F(GstRecordingDecoderTest, StereoAtAnotherRateIsMixedAndResampled) {
    const auto file = folder.path() / "tone.wav";
    writeFile(file, toneWav(2.0, 48000, 2));
    const WavFacts facts = decode(file);
    EXPECT_EQ(facts.rate, 16000u);
    EXPECT_EQ(facts.channels, 1u);
    EXPECT_NEAR(static_cast<double>(facts.samples), 32000, 100);
}

TEST_F(GstRecordingDecoderTest, TheRecordersM4aIsDecoded) {
    const auto file = folder.path() / "rec.m4a";
    if (!makeM4a(file, 1.5)) GTEST_SKIP() << "no AAC encoder or MP4 muxer here";
    const WavFacts facts = decode(file);
    EXPECT_EQ(facts.rate, 16000u);
    EXPECT_EQ(facts.channels, 1u);
    EXPECT_NEAR(static_cast<double>(facts.samples), 1.5 * 16000, 0.1 * 16000);
}

TEST_F(GstRecordingDecoderTest, FilesThatAreNotAudioFailClearly) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> truncated = toneWav(1.0);
    truncated.resize(30);
    const std::vector<Case> cases{
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
        {"truncated header", truncated},
        {"noise", std::vector<std::uint8_t>(4096, 0x5A)},
    };
    for (const Case& c : cases) {
        const auto file = folder.path() / (c.name + ".m4a");
        writeFile(file, c.bytes);
        EXPECT_THAT(failureOf(file), Not(IsEmpty())) << c.name;
    }
    EXPECT_THAT(failureOf(folder.path() / "missing.m4a"), Not(IsEmpty()));
}

TEST_F(GstRecordingDecoderTest, CancelledBeforeItStartsDecodesNothing) {
    const auto file = folder.path() / "tone.wav";
    writeFile(file, toneWav(1.0));
    CancellationSource source;
    source.cancel();
    EXPECT_THROW(decoder.decodeToWav(file, source.token(), {}), CancellationError);
}

TEST_F(GstRecordingDecoderTest, ARecordingOverTheLimitIsRefused) {
    const auto file = folder.path() / "long.wav";
    writeFile(file, toneWav(3.0, 16000, 1));
    AudioDecodeLimits limits;
    limits.maxPcmBytes = 32000;  // one second
    try {
        decoder.decodeToWav(file, CancellationToken(), limits);
        FAIL() << "expected a RecordingDecodeError";
    } catch (const RecordingDecodeError& error) {
        EXPECT_THAT(error.what(), HasSubstr("長すぎます"));
    }
}

}  // namespace
}  // namespace nupo
