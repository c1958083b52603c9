#include "platform/linux/desktop/linux_system_settings.h"

#include <gtest/gtest.h>

#include "core/async/main_loop_executor.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;

SystemSettingsResult openSoundSettingsWith(std::vector<std::vector<std::string>> candidates) {
    LinuxSystemSettingsOptions options;
    options.soundSettings = std::move(candidates);
    options.launchWait = 300ms;
    LinuxSystemSettings settings(nullptr, options);
    MainLoopExecutor executor;
    return executor.runUntilComplete(settings.openMicrophoneSettings());
}

TEST(SoundSettingsTest, TheFirstInstalledProgramThatStartsIsUsed) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> candidates;
        SystemSettingsResult expected;
    };
    const Case cases[] = {
        {"firstInstalled", {{"nupo-no-such-settings"}, {"true"}}, SystemSettingsResult::done()},
        {"stillRunning", {{"sleep", "0.5"}}, SystemSettingsResult::done()},
        {"failingMakesWayForTheNext", {{"false"}, {"true"}}, SystemSettingsResult::done()},
        {"lastFailureIsTold",
         {{"false"}, {"sh", "-c", "exit 3"}},
         SystemSettingsResult::failed("sh が終了コード 3 で終了しました")},
        {"noneInstalled",
         {{"nupo-no-such-a", "sound"}, {"nupo-no-such-b"}},
         SystemSettingsResult::failed("サウンドの設定アプリが見つかりません（nupo-no-such-a、nupo-no-such-b "
                                      "のいずれかをインストールしてください）")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openSoundSettingsWith(c.candidates), c.expected);
    }
}

TEST(LinuxSystemSettingsTest, TheLanguageModelPlaceSaysWhatToDoAndNoBusIsAFailureNotAnException) {
    LinuxSystemSettings settings(nullptr);
    MainLoopExecutor executor;
    const auto model = executor.runUntilComplete(settings.openLanguageModelSettings());
    EXPECT_EQ(model, SystemSettingsResult::failed(languageModelSettingsHint));
    const auto accessibility = executor.runUntilComplete(settings.enableAccessibility());
    EXPECT_EQ(accessibility, SystemSettingsResult::failed("セッションバスに接続できません"));
}

}  // namespace
}  // namespace nupo
