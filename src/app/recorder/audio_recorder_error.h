#pragma once
// The recorder's failures, each with the sentence the user reads in the HUD.

#include <cstdint>
#include <exception>
#include <string>

namespace nupo {

class AudioRecorderError : public std::exception {
public:
    enum class Kind : std::uint8_t {
        failedToStart,
        permissionDenied,
        noActiveRecording,
        emptyAudio,
        silentAudio,
    };

    static AudioRecorderError failedToStart(std::string detail);
    static AudioRecorderError permissionDenied();
    static AudioRecorderError noActiveRecording();
    static AudioRecorderError emptyAudio();
    static AudioRecorderError silentAudio();

    Kind kind() const noexcept { return kind_; }
    // The platform's or the recorder's own words; failedToStart only, empty otherwise.
    const std::string& detail() const noexcept { return detail_; }

    // The user-facing message.
    const std::string& errorDescription() const noexcept { return message_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const AudioRecorderError& other) const {
        return kind_ == other.kind_ && detail_ == other.detail_;
    }

private:
    AudioRecorderError(Kind kind, std::string detail);

    Kind kind_;
    std::string detail_;
    std::string message_;
};

}  // namespace nupo
