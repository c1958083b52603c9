#include "platform/fake/fake_audio_input.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace nupo::fake {

namespace fs = std::filesystem;

class FakeAudioInput::Recording final : public AudioRecording {
public:
    Recording(FakeAudioInput& owner, std::size_t index)
        : owner_(owner), index_(index), stopsBySelfAfter_(owner.stopsBySelfAfter) {}

    ~Recording() override {
        if (fd_ >= 0) ::close(fd_);
        state().destroyed = true;
        state().recording = false;
        owner_.events.push_back({AudioInputEvent::Kind::recorderDestroyed, index_, {}, 0});
    }

    bool prepareToRecord() override {
        ++state().prepareCalls;
        owner_.events.push_back({AudioInputEvent::Kind::prepare, index_, {}, 0});
        if (owner_.prepareSucceeds) return true;
        if (owner_.failureLeavesFile) owner_.createFileFor(index_);
        return false;
    }

    bool record() override {
        FakeRecorderRecord& rec = state();
        ++rec.recordCalls;
        owner_.events.push_back({AudioInputEvent::Kind::record, index_, {}, 0});
        if (!owner_.recordSucceeds) {
            if (owner_.failureLeavesFile) owner_.createFileFor(index_);
            return false;
        }
        if (fd_ < 0) {
            // As a file sink does when it starts: mode 0666 less the umask.
            fd_ = ::open(rec.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd_ < 0) return false;
            owner_.events.push_back({AudioInputEvent::Kind::fileCreated, index_, rec.file, 0});
        }
        if (owner_.clock_)
            recordStartedAt_ = owner_.clock_->now();
        else
            recordStartedAt_ = Instant{};
        rec.recording = true;
        return true;
    }

    bool isRecording() const override {
        const FakeRecorderRecord& rec = owner_.recorders_[index_];
        if (!rec.recording) return false;
        return !(stopsBySelfAfter_ && secondsSinceRecord() >= *stopsBySelfAfter_);
    }

    void updateMeters() override {
        ++state().updateMetersCalls;
        if (!owner_.meterReadings.empty()) {
            current_ = owner_.meterReadings.front();
            owner_.meterReadings.pop_front();
        } else if (owner_.meterTimeline) {
            current_ = owner_.meterTimeline(secondsSinceRecord());
        } else {
            current_ = owner_.reading;
        }
    }

    float averagePower(int) const override { return current_.averagePower; }
    float peakPower(int) const override { return current_.peakPower; }

    void stop() override {
        FakeRecorderRecord& rec = state();
        ++rec.stopCalls;
        rec.recording = false;
        owner_.events.push_back({AudioInputEvent::Kind::stop, index_, {}, 0});
        if (fd_ < 0) return;
        // Finishing the file: the bytes go into the file opened at record(), wherever it is now.
        const std::vector<std::uint8_t>& bytes = owner_.fileBytes;
        std::size_t written = 0;
        while (written < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::close(fd_);
        fd_ = -1;
        owner_.events.push_back({AudioInputEvent::Kind::fileWritten, index_, rec.file, written});
    }

private:
    FakeRecorderRecord& state() { return owner_.recorders_[index_]; }

    double secondsSinceRecord() const {
        if (!owner_.clock_ || !recordStartedAt_) return 0.0;
        return secondsBetween(*recordStartedAt_, owner_.clock_->now());
    }

    FakeAudioInput& owner_;
    std::size_t index_;
    std::optional<double> stopsBySelfAfter_;
    std::optional<Instant> recordStartedAt_;
    MeterReading current_{};
    int fd_ = -1;
};

FakeAudioInput::~FakeAudioInput() = default;

void FakeAudioInput::createFileFor(std::size_t recorder) {
    const fs::path& file = recorders_[recorder].file;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    ::close(fd);
    events.push_back({AudioInputEvent::Kind::fileCreated, recorder, file, 0});
}

Task<bool> FakeAudioInput::requestAccess() {
    ++accessRequests;
    events.push_back({AudioInputEvent::Kind::requestAccess, 0, {}, 0});
    if (holdAccessRequest) co_await accessAnswered_.wait();
    status = accessAnswer ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
    co_return accessAnswer;
}

void FakeAudioInput::answerAccessRequest() { accessAnswered_.notifyAll(); }

std::unique_ptr<AudioRecording> FakeAudioInput::makeRecorder(const fs::path& file,
                                                             const RecordingFormat& format,
                                                             RecorderReportSink reports) {
    const std::size_t index = recorders_.size();
    FakeRecorderRecord record;
    record.file = file;
    record.format = format;
    record.reports = std::move(reports);
    recorders_.push_back(std::move(record));
    events.push_back({AudioInputEvent::Kind::makeRecorder, index, file, 0});
    if (makeRecorderFailure) {
        if (failureLeavesFile) createFileFor(index);
        recorders_[index].destroyed = true;
        throw AudioInputError(*makeRecorderFailure);
    }
    return std::make_unique<Recording>(*this, index);
}

void FakeAudioInput::stopBySelf(std::size_t recorder) { recorders_.at(recorder).recording = false; }

void FakeAudioInput::deliverReport(std::size_t recorder, RecorderReport report) {
    RecorderReportSink sink = recorders_.at(recorder).reports;
    std::thread thread([sink = std::move(sink), report = std::move(report)] {
        if (sink) sink(report);
    });
    thread.join();
}

int FakeAudioInput::activeRecorders() const {
    return static_cast<int>(
        std::count_if(recorders_.begin(), recorders_.end(),
                      [](const FakeRecorderRecord& r) { return !r.destroyed && r.recording; }));
}

std::vector<AudioInputEvent> FakeAudioInput::eventsOf(AudioInputEvent::Kind kind) const {
    std::vector<AudioInputEvent> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [kind](const AudioInputEvent& event) { return event.kind == kind; });
    return found;
}

}  // namespace nupo::fake
