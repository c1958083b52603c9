#pragma once
// The three pages of the settings window. Each draws its part of the model and writes what
// the user changes back through the model's setters and operations; modelChanged(field) is
// called after every change of a published field.

#include <QWidget>

#include "app/ports/registration.h"
#include "app/settings/settings_model.h"

class QCheckBox;
class QComboBox;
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

class PermissionsTab final : public QWidget {
public:
    PermissionsTab(SettingsModel& model, QWidget* parent);
    void modelChanged(SettingsModelField field);
    // The 1.5 s refresh runs while this page is on screen.
    bool isRefreshing() const noexcept { return refresh_.active(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showMicrophone();
    void showAccessibility();
    void showSpeechModels();
    void showLanguageModel();
    void showMessages();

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
};

}  // namespace nupo::settings_ui
