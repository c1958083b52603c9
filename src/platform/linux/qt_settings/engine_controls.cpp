#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <utility>

#include "core/text/text.h"
#include "platform/linux/qt_settings/settings_controls.h"
#include "platform/linux/qt_settings/settings_style.h"
#include "platform/linux/qt_settings/settings_tabs.h"
#include "platform/linux/qt_settings/settings_texts.h"
#include "platform/linux/qt_settings/settings_widgets.h"

namespace nupo::settings_ui {

namespace controls = settings_controls;
namespace texts = settings_text;

namespace {

QFormLayout* makeForm(QWidget* section) {
    auto* form = new QFormLayout(section);
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(6);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return form;
}

// The label names its field for assistive technologies too.
QLabel* formLabel(std::string_view text, QWidget* field, QWidget* parent) {
    QLabel* label = makeLabel(qs(text), TextSize::small, Tint::primary, parent);
    label->setWordWrap(false);
    label->setBuddy(field);
    return label;
}

QLineEdit* makeField(const char* name, std::string_view placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setFont(windowFont());
    field->setPlaceholderText(qs(placeholder));
    return field;
}

QLabel* makeMessage(const char* name, QWidget* parent) {
    QLabel* label = makeLabel(QString(), TextSize::small, Tint::orange, parent);
    label->setObjectName(name);
    return label;
}

// A row under its field without a label of its own.
void addUnlabelledRow(QFormLayout& form, QWidget* widget) {
    form.addRow(static_cast<QWidget*>(nullptr), widget);
}

// Shows `value` unless the field says it already, so the cursor stays where it was.
void showText(QLineEdit& field, const std::string& value) {
    const QString text = qs(value);
    if (field.text() != text) field.setText(text);
}

int indexOf(SpeechEngineKind kind) {
    const auto cases = allCases<SpeechEngineKind>();
    const auto found = std::find(cases.begin(), cases.end(), kind);
    return found == cases.end() ? 0 : static_cast<int>(std::distance(cases.begin(), found));
}

// The address as the engines read it: the model keeps what was typed, spaces and all.
std::string_view trimmed(const std::string& url) { return text::trimView(url); }

}  // namespace

EngineControls::EngineControls(EngineSettingsModel& model, std::function<void()> applied, QWidget* parent)
    : QObject(parent), model_(model), applied_(std::move(applied)) {
    buildSpeech(parent);
    buildLanguageModel(parent);
    buildRemote(parent);
    showSettings();
    showServers();
    showDetection();
    observation_ = model_.observe([this](EngineSettingsField field) { modelChanged(field); });
}

void EngineControls::buildSpeech(QWidget* parent) {
    speechSection_ = new QWidget(parent);
    speechSection_->setObjectName(controls::speechEngineSection);
    speechForm_ = makeForm(speechSection_);

    speechEngine_ = new QComboBox(speechSection_);
    speechEngine_->setObjectName(controls::speechEnginePicker);
    speechEngine_->setFont(windowFont());
    for (SpeechEngineKind kind : allCases<SpeechEngineKind>()) speechEngine_->addItem(qs(displayName(kind)));
    speechForm_->addRow(formLabel(texts::speechEngineLabel, speechEngine_, speechSection_), speechEngine_);

    speechServerUrl_ =
        makeField(controls::speechServerUrlField, texts::speechServerUrlPlaceholder, speechSection_);
    speechForm_->addRow(formLabel(texts::serverUrlLabel, speechServerUrl_, speechSection_), speechServerUrl_);
    speechServerUrlMessage_ = makeMessage(controls::speechServerUrlMessage, speechSection_);
    addUnlabelledRow(*speechForm_, speechServerUrlMessage_);

    whisperServerPath_ =
        makeField(controls::whisperServerPathField, texts::whisperServerPathPlaceholder, speechSection_);
    speechForm_->addRow(formLabel(texts::whisperServerPathLabel, whisperServerPath_, speechSection_),
                        whisperServerPath_);

    connect(speechEngine_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto cases = allCases<SpeechEngineKind>();
        if (index < 0 || static_cast<std::size_t>(index) >= cases.size()) return;
        change([kind = cases[static_cast<std::size_t>(index)]](EngineSettings& s) { s.speechEngine = kind; });
    });
    // Addresses are applied when the typing is done, not at every keystroke.
    connect(speechServerUrl_, &QLineEdit::editingFinished, this, [this] {
        change(
            [text = speechServerUrl_->text().toStdString()](EngineSettings& s) { s.speechServerUrl = text; });
    });
    connect(whisperServerPath_, &QLineEdit::editingFinished, this, [this] {
        change([text = whisperServerPath_->text().toStdString()](EngineSettings& s) {
            s.whisperServerPath = text;
        });
    });
}

