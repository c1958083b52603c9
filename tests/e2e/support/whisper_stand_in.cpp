#include "e2e/support/whisper_stand_in.h"

#include <httplib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace nupo::e2e {

struct WhisperStandIn::State {
    httplib::Server server;
    int port = 0;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    StandInReply reply;
    bool held = false;
    bool stopping = false;
    std::vector<ReceivedRecording> received;
};

namespace {

std::uint32_t little32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t little16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// whisper.cpp's verbose_json: the whole text, and one segment with its no-speech probability.
std::string verboseJson(const std::string& text, double seconds) {
    nlohmann::json segment = {
        {"id", 0},           {"text", text},       {"start", 0.0},         {"end", seconds},
        {"tokens", {50364}}, {"temperature", 0.0}, {"avg_logprob", -0.25}, {"no_speech_prob", 0.02}};
    nlohmann::json answer = {{"task", "transcribe"},
                             {"language", "japanese"},
                             {"duration", seconds},
                             {"text", text},
                             {"segments", nlohmann::json::array({segment})}};
    return answer.dump();
}

}  // namespace

ReceivedRecording WhisperStandIn::inspectWav(const std::string& bytes) {
    ReceivedRecording seen;
    seen.fileBytes = bytes.size();
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        seen.problem = "not a RIFF WAVE file";
        return seen;
    }
    std::size_t at = 12;
    std::optional<std::size_t> dataAt;
    std::size_t dataSize = 0;
    int format = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = little32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            format = little16(bytes, body);
            seen.channels = little16(bytes, body + 2);
            seen.sampleRate = static_cast<int>(little32(bytes, body + 4));
            seen.bitsPerSample = little16(bytes, body + 14);
        } else if (id == "data") {
            dataAt = body;
            dataSize = std::min(size, bytes.size() - body);
            break;
        }
        at = body + size + (size % 2);
    }
    if (format != 1 || seen.bitsPerSample != 16) {
        seen.problem = "not 16-bit PCM (format " + std::to_string(format) + ", " +
                       std::to_string(seen.bitsPerSample) + " bits)";
        return seen;
    }
    if (seen.sampleRate != 16000 || seen.channels != 1) {
        seen.problem = "not 16 kHz mono (" + std::to_string(seen.sampleRate) + " Hz, " +
                       std::to_string(seen.channels) + " channels)";
        return seen;
    }
    if (!dataAt) {
        seen.problem = "no data chunk";
        return seen;
    }
    const std::size_t samples = dataSize / 2;
    seen.seconds = static_cast<double>(samples) / 16000.0;
    // The loudest 50 ms: speech stands well above the virtual microphone's digital silence.
    const std::size_t window = 800;
    for (std::size_t start = 0; start + window <= samples; start += window) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i) {
            const auto sample = static_cast<std::int16_t>(little16(bytes, *dataAt + 2 * i));
            sum += static_cast<double>(sample) * sample;
        }
        const double rms = std::sqrt(sum / window) / 32768.0;
        if (rms > 0) seen.peakLevel = std::max(seen.peakLevel, 20.0 * std::log10(rms));
    }
    if (seen.seconds < 0.5 || seen.seconds > 60.0) {
        seen.problem = "an unbelievable length of " + std::to_string(seen.seconds) + " s";
    } else if (seen.peakLevel < -40.0) {
        seen.problem = "no sound in it (loudest " + std::to_string(seen.peakLevel) + " dBFS)";
    }
    return seen;
}

WhisperStandIn::WhisperStandIn() : state_(std::make_shared<State>()) {
    State& state = *state_;
    state.server.Post("/inference", [&state](const httplib::Request& request, httplib::Response& response) {
        ReceivedRecording seen;
        if (!request.is_multipart_form_data() || !request.has_file("file")) {
            seen.problem = "no multipart file field";
        } else {
            const httplib::MultipartFormData file = request.get_file_value("file");
            seen = inspectWav(file.content);
            seen.fileName = file.filename;
        }
        const auto field = [&](const char* name) {
            return request.has_file(name) ? request.get_file_value(name).content : std::string();
        };
        seen.language = field("language");
        seen.prompt = field("prompt");
        seen.responseFormat = field("response_format");
        seen.temperature = field("temperature");

        std::unique_lock lock(state.mutex);
        state.received.push_back(seen);
        state.changed.notify_all();
        state.changed.wait_for(lock, std::chrono::seconds(20), [&] { return !state.held || state.stopping; });
        if (!seen.problem.empty()) {
            response.status = 400;
            response.set_content("Invalid request", "text/plain");
            return;
        }
        const StandInReply reply = state.reply;
        if (reply.status != 200) {
            response.status = reply.status;
            response.set_content(reply.errorBody, "text/plain");
            return;
        }
        response.set_content(verboseJson(reply.text, seen.seconds), "application/json");
    });
    state.port = state.server.bind_to_any_port("127.0.0.1");
    if (state.port <= 0) throw std::runtime_error("the whisper stand-in cannot listen on 127.0.0.1");
    thread_ = std::thread([&state] { state.server.listen_after_bind(); });
    // bind_to_any_port already listens: a request made now waits in the backlog.
}

WhisperStandIn::~WhisperStandIn() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server.stop();
    thread_.join();
}

std::string WhisperStandIn::baseUrl() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void WhisperStandIn::setReply(StandInReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->reply = std::move(reply);
}

void WhisperStandIn::hold() {
    std::lock_guard lock(state_->mutex);
    state_->held = true;
}

void WhisperStandIn::release() {
    {
        std::lock_guard lock(state_->mutex);
        state_->held = false;
    }
    state_->changed.notify_all();
}

std::vector<ReceivedRecording> WhisperStandIn::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

bool WhisperStandIn::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->received.size() >= count; });
}

}  // namespace nupo::e2e
