// What the whisper client itself costs for a 5 s recording, the server's own work left out:
// decoding the recorder's M4A (or a WAV) to 16 kHz mono, the multipart request to a loopback
// server that answers at once, and reading its verbose_json answer.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "core/sound/pcm_wav.h"
#include "engines/whisper_server/whisper_client.h"
#include "platform/linux/gstreamer/gst_recording_decoder.h"
#include "platform/linux/gstreamer/support/recordings.h"

namespace {

namespace fs = std::filesystem;

constexpr double recordingSeconds = 5.0;

// An answer the size of a real one: twelve segments with their tokens.
std::string cannedAnswer() {
    std::string segments;
    for (int i = 0; i < 12; ++i) {
        if (i) segments += ',';
        segments +=
            R"({"id":)" + std::to_string(i) + R"(,"text":"今日は晴れています、ぬぽのテストです。","start":)" +
            std::to_string(i * 0.4) + R"(,"end":)" + std::to_string(i * 0.4 + 0.4) +
            R"(,"tokens":[50364,10213,3581,1543,21453,2474,50564],"temperature":0.0,"avg_logprob":-0.21,)"
            R"("compression_ratio":1.1,"no_speech_prob":0.02})";
    }
    return R"({"task":"transcribe","language":"japanese","duration":5.0,"text":"…","segments":[)" + segments +
           "]}";
}

struct Fixture {
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "nupo-bench-whisper-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        wav = folder / "rec.wav";
        m4a = folder / "rec.m4a";
        writeTone();
        // As the recorder writes it, made by the decoder tests' own helper.
        hasM4a = nupo::testing::makeM4a(m4a, recordingSeconds);
        server.Post("/inference",
                    [answer = cannedAnswer()](const httplib::Request&, httplib::Response& response) {
                        response.set_content(answer, "application/json");
                    });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        url = "http://127.0.0.1:" + std::to_string(port);
        for (int i = 0; i < 40; ++i) hints.push_back("用語" + std::to_string(i));
    }
    ~Fixture() {
        server.stop();
        thread.join();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // 44.1 kHz mono, as the recorder's AAC decodes.
    void writeTone() const {
        const int rate = 44100;
        const auto frames = static_cast<std::uint32_t>(recordingSeconds * rate);
        std::vector<std::uint8_t> pcm;
        for (std::uint32_t i = 0; i < frames; ++i) {
            const auto sample =
                static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 220 * i / rate));
            pcm.push_back(static_cast<std::uint8_t>(sample & 0xFF));
            pcm.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
        }
        std::vector<std::uint8_t> bytes = nupo::wavFromPcm(pcm, rate);
        std::ofstream(wav, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path folder, wav, m4a;
    bool hasM4a = false;
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::string url;
    std::vector<std::string> hints;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void transcribe(benchmark::State& state, const fs::path& file) {
    const nupo::GstRecordingDecoder decoder;
    nupo::WhisperClient client;
    for (auto _ : state) {
        auto transcript = client.transcribeFile(decoder, fixture().url, file, "ja", fixture().hints,
                                                nupo::CancellationToken());
        benchmark::DoNotOptimize(transcript);
    }
}

void BM_WhisperClientRecorderM4a(benchmark::State& state) {
    if (!fixture().hasM4a) {
        state.SkipWithError("no AAC encoder or MP4 muxer here");
        return;
    }
    transcribe(state, fixture().m4a);
}

void BM_WhisperClientWav(benchmark::State& state) { transcribe(state, fixture().wav); }

void BM_WhisperDecodeOnlyM4a(benchmark::State& state) {
    if (!fixture().hasM4a) {
        state.SkipWithError("no AAC encoder or MP4 muxer here");
        return;
    }
    for (auto _ : state) {
        auto wav = nupo::GstRecordingDecoder().decodeToWav(fixture().m4a, nupo::CancellationToken(), {});
        benchmark::DoNotOptimize(wav);
    }
}

void BM_WhisperRequestOnly(benchmark::State& state) {
    const auto wav = nupo::GstRecordingDecoder().decodeToWav(fixture().wav, nupo::CancellationToken(), {});
    nupo::WhisperClient client;
    for (auto _ : state) {
        auto transcript =
            client.transcribeWav(fixture().url, wav, "ja", "用語0、用語1", nupo::CancellationToken());
        benchmark::DoNotOptimize(transcript);
    }
}

}  // namespace

BENCHMARK(BM_WhisperClientRecorderM4a)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WhisperClientWav)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WhisperDecodeOnlyM4a)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_WhisperRequestOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
