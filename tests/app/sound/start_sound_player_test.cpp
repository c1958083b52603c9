#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/sound/start_sound_player.h"
#include "core/sound/start_sound_synthesizer.h"
#include "platform/fake/fake_sound_output.h"

namespace nupo {
namespace {

using fake::SoundEvent;
using Kind = fake::SoundEvent::Kind;
using ::testing::ElementsAre;

class StartSoundPlayerTest : public ::testing::Test {
protected:
    // The real synthesizer, counting how often it is asked.
    StartSoundPlayer::Synthesize countingSynthesizer() {
        return [this](DictationMode mode) {
            ++syntheses_[mode == DictationMode::english ? 1 : 0];
            return StartSoundSynthesizer::makeStartChimeWAV(mode);
        };
    }

    fake::FakeSoundOutput output_;
    int syntheses_[2] = {0, 0};  // normal, english
};

TEST_F(StartSoundPlayerTest, PlaysEachModesChimeAtThreeQuartersVolume) {
    StartSoundPlayer player(output_);
    player.play(DictationMode::normal);
    player.play(DictationMode::english);
    ASSERT_EQ(output_.sounds().size(), 2u);
    EXPECT_EQ(output_.sounds()[0].bytes, StartSoundSynthesizer::makeStartChimeWAV(DictationMode::normal));
    EXPECT_EQ(output_.sounds()[1].bytes, StartSoundSynthesizer::makeStartChimeWAV(DictationMode::english));
    EXPECT_NE(output_.sounds()[0].bytes, output_.sounds()[1].bytes);
    for (const auto& sound : output_.sounds()) EXPECT_THAT(sound.volumes, ElementsAre(0.75f));
}

TEST_F(StartSoundPlayerTest, ASecondPlayStopsTheFirstBeforeTheNewOneStarts) {
    StartSoundPlayer player(output_);
    player.play(DictationMode::normal);
    player.play(DictationMode::normal);
    EXPECT_THAT(output_.events,
                ElementsAre(SoundEvent{Kind::made, 0, 0.0f}, SoundEvent{Kind::setVolume, 0, 0.75f},
                            SoundEvent{Kind::play, 0, 0.0f}, SoundEvent{Kind::made, 1, 0.0f},
                            SoundEvent{Kind::stop, 0, 0.0f}, SoundEvent{Kind::setVolume, 1, 0.75f},
                            SoundEvent{Kind::destroyed, 0, 0.0f}, SoundEvent{Kind::play, 1, 0.0f}));
    EXPECT_EQ(output_.playingCount(), 1);
    EXPECT_TRUE(output_.sounds()[1].playing);
}

TEST_F(StartSoundPlayerTest, EachModeIsSynthesizedOnceAndItsBytesReused) {
    StartSoundPlayer player(output_, countingSynthesizer());
    EXPECT_EQ(syntheses_[0] + syntheses_[1], 0);  // nothing before the first play
    player.play(DictationMode::normal);
    player.play(DictationMode::english);
    player.play(DictationMode::normal);
    player.play(DictationMode::english);
    player.play(DictationMode::normal);
    EXPECT_EQ(syntheses_[0], 1);
    EXPECT_EQ(syntheses_[1], 1);
    ASSERT_EQ(output_.requests.size(), 5u);
    EXPECT_EQ(output_.requests[2].bytes, output_.requests[0].bytes);
    EXPECT_EQ(output_.requests[4].bytes, output_.requests[0].bytes);
    EXPECT_EQ(output_.requests[3].bytes, output_.requests[1].bytes);
}

TEST_F(StartSoundPlayerTest, ARefusedSoundLeavesThePlayingOneAlone) {
    StartSoundPlayer player(output_, countingSynthesizer());
    player.play(DictationMode::normal);
    output_.refusesBytes = true;
    player.play(DictationMode::english);
    player.play(DictationMode::english);
    EXPECT_EQ(syntheses_[1], 1);  // built once even though it was refused
    ASSERT_EQ(output_.sounds().size(), 1u);
    EXPECT_TRUE(output_.sounds()[0].playing);
    EXPECT_EQ(output_.sounds()[0].stops, 0);

    // The one still held is the one stopped by the next accepted play.
    output_.refusesBytes = false;
    player.play(DictationMode::english);
    EXPECT_EQ(output_.sounds()[0].stops, 1);
    EXPECT_TRUE(output_.sounds()[1].playing);
}

TEST_F(StartSoundPlayerTest, ARefusedFirstSoundIsNoFailure) {
    output_.refusesBytes = true;
    StartSoundPlayer player(output_);
    player.play(DictationMode::normal);
    EXPECT_TRUE(output_.events.empty());
    ASSERT_EQ(output_.requests.size(), 1u);
    EXPECT_FALSE(output_.requests[0].accepted);
}

}  // namespace
}  // namespace nupo
