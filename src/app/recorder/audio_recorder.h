#pragma once
// Records the microphone into a private temporary file while the trigger key is held: reports
// the level and the elapsed time every 0.05 s, enforces the 180 s limit, notices a recording
// that ends by itself, and on release hands back the file with its bytes unless it holds no
// audible sound or no data. Also owns the temporary audio folder: files written back for a
// retry, and recordings left behind by an earlier run.
//
// A main-thread object: every member function and every callback runs on the executor given
// at construction. The backend's reports may arrive on any thread; they are forwarded there.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/ports/audio_input.h"
#include "app/recorder/audio_recorder_error.h"
#include "app/recorder/captured_audio.h"
#include "core/async/executor.h"
#include "core/async/liveness.h"
#include "core/async/task.h"
#include "core/io/file_descriptor.h"
#include "core/model/instant.h"

namespace nupo {

class AudioRecorder {
public:
    static constexpr std::chrono::milliseconds meteringInterval{50};
    static constexpr float peakFloorDecibels = -160.0f;
    static constexpr float levelFloorDecibels = -55.0f;
    static constexpr double maximumDurationSeconds = 180.0;
    static constexpr float silenceThresholdDecibels = -50.0f;
    // A file of fewer bytes holds no audio.
    static constexpr std::uintmax_t minimumFileSize = 129;
    static constexpr std::filesystem::perms directoryPermissions = std::filesystem::perms::owner_all;
    static constexpr std::filesystem::perms filePermissions =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    static constexpr const char* audioDirectoryName = "nupo-2-audio";
    static constexpr const char* fileNamePrefix = "nupo-2-";
    static constexpr const char* fileExtension = ".m4a";

    // `temporaryDirectory` must exist whenever a recording starts; only the audio folder inside
    // it is ever created.
    AudioRecorder(Executor& mainExecutor, AudioInput& input, std::filesystem::path temporaryDirectory);
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;
    // Discards a recording in progress (its file is deleted); no callback is called.
    ~AudioRecorder();

    // Starts a new recording, discarding one in progress. Peaks in the first
    // `ignoreInitialPeakSeconds` (0 when negative) do not count towards the silence test.
    // Throws AudioRecorderError::failedToStart, or std::system_error when the audio folder
    // cannot be made ready; the recorder is then idle and no file is left.
    void startRecording(double ignoreInitialPeakSeconds);
    // Ends the recording and returns its file (now the caller's) and bytes. Throws
    // noActiveRecording, silentAudio, emptyAudio or the read error; except for
    // noActiveRecording the file is deleted. The recorder is idle afterwards in every case.
    CapturedAudio stopAndCapture();
    // Ends any recording and deletes its file. Safe at any time.
    void cancel();
    bool isRecording() const noexcept { return recording_ != nullptr; }
    // The file of the recording in progress.
    const std::optional<std::filesystem::path>& currentFileURL() const noexcept { return currentFileURL_; }

    // Every 0.05 s while recording, until the limit: seconds since the start and the level
    // (0...1).
    std::function<void(double elapsed, float level)> onMeterUpdate;
    // Once, after the recording ended by itself; the recorder is already idle and the partial
    // file gone.
    std::function<void(std::string message)> onUnexpectedStop;
    // On every tick from 180 s on, instead of onMeterUpdate, until the recording is stopped.
    std::function<void()> onMaxDurationReached;

    // Level of an average power: 0 at or below -55 dBFS, 1 at or above 0 dBFS, linear between.
    static float levelForAveragePower(float dBFS) noexcept;
    // "<temporaryDirectory>/nupo-2-audio".
    static std::filesystem::path audioDirectory(const std::filesystem::path& temporaryDirectory);
    // What the user reads when the recording stopped because the disk of `folder` is full.
    static std::string diskFullMessage(const std::filesystem::path& folder);
    // Writes bytes kept from a failed dictation to a new file (0600) in the audio folder, so
    // that they can be transcribed again. Throws std::system_error.
    static std::filesystem::path writeTemporaryAudioFile(const std::filesystem::path& temporaryDirectory,
                                                         std::span<const std::uint8_t> data);
    // Deletes recordings left behind ("nupo-2-*.m4a") in the audio folder and in the
    // temporary folder itself, except one that a live recorder (of any process) is recording
    // into. Never fails, never creates anything.
    static void cleanupOrphanedFiles(const std::filesystem::path& temporaryDirectory) noexcept;
    // A run that was killed or crashed leaves its recording behind. At launch the newest such
    // recording in the audio folder, if it is younger than this, is read back for a retry.
    static constexpr std::chrono::minutes recoverableAge{10};
    // cleanupOrphanedFiles(), but first reads the newest recording of a run that died, when it
    // was last written less than recoverableAge before `now` and holds audio; its file is
    // deleted with the others. Never fails.
    static std::optional<std::vector<std::uint8_t>> recoverOrphanedRecording(
        const std::filesystem::path& temporaryDirectory, std::chrono::system_clock::time_point now) noexcept;
    // Whether the microphone may be used; asks only when nobody has decided yet.
    static Task<bool> requestPermission(AudioInput& input);

private:
    // What the timer and the forwarded reports hold instead of `this`.

    static std::filesystem::path ensureAudioDirectory(const std::filesystem::path& temporaryDirectory);
    static std::filesystem::path newFileURL(const std::filesystem::path& directory);

    RecorderReportSink reportSinkFor(std::uint64_t generation) const;
    void armTimer();
    void cancelTimer();
    void meteringStep(std::uint64_t generation);
    void handleReport(std::uint64_t generation, const RecorderReport& report);
    void reportUnexpectedStop(std::string message);

    Executor& executor_;
    AudioInput& input_;
    std::filesystem::path temporaryDirectory_;
    Liveness<AudioRecorder> liveness_;

    std::unique_ptr<AudioRecording> recording_;
    std::optional<std::filesystem::path> currentFileURL_;
    // A lock on the file being recorded: tells another process's clean-up that it is not an
    // orphan. The kernel lets go of it when this process dies.
    io::FileDescriptor claim_;
    std::optional<TimerId> meterTimer_;
    std::optional<Instant> startedAt_;
    float peakDecibels_ = peakFloorDecibels;
    double ignoreInitialPeakSeconds_ = 0;
    // Ticks armed since the start; deadlines are counted from the start so they do not drift.
    std::int64_t ticks_ = 0;
    // Tells the reports and ticks of one recording from those of the next.
    std::uint64_t generation_ = 0;
};

}  // namespace nupo
