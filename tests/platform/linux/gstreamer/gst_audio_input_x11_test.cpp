// The microphone of the desktop session: speech from espeak-ng played into the virtual
// microphone, recorded through the application's recorder, and the file checked with GStreamer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "app/recorder/audio_recorder.h"
#include "platform/linux/gstreamer/gst_audio_input.h"
#include "platform/linux/gstreamer/support/desktop_audio.h"

namespace nupo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* speechText = "今日は良い天気です";

// Every reading the recorder took, with the time it took it.
struct MeterSample {
    SteadyClock::time_point at;
    float average;
    float peak;
};

// The real input, with the recorder's meter readings written down on the way.
class TappedInput final : public AudioInput {
public:
    explicit TappedInput(AudioInput& inner) : inner_(inner) {}

    MicrophoneAuthorization authorizationStatus() override { return inner_.authorizationStatus(); }
    Task<bool> requestAccess() override { return inner_.requestAccess(); }
    std::unique_ptr<AudioRecording> makeRecorder(const fs::path& file, const RecordingFormat& format,
                                                 RecorderReportSink reports) override {
        formats.push_back(format);
        std::unique_ptr<AudioRecording> recording = inner_.makeRecorder(file, format, std::move(reports));
        current = dynamic_cast<GstAudioRecording*>(recording.get());
        return std::make_unique<Recording>(std::move(recording), samples);
    }

    // Whether the latest recording has had its first level reading.
    bool hearing() const { return current && current->firstLevelTime().has_value(); }

    std::vector<MeterSample> samples;
    std::vector<RecordingFormat> formats;
    GstAudioRecording* current = nullptr;

private:
    class Recording final : public AudioRecording {
    public:
        Recording(std::unique_ptr<AudioRecording> inner, std::vector<MeterSample>& samples)
            : inner_(std::move(inner)), samples_(samples) {}
        bool prepareToRecord() override { return inner_->prepareToRecord(); }
        bool record() override { return inner_->record(); }
        bool isRecording() const override { return inner_->isRecording(); }
        void updateMeters() override {
            inner_->updateMeters();
            samples_.push_back({SteadyClock::now(), inner_->averagePower(0), inner_->peakPower(0)});
        }
        float averagePower(int channel) const override { return inner_->averagePower(channel); }
        float peakPower(int channel) const override { return inner_->peakPower(channel); }
        void stop() override { inner_->stop(); }

    private:
        std::unique_ptr<AudioRecording> inner_;
        std::vector<MeterSample>& samples_;
    };

    AudioInput& inner_;
};

class MicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        ASSERT_TRUE(gstreamer::ensureGStreamer());
    }

    void makeRecorder(const std::string& device = {}) {
        microphone_ = std::make_unique<GstAudioInput>(device);
        tap_ = std::make_unique<TappedInput>(*microphone_);
        recorder_ = std::make_unique<AudioRecorder>(executor_, *tap_, folder_.path());
        recorder_->onMeterUpdate = [this](double, float) { ++meterUpdates_; };
        recorder_->onUnexpectedStop = [this](std::string message) { stops_.push_back(std::move(message)); };
    }

    // Runs the main loop for `count` more meter ticks.
    bool runTicks(int count, std::chrono::milliseconds timeout = 5s) {
        const int target = meterUpdates_ + count;
        return runUntil(
            executor_, [&] { return meterUpdates_ >= target || !stops_.empty(); }, timeout);
    }

    fs::path audioFolder() const { return AudioRecorder::audioDirectory(folder_.path()); }

    TemporaryFolder folder_;
    MainLoopExecutor executor_;
    std::unique_ptr<GstAudioInput> microphone_;
    std::unique_ptr<TappedInput> tap_;
    std::unique_ptr<AudioRecorder> recorder_;
    int meterUpdates_ = 0;
    std::vector<std::string> stops_;
};

