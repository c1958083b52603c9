#include "app/recorder/audio_recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/io/atomic_file.h"
#include "core/io/system_error.h"
#include "core/model/uuid.h"

namespace nupo {

namespace fs = std::filesystem;

namespace {

constexpr const char* microphoneStoppedMessage = "マイク入力が途中で停止しました。";
constexpr const char* interruptedMessage = "録音が途中で中断されました。";
constexpr const char* encodeErrorMessage = "音声の録音エラーが発生しました。";
constexpr const char* cannotInitializeDetail = "マイク入力を初期化できませんでした。";

constexpr mode_t directoryMode = 0700;
constexpr mode_t fileMode = 0600;

using io::throwErrno;

void removeQuietly(const fs::path& path) noexcept {
    std::error_code ignored;
    fs::remove(path, ignored);
}

void restrictFileQuietly(const fs::path& path) noexcept { (void)::chmod(path.c_str(), fileMode); }

// The audio folder lives in a temporary folder that other users may write to (/tmp), so it
// must really be our own folder: not a link to somewhere else, not someone else's.
void checkOwnFolder(const fs::path& folder, const struct stat& info) {
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        throwErrno(ENOTDIR, "the audio folder is not a folder:", folder);
    }
    if (info.st_uid != ::geteuid()) throwErrno(EPERM, "the audio folder belongs to another user:", folder);
}

bool isOrphanedRecording(const fs::path& entry) {
    const std::string name = entry.filename().string();
    return !name.starts_with('.') && name.starts_with(AudioRecorder::fileNamePrefix) &&
           entry.extension() == AudioRecorder::fileExtension;
}

// Locks the file just made for a recording. Nothing when it cannot: the recording goes on, only
// unclaimed.
io::FileDescriptor claimFile(const fs::path& file) noexcept {
    io::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.isOpen() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) fd.reset();
    return fd;
}

// Whether a live recorder, in this process or another, is recording into the file.
bool isClaimed(const fs::path& file) noexcept {
    io::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    return fd.isOpen() && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// The orphans in `folder` that no live recorder holds.
std::vector<fs::path> orphansIn(const fs::path& folder) noexcept {
    std::vector<fs::path> orphans;
    try {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error) return orphans;
        for (const fs::directory_entry& entry : entries) {
            // Not recursive: whatever else carries the name is left alone.
            if (isOrphanedRecording(entry.path()) && !isClaimed(entry.path()))
                orphans.push_back(entry.path());
        }
    } catch (...) {
        // A folder that cannot be listed (or stops being listable) is skipped.
    }
    return orphans;
}

void removeOrphansIn(const fs::path& folder) noexcept {
    for (const fs::path& orphan : orphansIn(folder)) removeQuietly(orphan);
}

