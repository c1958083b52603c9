// The settings window's wiring, without the rest of the application.

#include "app/shell/settings_window_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/language_model/local_model_polisher.h"
#include "app/settings/speech_model_service.h"
#include "app/shell/shell_fixture.h"
#include "app/speech/local_speech_transcriber.h"

namespace nupo::testing {
namespace {

class SettingsWindowControllerTest : public ShellTest {
protected:
    SettingsWindowControllerTest() {
        controller.onSettingsChanged = [this](const AppSettings& settings) { changes.push_back(settings); };
        controller.onPreviewStartSound = [this] { ++previews; };
    }

    LocalSpeechTranscriber transcriber{speech};
    LocalModelPolisher polisher{model};
    TranscriberSpeechModels speechModels{transcriber};
    DictionaryStore dictionary{root / "data" / "dictionary.txt", std::nullopt};
    SettingsWindowController controller{
        SettingsModelServices{executor, defaults, dictionary, polisher, speechModels, microphone,
                              accessibility, workspace, systemSettings},
        application, windows};
    std::vector<AppSettings> changes;
    int previews = 0;
};

TEST_F(SettingsWindowControllerTest, TheFirstOpeningMakesTheWindowLaterOnesBringItBack) {
    EXPECT_EQ(controller.model(), nullptr);
    AppSettings current;
    current.enablePolish = false;
    controller.open(SettingsTab::dictionary, current);
    ASSERT_NE(controller.model(), nullptr);
    EXPECT_EQ(windows.windowsMade(), 1u);
    EXPECT_EQ(windows.style()->title, "nupo 2 設定");
    EXPECT_FALSE(controller.model()->settings().enablePolish);
    EXPECT_TRUE(controller.model()->isWindowVisible());
    EXPECT_EQ(application.activationPolicy(), ActivationPolicy::regular);
    EXPECT_TRUE(controller.isKeyWindow());

    windows.userCloses();
    EXPECT_FALSE(controller.model()->isWindowVisible());
    EXPECT_EQ(application.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_FALSE(controller.isKeyWindow());

    // Reopened with the settings of this moment, on the tab asked for; the same window.
    current.enablePolish = true;
    controller.open(SettingsTab::permissions, current);
    EXPECT_EQ(windows.windowsMade(), 1u);
    EXPECT_TRUE(controller.model()->settings().enablePolish);
    EXPECT_EQ(controller.model()->selectedTab(), SettingsTab::permissions);
    EXPECT_EQ(windows.shownTabs(),
              (std::vector<SettingsTab>{SettingsTab::dictionary, SettingsTab::permissions}));
}

TEST_F(SettingsWindowControllerTest, TheWindowComesToTheFrontOnceMoreOnlyWhileItIsShown) {
    controller.open(SettingsTab::general, AppSettings{});
    const std::size_t activations = application.activations();
    executor.advance(SettingsWindowController::reactivationDelay);
    EXPECT_EQ(application.activations(), activations + 1);

    controller.open(SettingsTab::general, AppSettings{});
    windows.userCloses();
    const std::size_t afterClose = application.activations();
    executor.advance(SettingsWindowController::reactivationDelay);
    EXPECT_EQ(application.activations(), afterClose);
}

TEST_F(SettingsWindowControllerTest, ChangesAndThePreviewReachTheOwner) {
    controller.open(SettingsTab::general, AppSettings{});
    SettingsModel& model = *controller.model();
    AppSettings edited = model.settings();
    edited.playStartSound = !edited.playStartSound;
    model.setSettings(edited);
    model.applySettingsChange();
    model.previewStartSound();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front().playStartSound, edited.playStartSound);
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(windows.isKeyWindow());
    windows.setKeyWindow(false);
    EXPECT_FALSE(controller.isKeyWindow());
}

}  // namespace
}  // namespace nupo::testing
