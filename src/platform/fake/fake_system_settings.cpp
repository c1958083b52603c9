#include "platform/fake/fake_system_settings.h"

#include <algorithm>

#include "core/async/sleep.h"

namespace nupo::fake {

int FakeSystemSettings::callCount(SystemSettingsPlace place) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), place));
}

Task<SystemSettingsResult> FakeSystemSettings::openMicrophoneSettings() {
    return answer(SystemSettingsPlace::microphone);
}

Task<SystemSettingsResult> FakeSystemSettings::enableAccessibility() {
    return answer(SystemSettingsPlace::accessibility);
}

Task<SystemSettingsResult> FakeSystemSettings::openLanguageModelSettings() {
    return answer(SystemSettingsPlace::languageModel);
}

Task<SystemSettingsResult> FakeSystemSettings::answer(SystemSettingsPlace place) {
    calls.push_back(place);
    if (delay > Duration::zero()) co_await sleep(delay);
    if (hold) co_await released_.wait();
    SystemSettingsResult result;
    if (auto found = results.find(place); found != results.end()) result = found->second;
    if (result.succeeded() && onDone) onDone(place);
    co_return result;
}

}  // namespace nupo::fake