TEST_F(MicrophoneTest, SpeechIsRecordedAsA16kHzMonoAacFileWhoseMetersFollowTheVoice) {
    const fs::path speech = speak(folder_.path(), speechText);
    const MediaInfo spoken = discover(speech);
    ASSERT_TRUE(spoken.valid) << spoken.error;
    ASSERT_GT(spoken.seconds, 1.0);

    makeRecorder();
    const auto started = SteadyClock::now();
    recorder_->startRecording(0);
    ASSERT_TRUE(recorder_->isRecording());
    // The session's first recording waits up to 2 s for the null sink behind the microphone.
    ASSERT_TRUE(runUntil(
        executor_, [&] { return tap_->hearing(); }, 5s));
    const auto hearing = SteadyClock::now();
    ASSERT_TRUE(runTicks(10));  // half a second of the session's silence first

    const auto speechStarted = SteadyClock::now();
    Program feeder({"paplay", "--device=micfeed", speech.string()});
    ASSERT_TRUE(feeder.started());
    ASSERT_TRUE(runUntil(
        executor_, [&] { return feeder.exited() || !stops_.empty(); }, 30s));
    EXPECT_EQ(feeder.finish(), 0);
    const auto speechEnded = SteadyClock::now();
    ASSERT_TRUE(runTicks(6));
    ASSERT_THAT(stops_, IsEmpty());

    const CapturedAudio audio = recorder_->stopAndCapture();
    const auto stopped = SteadyClock::now();
    EXPECT_FALSE(recorder_->isRecording());

    // The format the recorder asked for, in a private file of a private folder.
    ASSERT_EQ(tap_->formats.size(), 1u);
    EXPECT_EQ(tap_->formats[0], RecordingFormat{});
    EXPECT_EQ(audio.fileURL.parent_path(), audioFolder());
    EXPECT_THAT(audio.fileURL.filename().string(), StartsWith("nupo-2-"));
    EXPECT_EQ(audio.fileURL.extension(), ".m4a");
    EXPECT_EQ(modeOf(audioFolder()), 0700u);
    EXPECT_EQ(modeOf(audio.fileURL), 0600u);
    EXPECT_EQ(audio.data.size(), fs::file_size(audio.fileURL));

    // AAC in MP4, 16 kHz mono, as long as the recording was.
    const MediaInfo recorded = discover(audio.fileURL);
    ASSERT_TRUE(recorded.valid) << recorded.error;
    EXPECT_THAT(recorded.containerCaps, StartsWith("video/quicktime"));
    EXPECT_EQ(recorded.audioStreams, 1);
    EXPECT_THAT(recorded.audioCaps, StartsWith("audio/mpeg"));
    EXPECT_THAT(recorded.audioCaps, HasSubstr("mpegversion=(int)4"));
    EXPECT_EQ(recorded.sampleRate, 16000);
    EXPECT_EQ(recorded.channels, 1);
    const double wallSeconds = std::chrono::duration<double>(stopped - started).count();
    EXPECT_GT(recorded.seconds, spoken.seconds);
    EXPECT_LT(recorded.seconds, wallSeconds + 0.5);
    EXPECT_GT(recorded.seconds, std::chrono::duration<double>(stopped - hearing).count() - 0.5);

    // The voice is in the file, after a silent start.
    std::string decodeError;
    const std::vector<float> samples = decodeSamples(audio.fileURL, &decodeError);
    ASSERT_FALSE(samples.empty()) << decodeError;
    EXPECT_NEAR(samples.size() / 16000.0, recorded.seconds, 0.2);
    EXPECT_LT(loudest(samples, 0, 16000 * 3 / 10), 0.001f);
    EXPECT_GT(loudest(samples), 0.05f);

    // The meters: at the floor before the voice, well above -50 dBFS while it speaks.
    float quietLoudest = -160.0f;
    float spokenAverage = -160.0f;
    float spokenPeak = -160.0f;
    int quietSamples = 0;
    for (const MeterSample& sample : tap_->samples) {
        EXPECT_FALSE(std::isnan(sample.average) || std::isnan(sample.peak));
        if (sample.at < hearing) continue;  // the meters have not started yet
        if (sample.at < speechStarted) {
            ++quietSamples;
            quietLoudest = std::max({quietLoudest, sample.average, sample.peak});
        } else if (sample.at <= speechEnded) {
            spokenAverage = std::max(spokenAverage, sample.average);
            spokenPeak = std::max(spokenPeak, sample.peak);
        }
    }
    EXPECT_GE(quietSamples, 10);
    EXPECT_LE(quietLoudest, -100.0f);
    EXPECT_GT(spokenAverage, -50.0f);
    EXPECT_GT(spokenPeak, -50.0f);

    std::error_code ignored;
    fs::remove(audio.fileURL, ignored);
}

