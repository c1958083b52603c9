#include "platform/linux/desktop/linux_system_settings.h"

#include <utility>

namespace nupo {

const char* const languageModelSettingsHint =
    "このデスクトップには言語モデルの設定画面がありません。ローカル言語モデルのサーバー（llama-server や "
    "Ollama "
    "など）を起動してから、もう一度お試しください。";

namespace {

SystemSettingsResult openFirstSoundSettings(ProcessLauncher& launcher,
                                            const std::vector<std::vector<std::string>>& candidates,
                                            Duration wait, const CancellationToken& token) {
    std::string names;
    std::string lastFailure;
    for (const auto& argv : candidates) {
        if (argv.empty()) continue;
        if (!names.empty()) names += "、";
        names += argv.front();
        if (!findOnPath(argv.front())) continue;
        const LaunchOutcome outcome = launcher.run(argv, wait, token);
        if (outcome.succeeded()) return SystemSettingsResult::done();
        lastFailure = outcome.describe(argv.front());
        if (token.isCancelled()) break;
    }
    if (!lastFailure.empty()) return SystemSettingsResult::failed(lastFailure);
    return SystemSettingsResult::failed("サウンドの設定アプリが見つかりません（" + names +
                                        " のいずれかをインストールしてください）");
}

SystemSettingsResult switchAccessibilityOn(const DBusConnection& bus, Duration timeout) {
    const auto result = bus.setProperty("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled",
                                        g_variant_new_boolean(TRUE), timeout);
    if (result) return SystemSettingsResult::done();
    if (result.errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        result.errorName == "org.freedesktop.DBus.Error.NameHasNoOwner") {
        return SystemSettingsResult::failed(
            "AT-SPI のサービス（org.a11y.Bus）がありません。at-spi2-core をインストールしてください");
    }
    if (result.timedOut)
        return SystemSettingsResult::failed("AT-SPI のサービス（org.a11y.Bus）が応答しません");
    return SystemSettingsResult::failed("AT-SPI のサービス（org.a11y.Bus）が拒否しました: " +
                                        result.errorMessage);
}

}  // namespace

LinuxSystemSettings::LinuxSystemSettings(std::shared_ptr<DBusConnection> sessionBus,
                                         LinuxSystemSettingsOptions options)
    : sessionBus_(std::move(sessionBus)),
      options_(std::move(options)),
      launcher_(std::make_shared<ProcessLauncher>()) {}

Task<SystemSettingsResult> LinuxSystemSettings::openMicrophoneSettings() {
    auto job = [launcher = launcher_, candidates = options_.soundSettings,
                wait = Duration(options_.launchWait)](const CancellationToken& token) {
        return openFirstSoundSettings(*launcher, candidates, wait, token);
    };
    SystemSettingsResult result = co_await runOnWorker(workers_, std::move(job));
    co_return result;
}

Task<SystemSettingsResult> LinuxSystemSettings::enableAccessibility() {
    if (!sessionBus_) co_return SystemSettingsResult::failed("セッションバスに接続できません");
    auto job = [bus = sessionBus_, timeout = Duration(options_.busTimeout)](const CancellationToken&) {
        return switchAccessibilityOn(*bus, timeout);
    };
    SystemSettingsResult result = co_await runOnWorker(workers_, std::move(job));
    co_return result;
}

Task<SystemSettingsResult> LinuxSystemSettings::openLanguageModelSettings() {
    co_return SystemSettingsResult::failed(languageModelSettingsHint);
}

}  // namespace nupo
