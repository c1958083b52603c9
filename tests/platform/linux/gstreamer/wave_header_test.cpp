#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/sound/start_sound_synthesizer.h"
#include "platform/linux/gstreamer/wave_header.h"

namespace nupo::gstreamer {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

void appendU32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendU16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes formatChunk(std::uint16_t channels = 1, std::uint32_t rate = 16000, std::uint16_t bits = 16) {
    Bytes chunk;
    append(chunk, "fmt ");
    appendU32(chunk, 16);
    appendU16(chunk, 1);
    appendU16(chunk, channels);
    appendU32(chunk, rate);
    appendU32(chunk, rate * channels * bits / 8);
    appendU16(chunk, static_cast<std::uint16_t>(channels * bits / 8));
    appendU16(chunk, bits);
    return chunk;
}

Bytes chunk(const std::string& tag, const Bytes& body) {
    Bytes bytes;
    append(bytes, tag);
    appendU32(bytes, static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (body.size() % 2) bytes.push_back(0);
    return bytes;
}

Bytes riff(const std::vector<Bytes>& chunks, const std::string& form = "WAVE") {
    Bytes body;
    append(body, form);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes bytes;
    append(bytes, "RIFF");
    appendU32(bytes, static_cast<std::uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

TEST(WaveHeaderTest, TheSynthesizedChimesAreWaves) {
    for (DictationMode mode : {DictationMode::normal, DictationMode::english}) {
        EXPECT_TRUE(looksLikeWave(StartSoundSynthesizer::makeStartChimeWAV(mode)));
    }
}

TEST(WaveHeaderTest, TellsWavesFromOtherBytes) {
    const Bytes samples(64, 0x11);
    Bytes streamedData;  // a data chunk whose length runs past the end, as streaming writers leave it
    append(streamedData, "data");
    appendU32(streamedData, 0xffffffffu);
    streamedData.insert(streamedData.end(), samples.begin(), samples.end());
    Bytes truncatedFormat = riff({formatChunk()});
    truncatedFormat.resize(truncatedFormat.size() - 4);

    struct Case {
        const char* name;
        Bytes bytes;
        bool wave;
    };
    const Case cases[] = {
        {"plain", riff({formatChunk(), chunk("data", samples)}), true},
        {"a list chunk first", riff({chunk("LIST", Bytes(7, 'x')), formatChunk(), chunk("data", samples)}),
         true},
        {"streamed data length", riff({formatChunk(), streamedData}), true},
        {"empty", {}, false},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, false},
        {"not WAVE", riff({formatChunk(), chunk("data", samples)}, "AVI "), false},
        {"no format", riff({chunk("data", samples)}), false},
        {"data before format", riff({chunk("data", samples), formatChunk()}), false},
        {"no data", riff({formatChunk()}), false},
        {"empty data", riff({formatChunk(), chunk("data", {})}), false},
        {"no channels", riff({formatChunk(0), chunk("data", samples)}), false},
        {"no sample rate", riff({formatChunk(1, 0), chunk("data", samples)}), false},
        {"no sample size", riff({formatChunk(1, 16000, 0), chunk("data", samples)}), false},
        {"format cut short", truncatedFormat, false},
        {"header only", riff({}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(looksLikeWave(c.bytes), c.wave) << c.name;
}

TEST(WaveHeaderTest, AChunkLengthThatRunsPastTheEndEndsTheSearch) {
    Bytes huge;
    append(huge, "JUNK");
    appendU32(huge, 0xfffffff0u);
    EXPECT_FALSE(looksLikeWave(riff({huge, formatChunk()})));
}

}  // namespace
}  // namespace nupo::gstreamer
