// The settings window on a real X display with a window manager: brought to the front with the
// keyboard focus, centred, titled and of a fixed size; closed with the title bar's button;
// typed into with real key events; and a screenshot of every tab.
//
// Screenshots go into the test's temporary folder; the README's are taken by the tour of
// tests/e2e on a user's desktop.

#include "platform/linux/qt_settings/qt_settings_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/linux/qt_settings/settings_controls.h"
#include "platform/linux/qt_settings/support/settings_window_fixture.h"
#include "platform/linux/qt_settings/support/x11_desktop.h"

namespace nupo::testing {
namespace {

namespace controls = settings_controls;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

class SettingsWindowOnScreenTest : public SettingsWindowTest {
protected:
    void bringToFront() {
        window->center();
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(spinUntil([&] { return window->isKeyWindow(); }, 3s)) << "the window never got the focus";
        // The window manager has framed and placed it once its frame extents are set.
        ASSERT_TRUE(spinUntil([&] { return window->widget().frameGeometry().height() > 570; }, 3s));
        spinFor(100ms);
    }

    std::filesystem::path screenshotFolder() { return root(); }
};

TEST_F(SettingsWindowOnScreenTest, ComesToTheFrontCentredTitledWithTheFocusAndCannotBeResized) {
    makeWindow();
    bringToFront();
    QWidget& widget = window->widget();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_THAT(windowProperty(widget, "_NET_WM_NAME"), HasSubstr("\"nupo 2 設定\""));
    const std::string hints = windowProperty(widget, "WM_NORMAL_HINTS");
    EXPECT_THAT(hints, HasSubstr("minimum size: 590 by 570"));
    EXPECT_THAT(hints, HasSubstr("maximum size: 590 by 570"));
    EXPECT_EQ(widget.geometry().size(), QSize(590, 570));

    // In the middle of the screen, give or take the title bar the frame adds.
    const QRect screen = widget.screen()->availableGeometry();
    const QPoint offset = widget.frameGeometry().center() - screen.center();
    EXPECT_LE(std::abs(offset.x()), 4);
    EXPECT_LE(std::abs(offset.y()), frameExtents(widget).top);
}

TEST_F(SettingsWindowOnScreenTest, LosesTheFocusToAnotherWindowAndGetsItBackWhenBroughtToTheFront) {
    makeWindow();
    bringToFront();
    QWidget other;
    other.setWindowTitle("other");
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return other.isActiveWindow(); }, 3s));
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_TRUE(window->isVisible());

    window->makeKeyAndOrderFront();
    EXPECT_TRUE(spinUntil([&] { return window->isKeyWindow(); }, 3s));
}

TEST_F(SettingsWindowOnScreenTest, TheTitleBarsCloseButtonClosesItAndItReopensOnTheRequestedTab) {
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    bringToFront();
    QWidget& widget = window->widget();
    const FrameExtents frame = frameExtents(widget);
    const QRect outer = widget.frameGeometry();
    // The window manager's close button is the last one at the right of the title bar.
    clickOnScreen(QPoint(outer.right() - frame.right - 9, outer.top() + frame.top / 2));
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }, 3s));
    EXPECT_EQ(willCloseCalls, 1);
    EXPECT_FALSE(model->isWindowVisible());

    reopen(SettingsTab::permissions);
    ASSERT_TRUE(spinUntil([&] { return window->isKeyWindow(); }, 3s));
    EXPECT_EQ(control<QTabWidget>(controls::tabs).currentIndex(), 2);
    EXPECT_TRUE(window->isRefreshingPermissions());
}

TEST_F(SettingsWindowOnScreenTest, RealKeystrokesAddATermAndEditAndSaveTheDictionary) {
    editOutside("one\n");
    makeModel({}, SettingsTab::dictionary);
    makeWindow();
    bringToFront();

    clickOnScreen(control<QLineEdit>(controls::quickTermField));
    typeOnScreen("nupo test");
    ASSERT_TRUE(spinUntil([&] { return model->quickTermInput() == "nupo test"; }, 3s));
    EXPECT_TRUE(control<QPushButton>(controls::quickAddButton).isEnabled());
    pressOnScreen("Return");
    ASSERT_TRUE(spinUntil([&] { return fileText() == "one\nnupo test\n"; }, 3s));
    EXPECT_EQ(control<QPlainTextEdit>(controls::dictionaryEditor).toPlainText(), QString("one\nnupo test\n"));

    auto& editor = control<QPlainTextEdit>(controls::dictionaryEditor);
    clickOnScreen(editor);
    pressOnScreen("ctrl+End");
    typeOnScreen("typed");
    ASSERT_TRUE(spinUntil([&] { return model->dictionaryRawText() == "one\nnupo test\ntyped"; }, 3s));
    EXPECT_TRUE(shown(controls::unsavedMark));
    // What every editor's user presses to save.
    pressOnScreen("ctrl+s");
    ASSERT_TRUE(spinUntil([&] { return fileText() == "one\nnupo test\ntyped"; }, 3s));
    EXPECT_FALSE(shown(controls::unsavedMark));
    EXPECT_EQ(text(controls::dictionaryStatus), QString("辞書を保存しました（3 / 1000 語）。"));
}

