#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/recorder/recorder_test_support.h"
#include "core/async/spawn.h"

namespace nupo::testing {
namespace {

using Kind = AudioRecorderError::Kind;
using Event = fake::AudioInputEvent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

void touch(const fs::path& file, const std::string& content = "x") {
    std::ofstream(file, std::ios::binary) << content;
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AudioRecorderErrorTest, EachCaseSaysItsSentence) {
    struct Case {
        AudioRecorderError error;
        Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {AudioRecorderError::failedToStart("no device"), Kind::failedToStart,
         "録音を開始できませんでした（no device）。"},
        {AudioRecorderError::permissionDenied(), Kind::permissionDenied,
         "マイクの使用が許可されていません。設定画面の「権限・AI 状態」から許可してください。"},
        {AudioRecorderError::noActiveRecording(), Kind::noActiveRecording,
         "録音データが見つかりませんでした。"},
        {AudioRecorderError::emptyAudio(), Kind::emptyAudio, "音声が記録されませんでした。"},
        {AudioRecorderError::silentAudio(), Kind::silentAudio, "音声が検出されませんでした。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.errorDescription(), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
    }
    EXPECT_EQ(AudioRecorderError::failedToStart("a"), AudioRecorderError::failedToStart("a"));
    EXPECT_FALSE(AudioRecorderError::failedToStart("a") == AudioRecorderError::failedToStart("b"));
}

// ---- Folder and file permissions ------------------------------------------------------------

TEST_F(RecorderTest, TheAudioFolderIsPrivateAndSoIsEachRecording) {
    EXPECT_EQ(AudioRecorder::audioDirectory(temporary_), audio_);
    recorder_->startRecording(0);
    EXPECT_EQ(modeOf(audio_), 0700u);
    EXPECT_EQ(modeOf(*recorder_->currentFileURL()), 0600u);  // the backend made it 0644
}

TEST_F(RecorderTest, AnExistingAudioFolderIsMadePrivateAgain) {
    fs::create_directory(audio_);
    fs::permissions(audio_, fs::perms(0755));
    touch(audio_ / "keep.txt");
    recorder_->startRecording(0);
    EXPECT_EQ(modeOf(audio_), 0700u);
    EXPECT_TRUE(fs::exists(audio_ / "keep.txt"));
}

TEST_F(RecorderTest, AMissingTemporaryFolderIsAnErrorAndIsNotCreated) {
    const fs::path missing = temporary_ / "gone" / "tmp";
    AudioRecorder recorder(executor_, input_, missing);
    try {
        recorder.startRecording(0);
        ADD_FAILURE() << "expected a file-system error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("temporary folder"));
        EXPECT_THAT(error.what(), ::testing::HasSubstr(missing.string()));
    }
    EXPECT_FALSE(fs::exists(temporary_ / "gone"));
    EXPECT_THAT(input_.recorders(), IsEmpty());
    EXPECT_THROW(AudioRecorder::writeTemporaryAudioFile(missing, std::vector<std::uint8_t>(200, 1)),
                 std::system_error);
    EXPECT_FALSE(fs::exists(temporary_ / "gone"));
}

TEST_F(RecorderTest, SomethingElseInPlaceOfTheAudioFolderIsAnErrorAndIsLeftAlone) {
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const fs::path elsewhere = temporary_ / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms(0755));
    const Case cases[] = {
        {"a regular file", [&] { touch(audio_, "mine"); }},
        {"a link to a folder", [&] { fs::create_directory_symlink(elsewhere, audio_); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_THROW(recorder_->startRecording(0), std::system_error);
        EXPECT_FALSE(recorder_->isRecording());
        EXPECT_THAT(input_.recorders(), IsEmpty());
        EXPECT_THROW(AudioRecorder::writeTemporaryAudioFile(temporary_, std::vector<std::uint8_t>(200, 1)),
                     std::system_error);
        EXPECT_THAT(namesIn(elsewhere), IsEmpty());
        EXPECT_EQ(modeOf(elsewhere), 0755u);
        fs::remove(audio_);
    }
    EXPECT_EQ(namesIn(temporary_), std::vector<std::string>{"elsewhere"});
}

// ---- Failures to start ----------------------------------------------------------------------

TEST_F(RecorderTest, EveryFailureToStartLeavesNoFileAndAnIdleRecorder) {
    enum class Fault { creation, prepare, record };
    struct Case {
        Fault fault;
        bool backendLeavesFile;
        const char* message;
    };
    const Case cases[] = {
        {Fault::creation, false, "録音を開始できませんでした（入力デバイスがありません）。"},
        {Fault::creation, true, "録音を開始できませんでした（入力デバイスがありません）。"},
        {Fault::prepare, false, "録音を開始できませんでした（マイク入力を初期化できませんでした。）。"},
        {Fault::prepare, true, "録音を開始できませんでした（マイク入力を初期化できませんでした。）。"},
        {Fault::record, false, "録音を開始できませんでした（マイク入力を初期化できませんでした。）。"},
        {Fault::record, true, "録音を開始できませんでした（マイク入力を初期化できませんでした。）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.fault) << " leaves file " << c.backendLeavesFile);
        input_.failureLeavesFile = c.backendLeavesFile;
        input_.makeRecorderFailure.reset();
        input_.prepareSucceeds = c.fault != Fault::prepare;
        input_.recordSucceeds = c.fault != Fault::record;
        if (c.fault == Fault::creation) input_.makeRecorderFailure = "入力デバイスがありません";
        try {
            recorder_->startRecording(0);
            ADD_FAILURE() << "expected failedToStart";
        } catch (const AudioRecorderError& error) {
            EXPECT_EQ(error.kind(), Kind::failedToStart);
            EXPECT_EQ(error.errorDescription(), c.message);
        }
        EXPECT_FALSE(recorder_->isRecording());
        EXPECT_FALSE(recorder_->currentFileURL().has_value());
        EXPECT_THAT(namesIn(audio_), IsEmpty());
        EXPECT_EQ(executor_.pendingTimers(), 0u);
    }
    // A recorder that was made is stopped before its file is deleted.
    for (const auto& made : input_.recorders()) {
        EXPECT_TRUE(made.destroyed);
    }
}

TEST_F(RecorderTest, AFailedStartAlsoEndsTheRecordingBeforeIt) {
    recorder_->startRecording(0);
    const fs::path first = *recorder_->currentFileURL();
    input_.recordSucceeds = false;
    EXPECT_EQ(kindOf([&] { recorder_->startRecording(0); }), Kind::failedToStart);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(input_.recorders()[0].stopCalls, 1);
    EXPECT_THAT(namesIn(audio_), IsEmpty());
}

// ---- Writing back for a retry ---------------------------------------------------------------

TEST_F(RecorderTest, WriteTemporaryAudioFileWritesPrivateBytesUnderAFreshName) {
    const std::vector<std::uint8_t> bytes = {0, 1, 2, 255, 'm', '4', 'a'};
    const fs::path first = AudioRecorder::writeTemporaryAudioFile(temporary_, bytes);
    const fs::path second = AudioRecorder::writeTemporaryAudioFile(temporary_, bytes);
    EXPECT_NE(first, second);
    for (const fs::path& file : {first, second}) {
        EXPECT_EQ(file.parent_path(), audio_);
        EXPECT_TRUE(file.filename().string().starts_with("nupo-2-"));
        EXPECT_EQ(file.extension(), ".m4a");
        EXPECT_EQ(contentOf(file), std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(modeOf(file), 0600u);
    }
    EXPECT_EQ(modeOf(audio_), 0700u);
    // Nothing half-written is left beside them.
    EXPECT_EQ(namesIn(audio_).size(), 2u);
}

// ---- Orphans --------------------------------------------------------------------------------

TEST_F(RecorderTest, CleanupDeletesOnlyOurRecordingsInBothFolders) {
    fs::create_directory(audio_);
    const std::vector<std::string> removed = {"nupo-2-0E3C43A1-6F6B-4C0C-9D8A-2B5B8F6A1C11.m4a",
                                              "nupo-2-x.m4a", "nupo-2-.m4a"};
    const std::vector<std::string> kept = {"nupo-2-x.wav",  "nupo-2-x.M4A", "nupo-2-x.m4a.tmp",
                                           "other.m4a",     "nupo-x.m4a",   "nupo-2",
                                           ".nupo-2-x.m4a", "xnupo-2-x.m4a"};
    for (const fs::path& folder : {audio_, temporary_}) {
        for (const auto& name : removed) touch(folder / name);
        for (const auto& name : kept) touch(folder / name);
        // Not recursive: a folder of that name and what it holds stay.
        fs::create_directory(folder / "nupo-2-folder.m4a");
        touch(folder / "nupo-2-folder.m4a" / "nupo-2-inner.m4a");
    }

    AudioRecorder::cleanupOrphanedFiles(temporary_);

    std::vector<std::string> expected = kept;
    expected.push_back("nupo-2-folder.m4a");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(audio_), expected);
    expected.push_back("nupo-2-audio");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(temporary_), expected);
    EXPECT_TRUE(fs::exists(audio_ / "nupo-2-folder.m4a" / "nupo-2-inner.m4a"));
}

TEST_F(RecorderTest, CleanupNeverCreatesAndNeverFails) {
    touch(temporary_ / "nupo-2-a.m4a");
    AudioRecorder::cleanupOrphanedFiles(temporary_);
    EXPECT_FALSE(fs::exists(audio_));
    EXPECT_THAT(namesIn(temporary_), IsEmpty());

    EXPECT_NO_THROW(AudioRecorder::cleanupOrphanedFiles(temporary_ / "missing"));
    EXPECT_FALSE(fs::exists(temporary_ / "missing"));

    // An audio folder that cannot be listed is skipped; the temporary folder is still cleaned.
    if (::geteuid() != 0) {
        fs::create_directory(audio_);
        touch(audio_ / "nupo-2-b.m4a");
        touch(temporary_ / "nupo-2-c.m4a");
        fs::permissions(audio_, fs::perms::none);
        EXPECT_NO_THROW(AudioRecorder::cleanupOrphanedFiles(temporary_));
        EXPECT_FALSE(fs::exists(temporary_ / "nupo-2-c.m4a"));
        fs::permissions(audio_, fs::perms::owner_all);
        EXPECT_TRUE(fs::exists(audio_ / "nupo-2-b.m4a"));
    }
}

// ---- Recordings of a run that died ----------------------------------------------------------

using SystemTime = std::chrono::system_clock::time_point;

// A recording as a killed run leaves it: `bytes` long, last written `age` before `now`.
void leaveRecording(const fs::path& file, std::size_t bytes, SystemTime now, std::chrono::seconds age) {
    touch(file, std::string(bytes, 'a'));
    const auto written = std::chrono::duration_cast<std::chrono::nanoseconds>((now - age).time_since_epoch());
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(written.count() / 1000000000), static_cast<long>(written.count() % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST_F(RecorderTest, TheNewestRecentRecordingOfADeadRunIsReadBackAndEveryOrphanDeleted) {
    using std::chrono::minutes;
    using std::chrono::seconds;
    struct Left {
        const char* name;
        std::size_t bytes;
        seconds age;
    };
    struct Case {
        const char* what;
        std::vector<Left> left;
        std::optional<std::size_t> recoveredBytes;  // told apart by their length
    };
    const std::size_t enough = AudioRecorder::minimumFileSize;
    const Case cases[] = {
        {"nothing left", {}, std::nullopt},
        {"the newest of two", {{"nupo-2-a.m4a", 300, minutes(5)}, {"nupo-2-b.m4a", 200, minutes(1)}}, 200},
        {"ten minutes is too old", {{"nupo-2-a.m4a", 300, minutes(10)}}, std::nullopt},
        {"nine is not", {{"nupo-2-a.m4a", 300, minutes(9)}}, 300},
        {"too short to hold audio",
         {{"nupo-2-a.m4a", enough - 1, seconds(10)}, {"nupo-2-b.m4a", enough, minutes(2)}},
         enough},
        {"written an hour from now", {{"nupo-2-a.m4a", 300, -minutes(60)}}, std::nullopt},
    };
    const SystemTime now = std::chrono::system_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(audio_);
        for (const Left& left : c.left) leaveRecording(audio_ / left.name, left.bytes, now, left.age);
        touch(temporary_ / "nupo-2-legacy.m4a", std::string(300, 'b'));

        const std::optional<std::vector<std::uint8_t>> recovered =
            AudioRecorder::recoverOrphanedRecording(temporary_, now);
        ASSERT_EQ(recovered.has_value(), c.recoveredBytes.has_value());
        if (recovered) {
            EXPECT_EQ(*recovered, std::vector<std::uint8_t>(*c.recoveredBytes, 'a'));
        }
        EXPECT_THAT(namesIn(audio_), IsEmpty());
        EXPECT_EQ(namesIn(temporary_), std::vector<std::string>{"nupo-2-audio"});
    }
}

TEST_F(RecorderTest, ARecordingInProgressIsNeitherTakenNorDeletedButOneOfAKilledProcessIs) {
    recorder_->startRecording(0);
    const fs::path live = *recorder_->currentFileURL();
    ASSERT_TRUE(fs::exists(live));
    const SystemTime now = std::chrono::system_clock::now();
    leaveRecording(live, 300, now, std::chrono::seconds(1));

    // Another process of ours recorded into this one until it was killed.
    const fs::path killed = audio_ / "nupo-2-killed.m4a";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(killed.c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, std::string(200, 'k').data(), 200) != 200)
            _exit(1);
        if (::write(ready[1], "r", 1) != 1) _exit(1);
        for (;;) ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    // Still alive and holding it: not an orphan.
    AudioRecorder::cleanupOrphanedFiles(temporary_);
    EXPECT_TRUE(fs::exists(killed));

    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::optional<std::vector<std::uint8_t>> recovered =
        AudioRecorder::recoverOrphanedRecording(temporary_, now);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(*recovered, std::vector<std::uint8_t>(200, 'k'));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(recorder_->isRecording());

    // Once stopped, the recorder's file is the caller's and no longer held.
    const CapturedAudio captured = recorder_->stopAndCapture();
    AudioRecorder::cleanupOrphanedFiles(temporary_);
    EXPECT_FALSE(fs::exists(captured.fileURL));
}

// ---- Permission -----------------------------------------------------------------------------

TEST_F(RecorderTest, PermissionIsAskedOnlyWhenUndecided) {
    struct Case {
        MicrophoneAuthorization status;
        bool answer;
        bool allowed;
        int asked;
    };
    const Case cases[] = {
        {MicrophoneAuthorization::authorized, false, true, 0},
        {MicrophoneAuthorization::denied, true, false, 0},
        {MicrophoneAuthorization::restricted, true, false, 0},
        {MicrophoneAuthorization::notDetermined, true, true, 1},
        {MicrophoneAuthorization::notDetermined, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        fake::FakeAudioInput input(executor_);
        input.status = c.status;
        input.accessAnswer = c.answer;
        EXPECT_EQ(executor_.runUntilComplete(AudioRecorder::requestPermission(input)), c.allowed);
        EXPECT_EQ(input.accessRequests, c.asked);
    }
}

TEST_F(RecorderTest, APermissionRequestSuspendsUntilTheUserAnswers) {
    input_.status = MicrophoneAuthorization::notDetermined;
    input_.holdAccessRequest = true;
    auto request = spawn(executor_, AudioRecorder::requestPermission(input_));
    executor_.runUntilIdle();
    EXPECT_FALSE(request.done());
    input_.answerAccessRequest();
    executor_.runUntilIdle();
    ASSERT_TRUE(request.done());
    EXPECT_TRUE(request.result());
    EXPECT_EQ(input_.accessRequests, 1);
}

TEST_F(RecorderTest, StartingDoesNotLookAtThePermission) {
    input_.status = MicrophoneAuthorization::denied;
    recorder_->startRecording(0);
    EXPECT_TRUE(recorder_->isRecording());
    EXPECT_THAT(input_.eventsOf(Event::Kind::requestAccess), IsEmpty());
}

}  // namespace
}  // namespace nupo::testing
