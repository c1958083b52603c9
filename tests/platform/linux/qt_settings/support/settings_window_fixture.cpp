#include "platform/linux/qt_settings/support/settings_window_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>

#include "platform/linux/qt_settings/settings_controls.h"
#include "platform/linux/qt_settings/settings_style.h"

namespace nupo::testing {
namespace {

namespace controls = settings_controls;

QtMessageHandler previousHandler = nullptr;

// The offscreen platform says on every bring-to-front that it cannot raise a window.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support raise()")) return;
    if (previousHandler != nullptr) previousHandler(type, context, message);
}

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        // Without a display (the unit label) the widgets draw into memory.
        if (std::getenv("DISPLAY") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        previousHandler = qInstallMessageHandler(quietHandler);
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[24] = "nupo2-settings-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void sendMouse(QWidget& widget, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

}  // namespace

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A heartbeat so the condition is looked at even when no event arrives.
    QTimer heartbeat;
    heartbeat.start(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void spinFor(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    spinUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, time + std::chrono::seconds(1));
}

void pressKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(&widget, &release);
}

void typeText(QWidget& widget, const QString& text) {
    for (const QChar character : text) {
        const int key = character == QLatin1Char('\n') ? Qt::Key_Return : 0;
        const QString typed = character == QLatin1Char('\n') ? QString() : QString(character);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
        QApplication::sendEvent(&widget, &release);
    }
}

void click(QWidget& widget) {
    // Whatever the layouts still have to do first: a person clicks what is drawn.
    QCoreApplication::processEvents();
    if (!widget.isVisible() || widget.width() == 0 || widget.height() == 0) {
        ADD_FAILURE() << "clicked " << widget.objectName().toStdString() << ", which is not on screen";
        return;
    }
    // A check box reacts to its box and label; its box is at the left.
    const QPointF at = qobject_cast<QCheckBox*>(&widget) != nullptr ? QPointF(8, widget.height() / 2.0)
                                                                    : QPointF(widget.rect().center());
    sendMouse(widget, QEvent::MouseButtonPress, at);
    sendMouse(widget, QEvent::MouseButtonRelease, at);
}

void chooseNext(QComboBox& picker) { pressKey(picker, Qt::Key_Down); }
void choosePrevious(QComboBox& picker) { pressKey(picker, Qt::Key_Up); }

QString labelText(const QLabel& label) {
    if (const auto* elided = dynamic_cast<const settings_ui::ElidedLabel*>(&label)) return elided->fullText();
    return label.text();
}

QStringList visibleTexts(QWidget& root) {
    QStringList texts;
    const auto seen = [&](QWidget* widget) { return widget->isVisibleTo(&root) || widget == &root; };
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!seen(widget)) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!labelText(*label).isEmpty()) texts << labelText(*label);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (!button->text().isEmpty()) texts << button->text();
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            if (!box->title().isEmpty()) texts << box->title();
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            if (!line->placeholderText().isEmpty()) texts << line->placeholderText();
        } else if (auto* picker = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
        } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
        }
    }
    return texts;
}

// ---- Fixture ------------------------------------------------------------------------------------

void SettingsWindowTest::SetUp() {
    TempFolderTest::SetUp();
    dictionaryFile = root() / "data" / "nupo-2" / "dictionary.txt";
    store = std::make_unique<DictionaryStore>(dictionaryFile);
}

void SettingsWindowTest::TearDown() {
    window.reset();
    model.reset();
    engineModel.reset();
    // Whatever the model's tasks posted on their way out.
    spinFor(std::chrono::milliseconds(20));
    TempFolderTest::TearDown();
}

SettingsModelServices SettingsWindowTest::services() {
    return SettingsModelServices{executor,   keyValues,     *store,    polisher,      speechModels,
                                 audioInput, accessibility, workspace, systemSettings};
}

SettingsModel& SettingsWindowTest::makeModel(AppSettings settings, SettingsTab tab) {
    model = std::make_unique<SettingsModel>(
        services(), settings, tab, [this](const AppSettings& changed) { settingsChanges.push_back(changed); },
        [this] { ++previews; });
    // As the window's owner does, here without a worker.
    model->reloadDictionary(true);
    return *model;
}

EngineSettingsModel& SettingsWindowTest::makeEngineModel(EngineSettings settings) {
    window.reset();
    engineModel = std::make_unique<EngineSettingsModel>(
        EngineSettingsServices{executor, keyValues, discovery}, std::move(settings),
        [this](const EngineSettings& changed) { engineChanges.push_back(changed); });
    return *engineModel;
}

QtSettingsWindow& SettingsWindowTest::makeWindow() {
    if (!model) makeModel();
    SettingsWindowStyle style;
    style.title = "nupo 2 設定";
    DesktopPaths paths;
    if (!desktopPaths.empty()) paths = [this] { return desktopPaths; };
    window = std::make_unique<QtSettingsWindow>(*model, style, engineModel.get(), paths);
    window->setWindowWillClose([this] {
        ++willCloseCalls;
        model->setWindowVisible(false);
    });
    return *window;
}

bool SettingsWindowTest::shown(const char* name) {
    QWidget& widget = control<QWidget>(name);
    QWidget* page = &widget;
    const QStringList pages = {controls::generalPage, controls::dictionaryPage, controls::permissionsPage};
    while (page->parentWidget() != nullptr && !pages.contains(page->objectName()))
        page = page->parentWidget();
    return widget.isVisibleTo(page);
}

void SettingsWindowTest::reopen(SettingsTab tab) {
    model->setWindowVisible(true);
    model->setSelectedTab(tab);
    model->refreshAllStatuses();
    model->reloadDictionary(false);
    window->makeKeyAndOrderFront();
}

}  // namespace nupo::testing
