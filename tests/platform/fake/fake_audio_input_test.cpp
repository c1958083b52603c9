#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "platform/fake/fake_audio_input.h"

namespace nupo::fake {
namespace {

namespace fs = std::filesystem;
using Kind = AudioInputEvent::Kind;
using std::chrono::milliseconds;

class FakeAudioInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fake-audio-input-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string contentOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder_;
    ManualExecutor executor_;
    FakeAudioInput input_{executor_};
};

TEST_F(FakeAudioInputTest, RecordCreatesTheFileUnderTheUmaskAndStopFillsIt) {
    const fs::path file = folder_ / "a.m4a";
    input_.fileBytes = std::vector<std::uint8_t>(129, 'x');
    auto recording = input_.makeRecorder(file, RecordingFormat{}, {});
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(recording->prepareToRecord());
    ASSERT_TRUE(recording->record());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    const mode_t umask = ::umask(022);
    ::umask(umask);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~umask);

    recording->stop();
    recording->stop();
    EXPECT_EQ(contentOf(file), std::string(129, 'x'));
    EXPECT_FALSE(recording->isRecording());
    recording.reset();
    EXPECT_THAT(
        input_.events,
        ::testing::ElementsAre(
            AudioInputEvent{Kind::makeRecorder, 0, file, 0}, AudioInputEvent{Kind::prepare, 0, {}, 0},
            AudioInputEvent{Kind::record, 0, {}, 0}, AudioInputEvent{Kind::fileCreated, 0, file, 0},
            AudioInputEvent{Kind::stop, 0, {}, 0}, AudioInputEvent{Kind::fileWritten, 0, file, 129},
            AudioInputEvent{Kind::stop, 0, {}, 0}, AudioInputEvent{Kind::recorderDestroyed, 0, {}, 0}));
    EXPECT_EQ(input_.lastRecorder().format, RecordingFormat{});
}

TEST_F(FakeAudioInputTest, AFileDeletedWhileRecordingIsNotBroughtBackByStop) {
    const fs::path file = folder_ / "a.m4a";
    auto recording = input_.makeRecorder(file, RecordingFormat{}, {});
    ASSERT_TRUE(recording->record());
    fs::remove(file);
    recording->stop();
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(FakeAudioInputTest, ScriptedFailuresCanLeaveAFileBehind) {
    input_.failureLeavesFile = true;
    input_.makeRecorderFailure = "no device";
    try {
        (void)input_.makeRecorder(folder_ / "made.m4a", RecordingFormat{}, {});
        ADD_FAILURE() << "expected AudioInputError";
    } catch (const AudioInputError& error) {
        EXPECT_STREQ(error.what(), "no device");
    }
    EXPECT_TRUE(fs::exists(folder_ / "made.m4a"));

    input_.makeRecorderFailure.reset();
    input_.prepareSucceeds = false;
    auto recording = input_.makeRecorder(folder_ / "prepared.m4a", RecordingFormat{}, {});
    EXPECT_FALSE(recording->prepareToRecord());
    EXPECT_TRUE(fs::exists(folder_ / "prepared.m4a"));

    input_.prepareSucceeds = true;
    input_.recordSucceeds = false;
    recording = input_.makeRecorder(folder_ / "recorded.m4a", RecordingFormat{}, {});
    EXPECT_TRUE(recording->prepareToRecord());
    EXPECT_FALSE(recording->record());
    EXPECT_FALSE(recording->isRecording());
    EXPECT_TRUE(fs::exists(folder_ / "recorded.m4a"));
}

TEST_F(FakeAudioInputTest, MetersComeFromTheQueueThenTheTimelineThenTheConstantReading) {
    auto recording = input_.makeRecorder(folder_ / "a.m4a", RecordingFormat{}, {});
    ASSERT_TRUE(recording->record());
    EXPECT_EQ(recording->peakPower(0), -160.0f);  // nothing measured yet

    input_.reading = {-40.0f, -35.0f};
    recording->updateMeters();
    EXPECT_EQ(recording->averagePower(0), -40.0f);
    EXPECT_EQ(recording->peakPower(0), -35.0f);

    input_.meterTimeline = [](double t) {
        return MeterReading{static_cast<float>(-t), static_cast<float>(-t / 2)};
    };
    executor_.advance(milliseconds(2500));
    recording->updateMeters();
    EXPECT_FLOAT_EQ(recording->averagePower(0), -2.5f);
    EXPECT_FLOAT_EQ(recording->peakPower(0), -1.25f);

    input_.meterReadings = {{-1.0f, -2.0f}};
    recording->updateMeters();
    EXPECT_EQ(recording->peakPower(0), -2.0f);
    recording->updateMeters();
    EXPECT_FLOAT_EQ(recording->peakPower(0), -1.25f);
    EXPECT_EQ(input_.lastRecorder().updateMetersCalls, 4);
}

TEST_F(FakeAudioInputTest, ARecorderStopsByItselfOnItsTimelineOrWhenTold) {
    input_.stopsBySelfAfter = 1.0;
    auto timed = input_.makeRecorder(folder_ / "a.m4a", RecordingFormat{}, {});
    input_.stopsBySelfAfter.reset();
    auto told = input_.makeRecorder(folder_ / "b.m4a", RecordingFormat{}, {});
    ASSERT_TRUE(timed->record());
    ASSERT_TRUE(told->record());
    executor_.advance(milliseconds(999));
    EXPECT_TRUE(timed->isRecording());
    executor_.advance(milliseconds(1));
    EXPECT_FALSE(timed->isRecording());

    EXPECT_TRUE(told->isRecording());
    input_.stopBySelf(1);
    EXPECT_FALSE(told->isRecording());
    EXPECT_EQ(input_.activeRecorders(), 1);  // the timed one stopped by its clock only
}

TEST_F(FakeAudioInputTest, ReportsAreDeliveredFromAnotherThread) {
    std::thread::id deliveredOn;
    RecorderReport delivered;
    auto recording = input_.makeRecorder(folder_ / "a.m4a", RecordingFormat{}, [&](RecorderReport report) {
        deliveredOn = std::this_thread::get_id();
        delivered = report;
    });
    RecorderReport report{RecorderReport::Kind::encodeError, false, "codec"};
    input_.deliverReport(0, report);
    EXPECT_NE(deliveredOn, std::thread::id{});
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
    EXPECT_EQ(delivered, report);
}

TEST_F(FakeAudioInputTest, AnAccessRequestAnswersAsScriptedAndSettlesTheStatus) {
    input_.status = MicrophoneAuthorization::notDetermined;
    input_.accessAnswer = false;
    EXPECT_FALSE(executor_.runUntilComplete(input_.requestAccess()));
    EXPECT_EQ(input_.status, MicrophoneAuthorization::denied);

    input_.accessAnswer = true;
    input_.holdAccessRequest = true;
    auto held = spawn(executor_, input_.requestAccess());
    executor_.runUntilIdle();
    EXPECT_FALSE(held.done());
    input_.answerAccessRequest();
    executor_.runUntilIdle();
    ASSERT_TRUE(held.done());
    EXPECT_TRUE(held.result());
    EXPECT_EQ(input_.status, MicrophoneAuthorization::authorized);
    EXPECT_EQ(input_.accessRequests, 2);
}

}  // namespace
}  // namespace nupo::fake
