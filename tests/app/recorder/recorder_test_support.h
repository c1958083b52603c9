#pragma once
// A recorder over the scripted microphone and virtual time, in a temporary folder of its own,
// with every callback written down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "app/recorder/audio_recorder.h"
#include "core/async/manual_executor.h"
#include "platform/fake/fake_audio_input.h"

namespace nupo::testing {

namespace fs = std::filesystem;

struct MeterUpdate {
    double elapsed;
    float level;
};

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nupo-recorder-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        temporary_ = pattern;
        audio_ = temporary_ / "nupo-2-audio";
        previousUmask_ = ::umask(022);
        makeRecorder();
    }

    void TearDown() override {
        recorder_.reset();
        ::umask(previousUmask_);
        std::error_code ignored;
        fs::permissions(audio_, fs::perms::owner_all, ignored);
        fs::remove_all(temporary_, ignored);
    }

    void makeRecorder() {
        recorder_ = std::make_unique<AudioRecorder>(executor_, input_, temporary_);
        recorder_->onMeterUpdate = [this](double elapsed, float level) {
            updates_.push_back({elapsed, level});
        };
        recorder_->onUnexpectedStop = [this](std::string message) { stops_.push_back(std::move(message)); };
        recorder_->onMaxDurationReached = [this] { ++maxDurationCalls_; };
    }

    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    static AudioRecorderError::Kind kindOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const AudioRecorderError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "expected an AudioRecorderError";
        return AudioRecorderError::Kind::permissionDenied;
    }

    // Stops at once with a last reading of `peak`.
    CapturedAudio stopWithFinalPeak(float peak) {
        input_.meterReadings.push_back({-30.0f, peak});
        return recorder_->stopAndCapture();
    }

    fs::path temporary_;
    fs::path audio_;
    mode_t previousUmask_ = 022;
    ManualExecutor executor_;
    fake::FakeAudioInput input_{executor_};
    std::unique_ptr<AudioRecorder> recorder_;
    std::vector<MeterUpdate> updates_;
    std::vector<std::string> stops_;
    int maxDurationCalls_ = 0;
};

}  // namespace nupo::testing