void EngineControls::buildLanguageModel(QWidget* parent) {
    languageModelSection_ = new QWidget(parent);
    languageModelSection_->setObjectName(controls::languageModelSection);
    languageModelForm_ = makeForm(languageModelSection_);

    languageModelUrl_ =
        makeField(controls::languageModelUrlField, texts::languageModelUrlPlaceholder, languageModelSection_);
    languageModelForm_->addRow(formLabel(texts::serverUrlLabel, languageModelUrl_, languageModelSection_),
                               languageModelUrl_);
    languageModelUrlMessage_ = makeMessage(controls::languageModelUrlMessage, languageModelSection_);
    addUnlabelledRow(*languageModelForm_, languageModelUrlMessage_);

    // The models of the server in use once "検出" has asked it; any other name may be typed.
    languageModel_ = new QComboBox(languageModelSection_);
    languageModel_->setObjectName(controls::languageModelPicker);
    languageModel_->setFont(windowFont());
    languageModel_->setEditable(true);
    languageModel_->setInsertPolicy(QComboBox::NoInsert);
    languageModel_->lineEdit()->setPlaceholderText(qs(texts::languageModelPlaceholder));
    languageModelForm_->addRow(formLabel(texts::languageModelLabel, languageModel_, languageModelSection_),
                               languageModel_);

    auto* detectRow = new QHBoxLayout;
    detectRow->setSpacing(8);
    detect_ = makeButton(texts::detect, controls::detectButton, languageModelSection_);
    detectRow->addWidget(detect_, 0, Qt::AlignTop);
    detectionMessage_ = makeLabel(QString(), TextSize::small, Tint::secondary, languageModelSection_);
    detectionMessage_->setObjectName(controls::detectionMessage);
    detectRow->addWidget(detectionMessage_, 1, Qt::AlignVCenter);
    languageModelForm_->addRow(detectRow);

    serverList_ = new QWidget(languageModelSection_);
    serverList_->setObjectName(controls::detectedServerList);
    auto* list = new QVBoxLayout(serverList_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    languageModelForm_->addRow(serverList_);

    connect(languageModelUrl_, &QLineEdit::editingFinished, this, [this] {
        change([text = languageModelUrl_->text().toStdString()](EngineSettings& s) {
            s.languageModelUrl = text;
        });
    });
    connect(languageModel_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        change([text = languageModel_->currentText().toStdString()](EngineSettings& s) {
            s.languageModel = text;
        });
    });
    connect(languageModel_, &QComboBox::activated, this, [this](int index) {
        change([text = languageModel_->itemText(index).toStdString()](EngineSettings& s) {
            s.languageModel = text;
        });
    });
    connect(detect_, &QPushButton::clicked, this, [this] { model_.detectLanguageModelServers(); });
}