TEST_F(SettingsWindowOnScreenTest, GrantingAccessibilityElsewhereTurnsItsBoxGreenWithoutAClick) {
    accessibility.setTrusted(false);
    makeModel({}, SettingsTab::permissions);
    makeWindow();
    bringToFront();
    EXPECT_TRUE(shown(controls::accessibilityHint));
    accessibility.setTrusted(true);
    ASSERT_TRUE(spinUntil([&] { return !shown(controls::accessibilityHint); }, 2500ms));
    EXPECT_EQ(text(controls::accessibilityStatus), QString("許可されています"));
}

TEST_F(SettingsWindowOnScreenTest, ScreenshotsOfEveryTab) {
    // The program as it stands without engines: no speech engine, no language model server,
    // accessibility still off; the engine settings as they start.
    accessibility.setTrusted(false);
    polisher.answer = availability::NotEnabled{};
    editOutside(
        "# nupo 2 自分の辞書ファイル\n"
        "nupo 2\n"
        "渡邊健太\n"
        "ぬぽ => nupo\n"
        "ファイアフォックス => Firefox\n");
    makeModel({}, SettingsTab::general);
    makeEngineModel();
    makeWindow();
    bringToFront();
    const struct {
        SettingsTab tab;
        const char* name;
    } tabs[] = {{SettingsTab::general, "general"},
                {SettingsTab::dictionary, "dictionary"},
                {SettingsTab::permissions, "permissions"}};
    for (const auto& [tab, name] : tabs) {
        SCOPED_TRACE(name);
        model->setSelectedTab(tab);
        spinFor(100ms);
        if (tab == SettingsTab::dictionary) {
            clickOnScreen(control<QLineEdit>(controls::quickTermField));
            typeOnScreen("Firefox");
            ASSERT_TRUE(spinUntil([&] { return model->quickTermInput() == "Firefox"; }, 3s));
        }
        spinFor(300ms);
        const QRect area = window->widget().frameGeometry();
        const std::filesystem::path file = screenshotFolder() / ("settings-" + std::string(name) + ".png");
        screenshot(area, file);
        EXPECT_GT(colourCount(file), 200) << file << " looks blank";
    }
}

// Also a real click on what "検出" found.
TEST_F(SettingsWindowOnScreenTest, ScreenshotOfTheEngineControlsAfterADetection) {
    polisher.answer = availability::NotEnabled{};
    speechModels.status = {true, false, true, true};
    discovery.servers = {
        LanguageModelServer{"http://127.0.0.1:11434/v1",
                            EngineAvailability::available(),
                            {"qwen2.5:7b", "gemma3:4b", "llama3.2:3b"}},
        LanguageModelServer{"http://127.0.0.1:8080",
                            EngineAvailability::loading("モデルを読み込んでいます"),
                            {"qwen2.5-7b-instruct-q4_k_m.gguf"}},
    };
    makeModel({}, SettingsTab::permissions);
    makeEngineModel();
    makeWindow();
    bringToFront();
    auto& detect = control<QPushButton>(controls::detectButton);
    auto* scroll = control<QWidget>(controls::permissionsPage).findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(&detect);
    clickOnScreen(detect);
    ASSERT_TRUE(spinUntil([&] { return engineModel->detectedServers().size() == 2; }, 3s));
    spinFor(100ms);
    QPushButton* useFirst = nullptr;
    for (QPushButton* button :
         window->widget().findChildren<QPushButton*>(controls::useDetectedServerButton)) {
        if (button->property("serverIndex").toInt() == 0) useFirst = button;
    }
    ASSERT_NE(useFirst, nullptr);
    scroll->ensureWidgetVisible(useFirst);
    // The server answers once it is used; the box says so at once.
    polisher.answer = availability::Available{};
    clickOnScreen(*useFirst);
    ASSERT_TRUE(spinUntil([&] { return engineModel->settings().languageModel == "qwen2.5:7b"; }, 3s));
    EXPECT_EQ(engineModel->settings().languageModelUrl, "http://127.0.0.1:11434/v1");
    EXPECT_TRUE(spinUntil([&] { return !shown(controls::languageModelButton); }, 3s));
    auto& allowRemote = control<QWidget>(controls::allowRemoteEnginesToggle);
    // Where it is once the layouts have settled after the change of the box above.
    spinFor(100ms);
    scroll->ensureWidgetVisible(&allowRemote);
    spinFor(50ms);
    // On its box: the rest of the row is not the check box's.
    clickOnScreen(allowRemote.mapToGlobal(QPoint(8, allowRemote.height() / 2)));
    ASSERT_TRUE(spinUntil([&] { return engineModel->settings().allowRemoteEngines; }, 3s));
    spinFor(200ms);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    spinFor(300ms);
    const std::filesystem::path file = screenshotFolder() / "settings-engines.png";
    screenshot(window->widget().frameGeometry(), file);
    EXPECT_GT(colourCount(file), 200) << file << " looks blank";
}

}  // namespace
}  // namespace nupo::testing