// The newest of `orphans` that is worth a retry: a plain file with audio in it, last written
// less than `maximumAge` ago (a clock set back a little does not count against it).
std::optional<fs::path> newestRecoverable(const std::vector<fs::path>& orphans,
                                          std::chrono::system_clock::time_point now,
                                          std::chrono::system_clock::duration maximumAge) noexcept {
    std::optional<fs::path> newest;
    std::chrono::system_clock::time_point newestTime;
    for (const fs::path& orphan : orphans) {
        struct stat info {};
        if (::lstat(orphan.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (static_cast<std::uintmax_t>(info.st_size) < AudioRecorder::minimumFileSize) continue;
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        const auto age = now - written;
        if (age >= maximumAge || age < -std::chrono::minutes(1)) continue;
        if (!newest || written > newestTime) {
            newest = orphan;
            newestTime = written;
        }
    }
    return newest;
}

}  // namespace

AudioRecorder::AudioRecorder(Executor& mainExecutor, AudioInput& input, fs::path temporaryDirectory)
    : executor_(mainExecutor),
      input_(input),
      temporaryDirectory_(std::move(temporaryDirectory)),
      liveness_(this) {}

AudioRecorder::~AudioRecorder() {
    liveness_.end();
    cancel();
}

// ---- Recording ----------------------------------------------------------------------------

void AudioRecorder::startRecording(double ignoreInitialPeakSeconds) {
    cancel();

    const fs::path directory = ensureAudioDirectory(temporaryDirectory_);
    const fs::path file = newFileURL(directory);
    const std::uint64_t generation = ++generation_;

    std::unique_ptr<AudioRecording> recording;
    try {
        recording = input_.makeRecorder(file, RecordingFormat{}, reportSinkFor(generation));
    } catch (const std::exception& error) {
        removeQuietly(file);
        throw AudioRecorderError::failedToStart(error.what());
    }
    if (!recording) {
        removeQuietly(file);
        throw AudioRecorderError::failedToStart(cannotInitializeDetail);
    }

    bool started = false;
    try {
        started = recording->prepareToRecord() && recording->record();
    } catch (...) {
        recording->stop();
        removeQuietly(file);
        throw;
    }
    if (!started) {
        // Stopped before the file goes: a backend that writes on stop must not bring it back.
        recording->stop();
        recording.reset();
        removeQuietly(file);
        throw AudioRecorderError::failedToStart(cannotInitializeDetail);
    }
    restrictFileQuietly(file);
    claim_ = claimFile(file);

    recording_ = std::move(recording);
    currentFileURL_ = file;
    startedAt_ = executor_.now();
    peakDecibels_ = peakFloorDecibels;
    ignoreInitialPeakSeconds_ = ignoreInitialPeakSeconds >= 0 ? ignoreInitialPeakSeconds : 0;
    ticks_ = 0;
    armTimer();
}

CapturedAudio AudioRecorder::stopAndCapture() {
    cancelTimer();
    if (!recording_ || !currentFileURL_) throw AudioRecorderError::noActiveRecording();

    // The last stretch always counts, whatever the ignore window.
    recording_->updateMeters();
    const float peak = std::max(recording_->peakPower(0), peakDecibels_);

    std::unique_ptr<AudioRecording> recording = std::move(recording_);
    const fs::path file = *currentFileURL_;
    currentFileURL_.reset();
    startedAt_.reset();
    peakDecibels_ = peakFloorDecibels;
    ignoreInitialPeakSeconds_ = 0;
    recording->stop();
    recording.reset();
    // The file is the caller's now.
    claim_.reset();

    if (peak < silenceThresholdDecibels) {
        removeQuietly(file);
        throw AudioRecorderError::silentAudio();
    }
    std::string bytes;
    try {
        bytes = io::readFile(file);
    } catch (...) {
        removeQuietly(file);
        throw;
    }
    if (bytes.size() < minimumFileSize) {
        removeQuietly(file);
        throw AudioRecorderError::emptyAudio();
    }
    return CapturedAudio{file, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

void AudioRecorder::cancel() {
    cancelTimer();
    std::unique_ptr<AudioRecording> recording = std::move(recording_);
    startedAt_.reset();
    peakDecibels_ = peakFloorDecibels;
    ignoreInitialPeakSeconds_ = 0;
    if (recording) recording->stop();
    recording.reset();
    if (currentFileURL_) {
        removeQuietly(*currentFileURL_);
        currentFileURL_.reset();
    }
    claim_.reset();
}

// ---- Metering -----------------------------------------------------------------------------

void AudioRecorder::armTimer() {
    const Instant now = executor_.now();
    Instant deadline = *startedAt_ + (++ticks_) * meteringInterval;
    if (deadline <= now) {
        // A main thread that fell behind skips the ticks it missed rather than firing a burst.
        ticks_ = (now - *startedAt_) / meteringInterval + 1;
        deadline = *startedAt_ + ticks_ * meteringInterval;
    }
    LiveRef<AudioRecorder> liveness = liveness_.ref();
    meterTimer_ = executor_.postAfter(deadline - now, [liveness, generation = generation_] {
        if (AudioRecorder* alive = liveness.get()) alive->meteringStep(generation);
    });
}

void AudioRecorder::cancelTimer() {
    if (meterTimer_) executor_.cancelTimer(*meterTimer_);
    meterTimer_.reset();
}

void AudioRecorder::meteringStep(std::uint64_t generation) {
    if (generation != generation_) return;
    meterTimer_.reset();
    if (!recording_) return;
    if (!recording_->isRecording()) {
        reportUnexpectedStop(microphoneStoppedMessage);
        return;
    }

    recording_->updateMeters();
    const double elapsed = startedAt_ ? secondsBetween(*startedAt_, executor_.now()) : 0.0;
    const float average = recording_->averagePower(0);
    const float peak = recording_->peakPower(0);
    if (elapsed >= ignoreInitialPeakSeconds_ && peak > peakDecibels_) peakDecibels_ = peak;
    const float level = levelForAveragePower(average);

    // Armed before the callback, which may stop or restart the recording.
    armTimer();
    if (elapsed >= maximumDurationSeconds) {
        if (auto callback = onMaxDurationReached) callback();
    } else {
        if (auto callback = onMeterUpdate) callback(elapsed, level);
    }
}

float AudioRecorder::levelForAveragePower(float dBFS) noexcept {
    if (dBFS <= levelFloorDecibels) return 0.0f;
    if (dBFS >= 0.0f) return 1.0f;
    if (!(dBFS > levelFloorDecibels)) return 0.0f;  // NaN
    return (dBFS - levelFloorDecibels) / -levelFloorDecibels;
}

// ---- Reports from the backend -------------------------------------------------------------

RecorderReportSink AudioRecorder::reportSinkFor(std::uint64_t generation) const {
    // Called on any thread, possibly after this recorder is gone: it holds only the executor's
    // lifeline and a weak token, and the token is checked on the main thread.
    return [lifeline = executor_.lifeline(), liveness = liveness_.ref(), generation](RecorderReport report) {
        lifeline->post([liveness, generation, report = std::move(report)] {
            if (AudioRecorder* alive = liveness.get()) alive->handleReport(generation, report);
        });
    };
}

void AudioRecorder::handleReport(std::uint64_t generation, const RecorderReport& report) {
    // A report of a recording that was already stopped or replaced changes nothing.
    if (!recording_ || generation != generation_) return;
    switch (report.kind) {
        case RecorderReport::Kind::finished:
            if (!report.successfully) reportUnexpectedStop(interruptedMessage);
            break;
        case RecorderReport::Kind::encodeError:
            // A full disk is the one cause the user can mend: say so, and which folder it is.
            reportUnexpectedStop(report.diskFull ? diskFullMessage(audioDirectory(temporaryDirectory_))
                                                 : std::string(encodeErrorMessage));
            break;
    }
}

void AudioRecorder::reportUnexpectedStop(std::string message) {
    cancel();
    if (auto callback = onUnexpectedStop) callback(std::move(message));
}

// ---- Files --------------------------------------------------------------------------------

fs::path AudioRecorder::audioDirectory(const fs::path& temporaryDirectory) {
    return temporaryDirectory / audioDirectoryName;
}

std::string AudioRecorder::diskFullMessage(const fs::path& folder) {
    return "ディスクの空き容量がないため録音を中止しました（録音の保存先: " + folder.string() +
           "）。空きを作ってからもう一度お試しください。";
}

fs::path AudioRecorder::ensureAudioDirectory(const fs::path& temporaryDirectory) {
    // Only our own folder is created: a temporary folder that is missing is a broken setup,
    // not something to conjure up.
    struct stat info {};
    if (::stat(temporaryDirectory.c_str(), &info) != 0) {
        throwErrno(errno, "the temporary folder is not available:", temporaryDirectory);
    }
    if (!S_ISDIR(info.st_mode))
        throwErrno(ENOTDIR, "the temporary folder is not a folder:", temporaryDirectory);

    const fs::path folder = audioDirectory(temporaryDirectory);
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT) throwErrno(errno, "cannot inspect the audio folder", folder);
        if (::mkdir(folder.c_str(), directoryMode) != 0) {
            if (errno != EEXIST) throwErrno(errno, "cannot create the audio folder", folder);
        }
        if (::lstat(folder.c_str(), &info) != 0) throwErrno(errno, "cannot inspect the audio folder", folder);
    }
    checkOwnFolder(folder, info);
    // Also when it already existed: mkdir applied the umask, and an old folder may have been
    // opened up since.
    if (::chmod(folder.c_str(), directoryMode) != 0) {
        throwErrno(errno, "cannot set the permissions of the audio folder", folder);
    }
    return folder;
}

fs::path AudioRecorder::newFileURL(const fs::path& directory) {
    return directory / (std::string(fileNamePrefix) + Uuid::random().toString() + fileExtension);
}

fs::path AudioRecorder::writeTemporaryAudioFile(const fs::path& temporaryDirectory,
                                                std::span<const std::uint8_t> data) {
    const fs::path file = newFileURL(ensureAudioDirectory(temporaryDirectory));
    io::AtomicWriteOptions options;
    options.newFileMode = fileMode;
    options.keepExistingPermissions = false;
    options.followSymlinks = false;
    io::writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                            options);
    restrictFileQuietly(file);
    return file;
}

