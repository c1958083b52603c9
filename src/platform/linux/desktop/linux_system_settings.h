#pragma once
// The system-settings port on a Linux desktop:
//   microphone      the desktop's sound settings: the first of gnome-control-center sound,
//                   systemsettings kcm_pulseaudio and pavucontrol that is installed and starts
//                   (one that fails at once makes way for the next)
//   accessibility   switched on directly: org.a11y.Status.IsEnabled = true on the session bus
//   language model  no desktop has a place for it; the answer says what to do instead
//
// Each operation works on a thread of its own and resumes the caller on its executor; none
// throws. A program counts as started when it is still running after `launchWait` or has
// exited 0 by then.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/ports/system_settings.h"
#include "core/async/worker_pool.h"
#include "platform/linux/glib/dbus_connection.h"
#include "platform/linux/process/process_launcher.h"

namespace nupo {

struct LinuxSystemSettingsOptions {
    // Argument vectors, tried in order.
    std::vector<std::vector<std::string>> soundSettings = {
        {"gnome-control-center", "sound"},
        {"systemsettings", "kcm_pulseaudio"},
        {"pavucontrol"},
    };
    std::chrono::milliseconds launchWait{1500};
    std::chrono::milliseconds busTimeout{2000};
};

class LinuxSystemSettings final : public SystemSettings {
public:
    // `sessionBus` nullptr: accessibility cannot be switched on (the answer says so).
    explicit LinuxSystemSettings(std::shared_ptr<DBusConnection> sessionBus,
                                 LinuxSystemSettingsOptions options = {});

    Task<SystemSettingsResult> openMicrophoneSettings() override;
    Task<SystemSettingsResult> enableAccessibility() override;
    Task<SystemSettingsResult> openLanguageModelSettings() override;

private:
    std::shared_ptr<DBusConnection> sessionBus_;
    LinuxSystemSettingsOptions options_;
    std::shared_ptr<ProcessLauncher> launcher_;
    // Last, so that its jobs are waited for before anything they use goes.
    WorkerPool workers_;
};

// What the language-model place answers: there is no desktop page for it.
extern const char* const languageModelSettingsHint;

}  // namespace nupo
