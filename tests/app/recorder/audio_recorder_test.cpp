#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "app/recorder/recorder_test_support.h"
#include "core/model/uuid.h"

namespace nupo::testing {
namespace {

using Kind = AudioRecorderError::Kind;
using fake::MeterReading;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto tick = milliseconds(50);

TEST(AudioRecorderLevelTest, AveragePowerMapsLinearlyBetweenMinus55AndZero) {
    struct Case {
        float dBFS;
        float level;
    };
    const Case cases[] = {
        {-160.0f, 0.0f}, {-55.5f, 0.0f}, {-55.0f, 0.0f}, {-54.45f, 0.01f}, {-27.5f, 0.5f},
        {-11.0f, 0.8f},  {0.0f, 1.0f},   {0.5f, 1.0f},   {6.0f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(AudioRecorder::levelForAveragePower(c.dBFS), c.level, 1e-6f) << c.dBFS;
    }
    EXPECT_EQ(AudioRecorder::levelForAveragePower(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(AudioRecorder::levelForAveragePower(-std::numeric_limits<float>::infinity()), 0.0f);
}

TEST_F(RecorderTest, RecordsIntoAFreshlyNamedFileInTheAudioFolderWithTheAgreedFormat) {
    recorder_->startRecording(0);
    ASSERT_TRUE(recorder_->isRecording());
    const auto& made = input_.lastRecorder();
    EXPECT_EQ(made.file.parent_path(), audio_);
    EXPECT_EQ(made.file.extension(), ".m4a");
    const std::string stem = made.file.stem().string();
    ASSERT_TRUE(stem.starts_with("nupo-2-")) << stem;
    const auto uuid = Uuid::parse(stem.substr(7));
    ASSERT_TRUE(uuid.has_value()) << stem;
    EXPECT_EQ(uuid->toString(), stem.substr(7));  // canonical upper-case form
    EXPECT_EQ(recorder_->currentFileURL(), made.file);

    EXPECT_EQ(made.format.formatID, 0x61616320u);
    EXPECT_EQ(made.format.sampleRate, 16000.0);
    EXPECT_EQ(made.format.channels, 1);
    EXPECT_EQ(made.format.encoderBitRate, 32000);
    EXPECT_EQ(made.format.encoderAudioQuality, 64);
    EXPECT_EQ(made.prepareCalls, 1);
    EXPECT_EQ(made.recordCalls, 1);
}

TEST_F(RecorderTest, ReportsElapsedTimeAndLevelEveryFiftyMilliseconds) {
    input_.meterReadings = {{-55.0f, -40.0f}, {-27.5f, -20.0f}, {0.0f, -1.0f}};
    recorder_->startRecording(0);
    executor_.advance(milliseconds(149));
    ASSERT_EQ(updates_.size(), 2u);
    executor_.advance(milliseconds(1));
    ASSERT_EQ(updates_.size(), 3u);
    EXPECT_DOUBLE_EQ(updates_[0].elapsed, 0.05);
    EXPECT_DOUBLE_EQ(updates_[1].elapsed, 0.10);
    EXPECT_DOUBLE_EQ(updates_[2].elapsed, 0.15);
    EXPECT_FLOAT_EQ(updates_[0].level, 0.0f);
    EXPECT_FLOAT_EQ(updates_[1].level, 0.5f);
    EXPECT_FLOAT_EQ(updates_[2].level, 1.0f);
    EXPECT_EQ(input_.lastRecorder().updateMetersCalls, 3);
}

// Only one quiet recording with one loud tick: whether the stop calls it silent tells whether
// that peak was kept.
TEST_F(RecorderTest, PeaksInsideTheIgnoreWindowDoNotCount) {
    struct Case {
        double window;
        double loudAt;
        bool counted;
    };
    const Case cases[] = {
        {0.16, 0.05, false}, {0.16, 0.10, false}, {0.16, 0.15, false}, {0.16, 0.20, true},
        {0.0, 0.05, true},   {-1.0, 0.05, true},  {0.10, 0.10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "window " << c.window << ", loud at " << c.loudAt);
        input_.meterTimeline = [loudAt = c.loudAt](double t) {
            return std::abs(t - loudAt) < 1e-6 ? MeterReading{-20.0f, -6.0f} : MeterReading{-70.0f, -60.0f};
        };
        recorder_->startRecording(c.window);
        executor_.advance(milliseconds(300));
        if (c.counted) {
            EXPECT_NO_THROW(recorder_->stopAndCapture());
        } else {
            EXPECT_EQ(kindOf([&] { recorder_->stopAndCapture(); }), Kind::silentAudio);
        }
        EXPECT_FALSE(recorder_->isRecording());
    }
}

TEST_F(RecorderTest, TheFinalReadingAlwaysCountsEvenInsideTheWindow) {
    recorder_->startRecording(10.0);
    input_.reading = {-70.0f, -60.0f};
    executor_.advance(milliseconds(100));
    EXPECT_NO_THROW(stopWithFinalPeak(-10.0f));
}

TEST_F(RecorderTest, APeakBelowMinus50IsSilenceAndExactlyMinus50IsSound) {
    struct Case {
        float storedPeak;  // of the one tick before the stop
        float finalPeak;
        bool silent;
    };
    const Case cases[] = {
        {-160.0f, -50.0f, false}, {-160.0f, -50.01f, true}, {-60.0f, -70.0f, true},
        {-49.0f, -70.0f, false},  {-50.0f, -160.0f, false}, {-50.5f, -51.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.storedPeak << " then " << c.finalPeak);
        input_.meterReadings = {{-30.0f, c.storedPeak}};
        recorder_->startRecording(0);
        const fs::path file = *recorder_->currentFileURL();
        executor_.advance(tick);
        if (c.silent) {
            EXPECT_EQ(kindOf([&] { stopWithFinalPeak(c.finalPeak); }), Kind::silentAudio);
            EXPECT_FALSE(fs::exists(file));
        } else {
            const CapturedAudio captured = stopWithFinalPeak(c.finalPeak);
            EXPECT_EQ(captured.fileURL, file);
            EXPECT_TRUE(fs::exists(file));
        }
        EXPECT_FALSE(recorder_->isRecording());
    }
}

TEST_F(RecorderTest, AFileOf128BytesOrLessIsEmptyAndDeleted) {
    for (std::size_t size : {0u, 1u, 128u}) {
        SCOPED_TRACE(size);
        input_.fileBytes.assign(size, 7);
        recorder_->startRecording(0);
        const fs::path file = *recorder_->currentFileURL();
        EXPECT_EQ(kindOf([&] { stopWithFinalPeak(-10.0f); }), Kind::emptyAudio);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(recorder_->isRecording());
    }
}

TEST_F(RecorderTest, A129ByteFileIsHandedBackWithItsBytesAndLeftInPlace) {
    std::vector<std::uint8_t> bytes(129);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    input_.fileBytes = bytes;
    recorder_->startRecording(0);
    const fs::path file = *recorder_->currentFileURL();
    const CapturedAudio captured = stopWithFinalPeak(-10.0f);
    EXPECT_EQ(captured.fileURL, file);
    EXPECT_EQ(captured.data, bytes);
    EXPECT_EQ(fs::file_size(file), 129u);
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_FALSE(recorder_->currentFileURL().has_value());
    // The recorder was stopped (which finished the file) and let go.
    EXPECT_EQ(input_.lastRecorder().stopCalls, 1);
    EXPECT_TRUE(input_.lastRecorder().destroyed);
    EXPECT_EQ(executor_.pendingTimers(), 0u);
}

TEST_F(RecorderTest, AnUnreadableFileFailsWithTheReadErrorAndLeavesTheRecorderIdle) {
    struct Case {
        const char* what;
        bool replaceWithFolder;  // else the file is simply gone
        std::errc error;
    };
    const Case cases[] = {
        {"gone", false, std::errc::no_such_file_or_directory},
        // Something is left at the path that cannot be read as a file; it must go too.
        {"a folder in its place", true, std::errc::is_a_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder_->startRecording(0);
        const fs::path file = *recorder_->currentFileURL();
        fs::remove(file);  // what the backend finishes goes nowhere
        if (c.replaceWithFolder) fs::create_directory(file);
        try {
            stopWithFinalPeak(-10.0f);
            ADD_FAILURE() << "expected a read error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), c.error);
        }
        EXPECT_FALSE(recorder_->isRecording());
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(RecorderTest, StoppingTwiceOrWithoutARecordingFindsNoActiveRecording) {
    EXPECT_EQ(kindOf([&] { recorder_->stopAndCapture(); }), Kind::noActiveRecording);
    recorder_->startRecording(0);
    EXPECT_NO_THROW(stopWithFinalPeak(-10.0f));
    EXPECT_EQ(kindOf([&] { recorder_->stopAndCapture(); }), Kind::noActiveRecording);
    EXPECT_EQ(input_.recorders().size(), 1u);
}

TEST_F(RecorderTest, FromThe180thSecondEveryTickReportsTheLimitInsteadOfTheLevel) {
    recorder_->startRecording(0);
    executor_.advance(milliseconds(179'950));
    EXPECT_EQ(updates_.size(), 3599u);
    EXPECT_EQ(maxDurationCalls_, 0);

    executor_.advance(tick);
    EXPECT_EQ(maxDurationCalls_, 1);
    executor_.advance(2 * tick);
    EXPECT_EQ(maxDurationCalls_, 3);
    EXPECT_EQ(updates_.size(), 3599u);
    EXPECT_DOUBLE_EQ(updates_.back().elapsed, 179.95);
    EXPECT_TRUE(recorder_->isRecording());  // still recording until someone stops it

    EXPECT_NO_THROW(stopWithFinalPeak(-10.0f));
    executor_.advance(10 * tick);
    EXPECT_EQ(maxDurationCalls_, 3);
}

TEST_F(RecorderTest, ACallbackMayStopTheRecordingAndTheTicksEnd) {
    recorder_->onMaxDurationReached = [this] {
        ++maxDurationCalls_;
        (void)recorder_->stopAndCapture();
    };
    recorder_->startRecording(0);
    executor_.advance(std::chrono::seconds(181));
    EXPECT_EQ(maxDurationCalls_, 1);
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_EQ(executor_.pendingTimers(), 0u);
}

TEST_F(RecorderTest, StartingAgainDiscardsTheEarlierRecordingAndUsesANewFile) {
    recorder_->startRecording(0);
    const fs::path first = *recorder_->currentFileURL();
    executor_.advance(milliseconds(120));
    recorder_->startRecording(0);
    const fs::path second = *recorder_->currentFileURL();

    EXPECT_NE(first, second);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(input_.recorders()[0].stopCalls, 1);
    EXPECT_TRUE(input_.recorders()[0].destroyed);
    EXPECT_THAT(namesIn(audio_), ElementsAre(second.filename().string()));

    // One timer, counted from the new start.
    updates_.clear();
    executor_.advance(tick);
    ASSERT_EQ(updates_.size(), 1u);
    EXPECT_DOUBLE_EQ(updates_[0].elapsed, 0.05);
    EXPECT_EQ(executor_.pendingTimers(), 1u);
}

TEST_F(RecorderTest, CancelStopsTheRecorderDeletesTheFileAndIsSafeAnyTime) {
    recorder_->cancel();
    recorder_->startRecording(0);
    const fs::path file = *recorder_->currentFileURL();
    recorder_->cancel();
    recorder_->cancel();
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(input_.lastRecorder().stopCalls, 1);
    EXPECT_EQ(executor_.pendingTimers(), 0u);
    executor_.advance(tick);
    EXPECT_THAT(updates_, IsEmpty());
    EXPECT_THAT(stops_, IsEmpty());
}

TEST_F(RecorderTest, ARecordingThatEndsByItselfIsReportedOnceWithItsMessage) {
    enum class How { stopsBySelf, finishedUnsuccessfully, encodeError, diskFull };
    struct Case {
        How how;
        std::string message;
    };
    const Case cases[] = {
        {How::stopsBySelf, "マイク入力が途中で停止しました。"},
        {How::finishedUnsuccessfully, "録音が途中で中断されました。"},
        {How::encodeError, "音声の録音エラーが発生しました。"},
        // The one failure the user can mend: what happened and which folder's disk it is.
        {How::diskFull, "ディスクの空き容量がないため録音を中止しました（録音の保存先: " + audio_.string() +
                            "）。空きを作ってからもう一度お試しください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        stops_.clear();
        recorder_->startRecording(0);
        const fs::path file = *recorder_->currentFileURL();
        const std::size_t index = input_.recorders().size() - 1;
        bool idleWhenTold = false;
        recorder_->onUnexpectedStop = [&](std::string message) {
            idleWhenTold = !recorder_->isRecording() && !fs::exists(file);
            stops_.push_back(std::move(message));
        };
        switch (c.how) {
            case How::stopsBySelf: input_.stopBySelf(index); break;
            case How::finishedUnsuccessfully:
                input_.deliverReport(index, {RecorderReport::Kind::finished, false, {}});
                break;
            case How::encodeError:
                input_.deliverReport(index, {RecorderReport::Kind::encodeError, false, "codec"});
                break;
            case How::diskFull:
                input_.deliverReport(
                    index, {RecorderReport::Kind::encodeError, false, "No space left on device", true});
                break;
        }
        executor_.advance(5 * tick);
        EXPECT_THAT(stops_, ElementsAre(c.message));
        EXPECT_TRUE(idleWhenTold);
        EXPECT_EQ(input_.recorders()[index].stopCalls, 1);
        EXPECT_EQ(executor_.pendingTimers(), 0u);
    }
}

TEST_F(RecorderTest, ASuccessfulFinishReportChangesNothing) {
    recorder_->startRecording(0);
    input_.deliverReport(0, {RecorderReport::Kind::finished, true, {}});
    executor_.advance(tick);
    EXPECT_TRUE(recorder_->isRecording());
    EXPECT_THAT(stops_, IsEmpty());
    EXPECT_EQ(updates_.size(), 1u);
}

TEST_F(RecorderTest, ReportsOfAnEarlierRecordingDoNotTouchTheCurrentOne) {
    recorder_->startRecording(0);
    EXPECT_NO_THROW(stopWithFinalPeak(-10.0f));
    recorder_->startRecording(0);
    recorder_->cancel();
    recorder_->startRecording(0);
    const fs::path current = *recorder_->currentFileURL();

    // From other threads, after the new start, as a backend finishing late would.
    input_.deliverReport(0, {RecorderReport::Kind::finished, false, {}});
    input_.deliverReport(1, {RecorderReport::Kind::encodeError, false, "late"});
    executor_.advance(tick);
    EXPECT_TRUE(recorder_->isRecording());
    EXPECT_EQ(recorder_->currentFileURL(), current);
    EXPECT_TRUE(fs::exists(current));
    EXPECT_THAT(stops_, IsEmpty());
    EXPECT_EQ(input_.lastRecorder().stopCalls, 0);
}

TEST_F(RecorderTest, AReportAfterTheRecordingWasCancelledIsIgnored) {
    recorder_->startRecording(0);
    recorder_->cancel();
    input_.deliverReport(0, {RecorderReport::Kind::encodeError, false, "late"});
    executor_.runUntilIdle();
    EXPECT_THAT(stops_, IsEmpty());
}

TEST_F(RecorderTest, DestroyingTheRecorderDeletesItsFileAndCallsNothing) {
    recorder_->startRecording(0);
    const fs::path file = *recorder_->currentFileURL();
    recorder_.reset();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(input_.lastRecorder().stopCalls, 1);
    executor_.advance(tick);
    EXPECT_THAT(updates_, IsEmpty());
    EXPECT_THAT(stops_, IsEmpty());
}

TEST_F(RecorderTest, AReportInFlightWhenTheRecorderGoesReachesNothing) {
    recorder_->startRecording(0);
    // Queued before the recorder goes, sent while it goes, and sent after it has gone.
    input_.deliverReport(0, {RecorderReport::Kind::encodeError, false, "queued"});
    const RecorderReportSink sink = input_.lastRecorder().reports;
    std::thread sender([sink] {
        for (int i = 0; i < 200; ++i) sink({RecorderReport::Kind::finished, false, {}});
    });
    recorder_.reset();
    sender.join();
    input_.deliverReport(0, {RecorderReport::Kind::finished, false, {}});
    executor_.runUntilIdle();
    EXPECT_THAT(stops_, IsEmpty());
}

TEST_F(RecorderTest, AReportSentAfterTheExecutorHasGoneGoesNowhere) {
    RecorderReportSink sink;
    {
        ManualExecutor executor;
        AudioRecorder recorder(executor, input_, temporary_);
        recorder.startRecording(0);
        sink = input_.lastRecorder().reports;
    }
    EXPECT_NO_FATAL_FAILURE(sink({RecorderReport::Kind::finished, false, {}}));
}

}  // namespace
}  // namespace nupo::testing