TEST_F(MicrophoneTest, StopEndsTheStreamSoTheFileIsFinishedAndSaysSoOnce) {
    struct Case {
        const char* name;
        bool waitForSound;
    };
    for (const Case c : {Case{"after the first reading", true}, Case{"right after record()", false}}) {
        SCOPED_TRACE(c.name);
        GstAudioInput microphone;
        ReportLog log;
        const fs::path file = folder_.path() / (std::string(c.name) + ".m4a");
        std::unique_ptr<GstAudioRecording> recording = microphone.makeGstRecorder(file, {}, log.sink());
        EXPECT_FALSE(recording->isRecording());
        ASSERT_TRUE(recording->prepareToRecord());
        EXPECT_EQ(modeOf(file), 0600u);
        ASSERT_TRUE(recording->record());
        EXPECT_TRUE(recording->isRecording());
        if (c.waitForSound) {
            ASSERT_TRUE(waitFor([&] { return recording->firstLevelTime().has_value(); }, 5s));
            EXPECT_TRUE(recording->firstBufferTime().has_value());
            EXPECT_LE(*recording->firstBufferTime(), *recording->firstLevelTime());
            recording->updateMeters();
            EXPECT_EQ(recording->averagePower(0), -160.0f);  // the session's microphone is silent
            EXPECT_EQ(recording->peakPower(0), -160.0f);
        }

        recording->stop();
        EXPECT_FALSE(recording->isRecording());
        // Said before stop() returned, and not again.
        EXPECT_THAT(log.reports(), ElementsAre(RecorderReport{RecorderReport::Kind::finished, true, {}}));
        recording->stop();
        EXPECT_FALSE(recording->record());
        recording.reset();
        EXPECT_EQ(log.reports().size(), 1u);

        if (c.waitForSound) {
            const MediaInfo media = discover(file);
            EXPECT_TRUE(media.valid) << media.error;
            EXPECT_EQ(media.sampleRate, 16000);
            EXPECT_EQ(media.channels, 1);
        }
    }
}

// A module of the sound server, unloaded at the latest when this goes.
class PulseModule {
public:
    explicit PulseModule(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"pactl", "load-module"});
        const ProgramResult result = run(arguments);
        if (result.status == 0 && !linesOf(result.output).empty()) index_ = linesOf(result.output)[0];
    }
    PulseModule(const PulseModule&) = delete;
    PulseModule& operator=(const PulseModule&) = delete;
    ~PulseModule() { unload(); }

    bool loaded() const { return !index_.empty(); }
    bool unload() {
        if (index_.empty()) return false;
        const bool done = run({"pactl", "unload-module", index_}).status == 0;
        index_.clear();
        return done;
    }

private:
    std::string index_;
};

TEST_F(MicrophoneTest, ALostSoundServerIsAnInterruptionAndTheRecorderGoesIdle) {
    // A second door into the session's server, for this recorder alone: closing it drops the
    // recorder's connection as a crashing server would.
    const fs::path socket = folder_.path() / "pulse";
    PulseModule door({"module-native-protocol-unix", "auth-anonymous=1", "socket=" + socket.string()});
    ASSERT_TRUE(door.loaded());
    microphone_ = std::make_unique<GstAudioInput>("", "unix:" + socket.string());
    tap_ = std::make_unique<TappedInput>(*microphone_);
    recorder_ = std::make_unique<AudioRecorder>(executor_, *tap_, folder_.path());
    recorder_->onUnexpectedStop = [this](std::string message) { stops_.push_back(std::move(message)); };
    EXPECT_EQ(microphone_->authorizationStatus(), MicrophoneAuthorization::authorized);

    recorder_->startRecording(0);
    ASSERT_TRUE(runUntil(
        executor_, [&] { return tap_->hearing(); }, 5s));
    const fs::path file = *recorder_->currentFileURL();
    EXPECT_TRUE(fs::exists(file));

    ASSERT_TRUE(door.unload());
    ASSERT_TRUE(runUntil(
        executor_, [&] { return !stops_.empty(); }, 5s));
    EXPECT_THAT(stops_, ElementsAre("録音が途中で中断されました。"));
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(microphone_->authorizationStatus(), MicrophoneAuthorization::denied);
}