void EngineControls::buildRemote(QWidget* parent) {
    remoteSection_ = new QWidget(parent);
    remoteSection_->setObjectName(controls::remoteEnginesSection);
    auto* layout = new QVBoxLayout(remoteSection_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    allowRemote_ = new QCheckBox(qs(allowRemoteEnginesLabel), remoteSection_);
    allowRemote_->setObjectName(controls::allowRemoteEnginesToggle);
    allowRemote_->setFont(windowFont());
    layout->addWidget(allowRemote_);
    allowRemoteExplanation_ =
        makeLabel(qs(texts::allowRemoteEnginesExplanation), TextSize::small, Tint::secondary, remoteSection_);
    allowRemoteExplanation_->setObjectName(controls::allowRemoteEnginesExplanation);
    layout->addWidget(allowRemoteExplanation_);

    remoteWarningRow_ = new QWidget(remoteSection_);
    remoteWarningRow_->setObjectName(controls::remoteEnginesWarningRow);
    auto* warning = new QHBoxLayout(remoteWarningRow_);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    warning->addWidget(makeSymbolLabel(Symbol::exclamationTriangleFill, Tint::orange, 16, remoteWarningRow_),
                       0, Qt::AlignTop);
    remoteWarning_ = makeLabel(QString(), TextSize::small, Tint::orange, remoteWarningRow_);
    remoteWarning_->setObjectName(controls::remoteEnginesWarning);
    warning->addWidget(remoteWarning_, 1);
    layout->addWidget(remoteWarningRow_);

    connect(allowRemote_, &QCheckBox::toggled, this,
            [this](bool on) { change([on](EngineSettings& s) { s.allowRemoteEngines = on; }); });
}

template <class Edit>
void EngineControls::change(Edit edit) {
    EngineSettings settings = model_.settings();
    edit(settings);
    // Leaving a field without changing it is not a change.
    if (settings == model_.settings()) return;
    model_.setSettings(settings);
    model_.applyChange();
    if (applied_) applied_();
}

void EngineControls::modelChanged(EngineSettingsField field) {
    switch (field) {
        case EngineSettingsField::settings: showSettings(); break;
        case EngineSettingsField::detectedServers:
            showServers();
            fillModelPicker();
            break;
        case EngineSettingsField::isDetecting:
        case EngineSettingsField::detectionMessage: showDetection(); break;
    }
}

void EngineControls::showSettings() {
    const EngineSettings& settings = model_.settings();
    {
        // The model's values are shown, not written back.
        const QSignalBlocker blockEngine(speechEngine_);
        const QSignalBlocker blockRemote(allowRemote_);
        speechEngine_->setCurrentIndex(indexOf(settings.speechEngine));
        allowRemote_->setChecked(settings.allowRemoteEngines);
    }
    showText(*speechServerUrl_, settings.speechServerUrl);
    showText(*whisperServerPath_, settings.whisperServerPath);
    showText(*languageModelUrl_, settings.languageModelUrl);

    // The program's own whisper-server needs a program, the user's own server an address.
    const bool managed = settings.speechEngine == SpeechEngineKind::managedWhisper;
    speechForm_->setRowVisible(speechServerUrl_, !managed);
    speechForm_->setRowVisible(whisperServerPath_, managed);
    const std::string speechMessage = model_.speechServerUrlMessage();
    speechServerUrlMessage_->setText(qs(speechMessage));
    speechForm_->setRowVisible(speechServerUrlMessage_, !managed && !speechMessage.empty());
    const std::string languageModelMessage = model_.languageModelUrlMessage();
    languageModelUrlMessage_->setText(qs(languageModelMessage));
    languageModelForm_->setRowVisible(languageModelUrlMessage_, !languageModelMessage.empty());

    const std::string_view warning = model_.remoteEnginesMessage();
    remoteWarning_->setText(qs(warning));
    remoteWarningRow_->setVisible(!warning.empty());
    allowRemoteExplanation_->setVisible(warning.empty());

    fillModelPicker();
    showServerChoices();
}

void EngineControls::showDetection() {
    const bool detecting = model_.isDetecting();
    detect_->setEnabled(!detecting);
    const std::string& message = model_.detectionMessage();
    if (message.empty()) {
        detectionMessage_->setText(qs(texts::detectHint));
        setTint(*detectionMessage_, Tint::secondary);
        return;
    }
    detectionMessage_->setText(qs(message));
    Tint tint = Tint::secondary;
    if (!detecting) tint = model_.detectedServers().empty() ? Tint::orange : Tint::teal;
    setTint(*detectionMessage_, tint);
}

void EngineControls::showServers() {
    // Rows of an earlier search go at once; one may be running its click, so it is deleted later.
    for (QWidget* row : serverList_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    auto* list = static_cast<QVBoxLayout*>(serverList_->layout());
    const std::vector<LanguageModelServer>& servers = model_.detectedServers();
    for (std::size_t index = 0; index < servers.size(); ++index) {
        auto* row = new QWidget(serverList_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        const QString text = qs(texts::detectedServerLine(servers[index]));
        QLabel* line = makeLabel(text, TextSize::small, Tint::primary, row);
        line->setObjectName(controls::detectedServerText);
        layout->addWidget(line, 1);
        QPushButton* use = makeButton(texts::useDetectedServer, controls::useDetectedServerButton, row);
        use->setFont(fontFor(TextSize::small, windowFont()));
        use->setProperty("serverIndex", static_cast<int>(index));
        // Every row's button says the same; a screen reader also says which server it takes.
        use->setAccessibleDescription(text);
        layout->addWidget(use, 0, Qt::AlignVCenter);
        connect(use, &QPushButton::clicked, this, [this, index] { useServer(index); });
        list->addWidget(row);
    }
    languageModelForm_->setRowVisible(serverList_, !servers.empty());
    showServerChoices();
}

void EngineControls::showServerChoices() {
    const std::vector<LanguageModelServer>& servers = model_.detectedServers();
    const std::string_view url = trimmed(model_.settings().languageModelUrl);
    for (QPushButton* button : serverList_->findChildren<QPushButton*>(controls::useDetectedServerButton)) {
        const auto index = static_cast<std::size_t>(button->property("serverIndex").toInt());
        if (index >= servers.size()) continue;
        const bool inUse = servers[index].url == url;
        button->setText(qs(inUse ? texts::detectedServerInUse : texts::useDetectedServer));
        button->setEnabled(!inUse);
    }
}

void EngineControls::fillModelPicker() {
    const std::string_view url = trimmed(model_.settings().languageModelUrl);
    const std::vector<LanguageModelServer>& servers = model_.detectedServers();
    const auto server = std::find_if(servers.begin(), servers.end(),
                                     [&](const LanguageModelServer& found) { return found.url == url; });
    std::vector<std::string> models = server == servers.end() ? std::vector<std::string>{} : server->models;

    const QSignalBlocker block(languageModel_);
    // What is being typed stays; otherwise the picker shows the model's value.
    const bool typing = languageModel_->lineEdit()->hasFocus();
    const QString shown = typing ? languageModel_->currentText() : qs(model_.settings().languageModel);
    if (models != pickerModels_) {
        languageModel_->clear();
        for (const std::string& name : models) languageModel_->addItem(qs(name));
        pickerModels_ = std::move(models);
    }
    if (languageModel_->currentText() != shown) languageModel_->setEditText(shown);
}

void EngineControls::useServer(std::size_t index) {
    const std::vector<LanguageModelServer>& servers = model_.detectedServers();
    if (index >= servers.size()) return;
    // The model named so far when this server has it, else the one it lists first, so the
    // picker says which model answers.
    const std::vector<std::string>& models = servers[index].models;
    std::string chosen = model_.settings().languageModel;
    if (std::find(models.begin(), models.end(), chosen) == models.end())
        chosen = models.empty() ? std::string() : models.front();
    model_.useDetectedServer(index, std::move(chosen));
    if (applied_) applied_();
}

}  // namespace nupo::settings_ui
