#pragma once
// The settings window over a real settings model: a real dictionary store in a fresh folder,
// the fakes of every other port, a scripted speech-model service, and the Qt executor, so
// that the model's tasks and the permissions refresh run on real time in the Qt event loop.
// With makeEngineModel(), also a real engine settings model over the same store and a
// scripted "検出".
// Also what a person does to the widgets: typing, clicking, choosing.

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "app/settings/engine_settings_model.h"
#include "app/settings/settings_model_fixture.h"
#include "platform/linux/qt/qt_executor.h"
#include "platform/linux/qt_settings/qt_settings_window.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace nupo::testing {

// Spins the Qt event loop until `done()` or the time is up; true when `done()` became true.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Spins the event loop for about `time`.
void spinFor(std::chrono::milliseconds time);

// ---- As a person would --------------------------------------------------------------------------

// Key presses carrying `text`, one character at a time, to `widget`.
void typeText(QWidget& widget, const QString& text);
void pressKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A left click in the middle of `widget` (for a check box: on its box).
void click(QWidget& widget);
// Moves the selection of a picker down or up by one, as the arrow keys do.
void chooseNext(QComboBox& picker);
void choosePrevious(QComboBox& picker);

// ---- Reading the window -------------------------------------------------------------------------

// Every text a person can read inside `root` while it is shown as now: labels, buttons,
// group titles, placeholders, picker items and tab titles. Hidden widgets are left out.
QStringList visibleTexts(QWidget& root);
// The text of a label (the whole of an elided one).
QString labelText(const QLabel& label);

// A language model whose availability the test sets; the window only asks for that.
class ScriptedPolisher final : public TextPolishing {
public:
    LanguageModelAvailability answer = availability::Available{};

    LanguageModelAvailability availability() override { return answer; }
    Task<std::string> polishEnglish(std::string text, std::vector<DictionaryEntry>) override {
        co_return text;
    }
    Task<std::string> translateToEnglish(std::string text, std::vector<DictionaryEntry>) override {
        co_return text;
    }
};

class SettingsWindowTest : public TempFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    SettingsModelServices services();
    SettingsModel& makeModel(AppSettings settings = {}, SettingsTab tab = SettingsTab::general);
    // The engine model the next window is given; without one it has no engine controls.
    EngineSettingsModel& makeEngineModel(EngineSettings settings = {});
    // A window over the model (made first if needed) with the application's style, not yet
    // shown; its will-close handler counts and marks the model's window closed, as the
    // application does.
    QtSettingsWindow& makeWindow();
    // The application opening the window again on `tab` (what it does before bringing it
    // to the front), then bringing it to the front.
    void reopen(SettingsTab tab);

    // A named control of the window; throws when there is none of that type.
    template <class T>
    T& control(const char* name) {
        T* found = window->widget().findChild<T*>(QString::fromUtf8(name));
        if (found == nullptr) throw std::runtime_error(std::string("no control named ") + name);
        return *found;
    }
    // Whether a named control would be seen while its tab is shown.
    bool shown(const char* name);
    // The text of a named label.
    QString text(const char* name) { return labelText(control<QLabel>(name)); }

    void editOutside(std::string_view text) { writeBytes(dictionaryFile, text); }
    std::string fileText() const { return readBytes(dictionaryFile); }
    // Settings as saved in the store.
    AppSettings savedSettings() { return AppSettings::load(keyValues); }
    EngineSettings savedEngineSettings() { return EngineSettings::load(keyValues); }

    // The executor first: the model's tasks and the fakes' clocks use it.
    QtExecutor executor;
    fake::FakeKeyValueStore keyValues;
    std::filesystem::path dictionaryFile;
    std::unique_ptr<DictionaryStore> store;
    ScriptedPolisher polisher;
    ScriptedSpeechModels speechModels;
    fake::FakeAudioInput audioInput{executor};
    fake::FakeAccessibility accessibility;
    fake::FakeWorkspace workspace;
    fake::FakeSystemSettings systemSettings;
    fake::FakeLanguageModelDiscovery discovery;

    std::vector<AppSettings> settingsChanges;
    int previews = 0;
    int willCloseCalls = 0;
    std::vector<EngineSettings> engineChanges;
    std::unique_ptr<EngineSettingsModel> engineModel;
    std::unique_ptr<SettingsModel> model;
    std::unique_ptr<QtSettingsWindow> window;
    // The desktop's paths the next window shows on its permissions tab.
    std::vector<DesktopPathRow> desktopPaths;
};

}  // namespace nupo::testing
