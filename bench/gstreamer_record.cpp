// How soon the microphone delivers sound once a recording starts, through GStreamer and the
// sound server, and what starting, stopping and the status check cost the main thread. Run it
// inside the desktop session:
//
//   scripts/desktop-session build/bench/bench_gstreamer_record
//
// Built only with the desktop backend (the GStreamer folder links it); otherwise it is empty.

#include <benchmark/benchmark.h>

#ifdef NUPO_BENCH_GSTREAMER

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "core/sound/start_sound_synthesizer.h"
#include "platform/linux/gstreamer/gst_audio_input.h"
#include "platform/linux/gstreamer/gst_sound_output.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path benchFile() {
    return fs::temp_directory_path() / ("nupo-bench-record-" + std::to_string(::getpid()) + ".m4a");
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Polls `get` (for at most 5 s) until it gives a value; false when it never did.
template <class Get>
bool waitFor(Get get) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!get()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The session's first stream from the null sink behind its microphone waits for a whole 2 s
// block of that sink; that is the session, not the recorder, and is kept out of the figures.
bool readyMicrophone(nupo::GstAudioInput& microphone) {
    static bool warmed = false;
    if (microphone.authorizationStatus() != nupo::MicrophoneAuthorization::authorized) return false;
    if (warmed) return true;
    auto recording = microphone.makeGstRecorder(benchFile(), {}, {});
    const bool ok = recording->prepareToRecord() && recording->record() &&
                    waitFor([&] { return recording->firstBufferTime().has_value(); });
    recording.reset();
    fs::remove(benchFile());
    warmed = ok;
    return ok;
}

enum class Until { firstBuffer, firstLevel };

// From the start of a recording as the recorder does it (make, prepare, record) to its first
// buffer of sound, or to its first level reading.
void startToSound(benchmark::State& state, Until until, bool prepared) {
    nupo::GstAudioInput microphone;
    if (!readyMicrophone(microphone)) {
        state.SkipWithError("no microphone: run inside scripts/desktop-session");
        return;
    }
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto recording = microphone.makeGstRecorder(benchFile(), {}, {});
        if (prepared) {
            recording->prepareToRecord();
            t0 = Clock::now();
        }
        if (!recording->prepareToRecord() || !recording->record()) {
            state.SkipWithError("record() failed");
            break;
        }
        auto reached = [&] {
            return until == Until::firstBuffer ? recording->firstBufferTime() : recording->firstLevelTime();
        };
        if (!waitFor(reached)) {
            state.SkipWithError("no sound within 5 s");
            break;
        }
        state.SetIterationTime(secondsBetween(t0, *reached()));
        recording.reset();
    }
    fs::remove(benchFile());
}

void BM_StartToFirstBuffer(benchmark::State& state) { startToSound(state, Until::firstBuffer, false); }
void BM_RecordToFirstBuffer(benchmark::State& state) { startToSound(state, Until::firstBuffer, true); }
void BM_StartToFirstLevel(benchmark::State& state) { startToSound(state, Until::firstLevel, false); }

// What the main thread spends: making, preparing and starting a recording, and stopping it (the
// end of stream, the file finished).
void BM_StartCall(benchmark::State& state) {
    nupo::GstAudioInput microphone;
    if (!readyMicrophone(microphone)) {
        state.SkipWithError("no microphone: run inside scripts/desktop-session");
        return;
    }
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto recording = microphone.makeGstRecorder(benchFile(), {}, {});
        const bool ok = recording->prepareToRecord() && recording->record();
        state.SetIterationTime(secondsBetween(t0, Clock::now()));
        if (!ok) state.SkipWithError("record() failed");
        recording.reset();
        if (!ok) break;
    }
    fs::remove(benchFile());
}

void BM_StopCall(benchmark::State& state) {
    nupo::GstAudioInput microphone;
    if (!readyMicrophone(microphone)) {
        state.SkipWithError("no microphone: run inside scripts/desktop-session");
        return;
    }
    for (auto _ : state) {
        auto recording = microphone.makeGstRecorder(benchFile(), {}, {});
        if (!recording->prepareToRecord() || !recording->record() ||
            !waitFor([&] { return recording->firstLevelTime().has_value(); })) {
            state.SkipWithError("no sound within 5 s");
            break;
        }
        const auto t0 = Clock::now();
        recording->stop();
        state.SetIterationTime(secondsBetween(t0, Clock::now()));
    }
    fs::remove(benchFile());
}

void BM_AuthorizationStatus(benchmark::State& state) {
    nupo::GstAudioInput microphone;
    for (auto _ : state) benchmark::DoNotOptimize(microphone.authorizationStatus());
}

// The chime as the start sound player asks for it: made from its bytes (checked with wavparse),
// then started.
void BM_ChimeMakeAndPlay(benchmark::State& state) {
    nupo::GstSoundOutput output;
    const auto wav = nupo::StartSoundSynthesizer::makeStartChimeWAV(nupo::DictationMode::normal);
    for (auto _ : state) {
        auto sound = output.makeSound(wav);
        if (!sound) {
            state.SkipWithError("the chime was refused");
            break;
        }
        sound->setVolume(0.75f);
        sound->play();
        state.PauseTiming();
        sound.reset();
        state.ResumeTiming();
    }
}

constexpr int repetitions = 25;

BENCHMARK(BM_StartToFirstBuffer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RecordToFirstBuffer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StartToFirstLevel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StartCall)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_StopCall)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(repetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AuthorizationStatus)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ChimeMakeAndPlay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

#endif  // NUPO_BENCH_GSTREAMER
