#pragma once
// The places of the desktop where the user grants what the program needs: the microphone, the
// accessibility of other applications, and the local language model. A backend finds the
// nearest place its desktop offers (on Linux: the desktop's sound settings; AT-SPI, which it
// switches on itself; the language-model engine's configuration).
//
// Called on the main thread. Each operation may suspend while the backend works (starting a
// program, a message bus round trip) and never throws: a failure comes back as a message that
// the settings window shows, so that a click never does nothing without saying why.

#include <optional>
#include <string>
#include <utility>

#include "core/async/task.h"

namespace nupo {

struct SystemSettingsResult {
    // nullopt: done. Otherwise why not, in words the user can act on.
    std::optional<std::string> failureMessage;

    static SystemSettingsResult done() { return {}; }
    static SystemSettingsResult failed(std::string message) { return {std::move(message)}; }
    bool succeeded() const noexcept { return !failureMessage.has_value(); }

    bool operator==(const SystemSettingsResult&) const = default;
};

class SystemSettings {
public:
    virtual ~SystemSettings() = default;

    // Opens the place where microphone access is granted or a capture device is chosen.
    virtual Task<SystemSettingsResult> openMicrophoneSettings() = 0;
    // Makes this program trusted to read and drive other applications (on Linux: turns the
    // accessibility bus on), or, where that cannot be done directly, opens the place where the
    // user does it.
    virtual Task<SystemSettingsResult> enableAccessibility() = 0;
    // Opens the place where the local language model is set up.
    virtual Task<SystemSettingsResult> openLanguageModelSettings() = 0;
};

}  // namespace nupo
