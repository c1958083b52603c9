#pragma once
// The three pages of the settings window. Each draws its part of the model and writes what
// the user changes back through the model's setters and operations; modelChanged(field) is
// called after every change of a published field. The permissions page also draws the engine
// settings when the window has a model of them.

#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/ports/registration.h"
#include "app/settings/engine_settings_model.h"
#include "app/settings/settings_model.h"
#include "platform/linux/qt_settings/qt_settings_window.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace nupo::settings_ui {

class ElidedLabel;

class GeneralTab final : public QWidget {
public:
    GeneralTab(SettingsModel& model, QWidget* parent);
    void modelChanged(SettingsModelField field);

private:
    void showSettings();
    void showOtherEdition();
    template <class Edit>
    void change(Edit edit);

    SettingsModel& model_;
    QWidget* otherEditionRow_ = nullptr;
    QLabel* otherEditionText_ = nullptr;
    QComboBox* triggerKey_ = nullptr;
    QLabel* fnNote_ = nullptr;
    QComboBox* language_ = nullptr;
    QLabel* englishModeLine_ = nullptr;
    QCheckBox* playStartSound_ = nullptr;
    QCheckBox* enablePolish_ = nullptr;
    QLabel* polishExplanation_ = nullptr;
    QCheckBox* restoreClipboard_ = nullptr;
};

class DictionaryTab final : public QWidget {
public:
    DictionaryTab(SettingsModel& model, QWidget* parent);
    void modelChanged(SettingsModelField field);

private:
    void showEditorText();
    void showQuickTerm();
    void showStatus();
    void editorEdited();

    SettingsModel& model_;
    QLabel* entryCount_ = nullptr;
    QLabel* unsavedMark_ = nullptr;
    QLineEdit* quickTerm_ = nullptr;
    QPushButton* quickAdd_ = nullptr;
    QCheckBox* kanjiReading_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    ElidedLabel* savedAt_ = nullptr;
    QLabel* status_ = nullptr;
    // Set while the editor is given the model's text, so that the change is not written back.
    bool showingModelText_ = false;
    // The model's text ends its lines with CRLF: the editor's text is given back that way.
    bool crlf_ = false;
};

// The engine controls of the permissions page, in three parts the page places: the speech
// engine (under the speech models), the language model's server and model with "検出" (under
// its status) and the switch for engines on another machine. Observes the engine model
// itself; `applied` runs after each change the user made has been applied.
class EngineControls final : public QObject {
public:
    EngineControls(EngineSettingsModel& model, std::function<void()> applied, QWidget* parent);

    QWidget* speechSection() const noexcept { return speechSection_; }
    QWidget* languageModelSection() const noexcept { return languageModelSection_; }
    QWidget* remoteSection() const noexcept { return remoteSection_; }

private:
    void buildSpeech(QWidget* parent);
    void buildLanguageModel(QWidget* parent);
    void buildRemote(QWidget* parent);
    void modelChanged(EngineSettingsField field);
    void showSettings();
    void showDetection();
    void showServers();
    void showServerChoices();
    void fillModelPicker();
    void useServer(std::size_t index);
    template <class Edit>
    void change(Edit edit);

    EngineSettingsModel& model_;
    std::function<void()> applied_;
    Registration observation_;

    QWidget* speechSection_ = nullptr;
    QFormLayout* speechForm_ = nullptr;
    QComboBox* speechEngine_ = nullptr;
    QLineEdit* speechServerUrl_ = nullptr;
    QLabel* speechServerUrlMessage_ = nullptr;
    QLineEdit* whisperServerPath_ = nullptr;

    QWidget* languageModelSection_ = nullptr;
    QFormLayout* languageModelForm_ = nullptr;
    QLineEdit* languageModelUrl_ = nullptr;
    QLabel* languageModelUrlMessage_ = nullptr;
    QComboBox* languageModel_ = nullptr;
    QPushButton* detect_ = nullptr;
    QLabel* detectionMessage_ = nullptr;
    QWidget* serverList_ = nullptr;
    // The models of the server the picker was last filled for, to leave it alone otherwise.
    std::vector<std::string> pickerModels_;

    QWidget* remoteSection_ = nullptr;
    QCheckBox* allowRemote_ = nullptr;
    QLabel* allowRemoteExplanation_ = nullptr;
    QWidget* remoteWarningRow_ = nullptr;
    QLabel* remoteWarning_ = nullptr;
};

class PermissionsTab final : public QWidget {
public:
    // Without an engine model the page has no engine controls; without desktop paths, no box
    // of them.
    PermissionsTab(SettingsModel& model, EngineSettingsModel* engines, QWidget* parent,
                   DesktopPaths desktopPaths = {});
    void modelChanged(SettingsModelField field);
    // The 1.5 s refresh runs while this page is on screen.
    bool isRefreshing() const noexcept { return refresh_.active(); }
    // How tall the page's contents are at `width`, as they are now: the window opens tall
    // enough for them.
    int contentHeight(int width) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showMicrophone();
    void showAccessibility();
    void showSpeechModels();
    void showLanguageModel();
    void showMessages();
    void showDesktopPaths();

    SettingsModel& model_;
    Registration refresh_;
    QWidget* otherEditionRow_ = nullptr;
    QLabel* microphoneIcon_ = nullptr;
    QLabel* microphoneStatus_ = nullptr;
    QPushButton* microphoneButton_ = nullptr;
    QLabel* accessibilityIcon_ = nullptr;
    QLabel* accessibilityStatus_ = nullptr;
    QLabel* accessibilityHint_ = nullptr;
    QPushButton* accessibilityButton_ = nullptr;
    QLabel* speechModelsIcon_ = nullptr;
    QLabel* japaneseModelStatus_ = nullptr;
    QLabel* englishModelStatus_ = nullptr;
    QPushButton* installJapanese_ = nullptr;
    QPushButton* installEnglish_ = nullptr;
    QLabel* noSpeechEngine_ = nullptr;
    QLabel* speechModelMessage_ = nullptr;
    QLabel* languageModelIcon_ = nullptr;
    QLabel* languageModelStatus_ = nullptr;
    QPushButton* languageModelButton_ = nullptr;
    QLabel* permissionsStatus_ = nullptr;
    EngineControls* engines_ = nullptr;
    EngineSettingsModel* engineSettings_ = nullptr;
    QWidget* content_ = nullptr;  // inside the page's scroll area
    DesktopPaths desktopPaths_;
    std::vector<QLabel*> desktopPathDetails_;
    QTimer* desktopPathsRefresh_ = nullptr;
};

}  // namespace nupo::settings_ui