TEST_F(MicrophoneTest, AFileThatCannotGrowIsAnEncodingErrorAndTheRecorderGoesIdle) {
    makeRecorder();
    recorder_->startRecording(0);
    const fs::path file = *recorder_->currentFileURL();
    ASSERT_TRUE(runUntil(
        executor_, [&] { return fs::file_size(file) > 0; }, 5s));

    // No write may make a file longer from now on: the next one of the recording fails. Only
    // the recording writes meanwhile.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = previous;
    full.rlim_cur = fs::file_size(file);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool stopped = runUntil(
        executor_, [&] { return !stops_.empty(); }, 10s);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);

    ASSERT_TRUE(stopped);
    EXPECT_THAT(stops_, ElementsAre("音声の録音エラーが発生しました。"));
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_THAT(recordingStreams(), IsEmpty());
}

TEST_F(MicrophoneTest, AMicrophoneTheServerDoesNotHaveDoesNotRecord) {
    makeRecorder("nupo-no-such-source");
    EXPECT_EQ(microphone_->authorizationStatus(), MicrophoneAuthorization::denied);
    ASSERT_THROW(recorder_->startRecording(0), AudioRecorderError);
    EXPECT_FALSE(recorder_->isRecording());
    EXPECT_THAT(namesIn(audioFolder()), IsEmpty());
    EXPECT_THAT(stops_, IsEmpty());
}

