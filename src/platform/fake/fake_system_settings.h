#pragma once
// Scripted places of the desktop's settings. Tests set what each operation answers (done by
// default), how long it takes on the executor's clock, or that it never answers until
// released; every call is recorded in order. `onDone` lets a test make a success take effect
// elsewhere (the accessibility trust turning on, say).
//
// Single-threaded: runs on the executor of the calling tasks.

#include <functional>
#include <map>
#include <vector>

#include "app/ports/system_settings.h"
#include "core/model/instant.h"
#include "platform/fake/async_signal.h"

namespace nupo::fake {

enum class SystemSettingsPlace { microphone, accessibility, languageModel };

class FakeSystemSettings final : public SystemSettings {
public:
    // ---- Script ---------------------------------------------------------------------------

    // Answers per place; a place not listed answers done.
    std::map<SystemSettingsPlace, SystemSettingsResult> results;
    // Each operation waits this long before answering.
    Duration delay{};
    // Each operation waits until release() (or its caller's cancellation) before answering.
    bool hold = false;
    // Runs when an operation answers done, before its caller resumes.
    std::function<void(SystemSettingsPlace)> onDone;

    // Ends every held operation.
    void release() { released_.notifyAll(); }
    std::size_t heldCount() const noexcept { return released_.waiterCount(); }

    // ---- Record ---------------------------------------------------------------------------

    std::vector<SystemSettingsPlace> calls;
    int callCount(SystemSettingsPlace place) const;

    // ---- SystemSettings -------------------------------------------------------------------

    Task<SystemSettingsResult> openMicrophoneSettings() override;
    Task<SystemSettingsResult> enableAccessibility() override;
    Task<SystemSettingsResult> openLanguageModelSettings() override;

private:
    Task<SystemSettingsResult> answer(SystemSettingsPlace place);

    AsyncSignal released_;
};

}  // namespace nupo::fake