std::optional<std::vector<std::uint8_t>> AudioRecorder::recoverOrphanedRecording(
    const fs::path& temporaryDirectory, std::chrono::system_clock::time_point now) noexcept {
    std::optional<std::vector<std::uint8_t>> recovered;
    try {
        const std::vector<fs::path> orphans = orphansIn(audioDirectory(temporaryDirectory));
        if (const std::optional<fs::path> newest = newestRecoverable(orphans, now, recoverableAge)) {
            // Three minutes of speech are well under a megabyte; anything far larger is not ours.
            const std::string bytes = io::readFile(*newest, 64u << 20);
            recovered.emplace(bytes.begin(), bytes.end());
        }
    } catch (...) {
        // Unreadable: deleted like any other orphan.
        recovered.reset();
    }
    cleanupOrphanedFiles(temporaryDirectory);
    return recovered;
}

void AudioRecorder::cleanupOrphanedFiles(const fs::path& temporaryDirectory) noexcept {
    try {
        removeOrphansIn(audioDirectory(temporaryDirectory));
        removeOrphansIn(temporaryDirectory);
    } catch (...) {
        // Never fails: what cannot be deleted now goes at the next launch.
    }
}

// ---- Permission ---------------------------------------------------------------------------

Task<bool> AudioRecorder::requestPermission(AudioInput& input) {
    switch (input.authorizationStatus()) {
        case MicrophoneAuthorization::authorized: co_return true;
        case MicrophoneAuthorization::notDetermined: co_return co_await input.requestAccess();
        case MicrophoneAuthorization::denied:
        case MicrophoneAuthorization::restricted: co_return false;
    }
    co_return false;
}

}  // namespace nupo
