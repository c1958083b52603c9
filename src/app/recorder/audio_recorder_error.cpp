#include "app/recorder/audio_recorder_error.h"

#include <utility>

namespace nupo {

namespace {

std::string messageOf(AudioRecorderError::Kind kind, const std::string& detail) {
    using Kind = AudioRecorderError::Kind;
    switch (kind) {
        case Kind::failedToStart: return "録音を開始できませんでした（" + detail + "）。";
        case Kind::permissionDenied:
            return "マイクの使用が許可されていません。設定画面の「権限・AI 状態」から許可してください。";
        case Kind::noActiveRecording: return "録音データが見つかりませんでした。";
        case Kind::emptyAudio: return "音声が記録されませんでした。";
        case Kind::silentAudio: return "音声が検出されませんでした。";
    }
    return {};
}

}  // namespace

AudioRecorderError::AudioRecorderError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), message_(messageOf(kind_, detail_)) {}

AudioRecorderError AudioRecorderError::failedToStart(std::string detail) {
    return AudioRecorderError(Kind::failedToStart, std::move(detail));
}
AudioRecorderError AudioRecorderError::permissionDenied() {
    return AudioRecorderError(Kind::permissionDenied, {});
}
AudioRecorderError AudioRecorderError::noActiveRecording() {
    return AudioRecorderError(Kind::noActiveRecording, {});
}
AudioRecorderError AudioRecorderError::emptyAudio() { return AudioRecorderError(Kind::emptyAudio, {}); }
AudioRecorderError AudioRecorderError::silentAudio() { return AudioRecorderError(Kind::silentAudio, {}); }

}  // namespace nupo