TEST_F(MicrophoneTest, APathThatIsNotANewPlainFileIsNotRecordedInto) {
    fs::create_directory(folder_.path() / "dir");
    fs::create_symlink(folder_.path() / "elsewhere.m4a", folder_.path() / "link.m4a");
    ASSERT_EQ(::mkfifo((folder_.path() / "fifo.m4a").c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path file;
    };
    const Case cases[] = {
        {"a missing folder", folder_.path() / "gone" / "a.m4a"},
        {"a folder", folder_.path() / "dir"},
        {"a symbolic link", folder_.path() / "link.m4a"},
        {"a pipe", folder_.path() / "fifo.m4a"},
    };
    GstAudioInput microphone;
    for (const Case& c : cases) {
        ReportLog log;
        std::unique_ptr<AudioRecording> recording = microphone.makeRecorder(c.file, {}, log.sink());
        EXPECT_FALSE(recording->prepareToRecord()) << c.name;
        EXPECT_FALSE(recording->record()) << c.name;
        EXPECT_FALSE(recording->isRecording()) << c.name;
        recording->stop();
        recording.reset();
        EXPECT_THAT(log.reports(), IsEmpty()) << c.name;
    }
    EXPECT_FALSE(fs::exists(folder_.path() / "elsewhere.m4a"));
}

TEST_F(MicrophoneTest, FormatsOtherThanTheRecordersAreRefused) {
    RecordingFormat otherCodec;
    otherCodec.formatID = 0x6c70636d;  // 'lpcm'
    RecordingFormat noRate;
    noRate.sampleRate = 0;
    RecordingFormat manyChannels;
    manyChannels.channels = 6;
    GstAudioInput microphone;
    for (const RecordingFormat& format : {otherCodec, noRate, manyChannels}) {
        EXPECT_THROW(microphone.makeRecorder(folder_.path() / "x.m4a", format, {}), AudioInputError);
    }
    EXPECT_FALSE(fs::exists(folder_.path() / "x.m4a"));
}

// ---- Status -------------------------------------------------------------------------------------

TEST(MicrophoneStatusTest, AuthorisedWhenTheServerHasACaptureSource) {
    struct Case {
        const char* device;
        MicrophoneAuthorization status;
        const char* reason;
    };
    const Case cases[] = {
        {"", MicrophoneAuthorization::authorized, ""},
        {"mic", MicrophoneAuthorization::authorized, ""},
        // Chosen by name, even the monitor of an output is what the user asked for.
        {"speaker.monitor", MicrophoneAuthorization::authorized, ""},
        {"nupo-no-such-source", MicrophoneAuthorization::denied,
         "マイク「nupo-no-such-source」がサウンドサーバーにありません。"},
    };
    for (const Case& c : cases) {
        GstAudioInput microphone(c.device);
        EXPECT_EQ(microphone.authorizationStatus(), c.status) << c.device;
        EXPECT_EQ(microphone.unavailableReason(), c.reason) << c.device;
        MainLoopExecutor executor;
        EXPECT_EQ(executor.runUntilComplete(microphone.requestAccess()),
                  c.status == MicrophoneAuthorization::authorized)
            << c.device;
    }
}

// Takes the session's microphone away, and puts it back (as the default source) when it goes.
class MicrophoneRemoved {
public:
    MicrophoneRemoved() {
        const std::string module = pulseIndexOf("modules", "module-remap-source");
        removed_ = !module.empty() && run({"pactl", "unload-module", module}).status == 0;
    }
    MicrophoneRemoved(const MicrophoneRemoved&) = delete;
    MicrophoneRemoved& operator=(const MicrophoneRemoved&) = delete;
    ~MicrophoneRemoved() { restore(); }

    bool removed() const { return removed_; }
    bool restore() {
        if (!removed_) return false;
        removed_ = false;
        return run({"pactl", "load-module", "module-remap-source", "source_name=mic",
                    "master=micfeed.monitor"})
                       .status == 0 &&
               run({"pactl", "set-default-source", "mic"}).status == 0;
    }

private:
    bool removed_ = false;
};

TEST(MicrophoneStatusTest, OnlyMonitorsOfOutputsAreNoMicrophone) {
    GstAudioInput microphone;
    MicrophoneRemoved gone;
    ASSERT_TRUE(gone.removed());
    EXPECT_EQ(microphone.authorizationStatus(), MicrophoneAuthorization::denied);
    EXPECT_EQ(microphone.unavailableReason(), "サウンドサーバーに録音できるマイクがありません。");

    ASSERT_TRUE(gone.restore());
    EXPECT_EQ(microphone.authorizationStatus(), MicrophoneAuthorization::authorized);
    EXPECT_EQ(microphone.unavailableReason(), "");
}

TEST(MicrophoneStatusTest, AnAuthorisedAnswerIsCheckedAgainBehindTheNextOne) {
    GstAudioInput microphone;
    ASSERT_EQ(microphone.authorizationStatus(), MicrophoneAuthorization::authorized);
    MicrophoneRemoved gone;
    ASSERT_TRUE(gone.removed());
    // A press right after the microphone went is not held up by asking the server...
    EXPECT_EQ(microphone.authorizationStatus(), MicrophoneAuthorization::authorized);
    // ...and the check behind it makes the next answer true.
    microphone.waitForBackgroundCheck();
    EXPECT_EQ(microphone.authorizationStatus(), MicrophoneAuthorization::denied);
    EXPECT_EQ(microphone.unavailableReason(), "サウンドサーバーに録音できるマイクがありません。");
    // A refusal is never remembered: the microphone back, the very next answer says so.
    ASSERT_TRUE(gone.restore());
    EXPECT_EQ(microphone.authorizationStatus(), MicrophoneAuthorization::authorized);
    EXPECT_EQ(microphone.unavailableReason(), "");
}

TEST(MicrophoneStatusTest, DeniedWhenNoSoundServerAnswers) {
    GstAudioInput microphone("", "unix:/nonexistent/nupo-pulse");
    EXPECT_EQ(microphone.authorizationStatus(), MicrophoneAuthorization::denied);
    EXPECT_EQ(microphone.unavailableReason(),
              "サウンドサーバー（PulseAudio または PipeWire）に接続できません。");
    MainLoopExecutor executor;
    EXPECT_FALSE(executor.runUntilComplete(microphone.requestAccess()));
}

}  // namespace
}  // namespace nupo::testing
