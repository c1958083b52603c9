#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "core/model/language_preset.h"
#include "core/model/trigger_key.h"
#include "platform/linux/qt_settings/settings_controls.h"
#include "platform/linux/qt_settings/settings_style.h"
#include "platform/linux/qt_settings/settings_tabs.h"
#include "platform/linux/qt_settings/settings_texts.h"
#include "platform/linux/qt_settings/settings_widgets.h"

namespace nupo::settings_ui {

namespace controls = settings_controls;
namespace texts = settings_text;

namespace {

QGroupBox* makeSection(std::string_view title, QWidget* parent) {
    auto* box = new QGroupBox(qs(title), parent);
    QFont font = fontFor(TextSize::headline, windowFont());
    box->setFont(font);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(8);
    return box;
}

// Children of a section take the window's regular font, not the section title's.
template <class Widget>
Widget* regular(Widget* widget) {
    widget->setFont(windowFont());
    return widget;
}

QHBoxLayout* pickerRow(std::string_view label, QComboBox* picker, QWidget* parent) {
    auto* row = new QHBoxLayout;
    auto* title = makeLabel(qs(label), TextSize::body, Tint::primary, parent);
    title->setWordWrap(false);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(picker);
    return row;
}

template <class Enum>
int indexOf(Enum value) {
    const auto cases = allCases<Enum>();
    const auto found = std::find(cases.begin(), cases.end(), value);
    return found == cases.end() ? 0 : static_cast<int>(std::distance(cases.begin(), found));
}

}  // namespace

GeneralTab::GeneralTab(SettingsModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(controls::generalPage);
    QVBoxLayout* page = makeScrollingPage(*this);

    // ---- Offline operation and privacy
    QGroupBox* privacy = makeSection(texts::privacySection, this);
    auto* privacyLayout = static_cast<QVBoxLayout*>(privacy->layout());
    auto* promise = new QHBoxLayout;
    promise->setSpacing(12);
    promise->addWidget(makeSymbolLabel(Symbol::checkmarkShieldFill, Tint::teal, 34, privacy), 0,
                       Qt::AlignTop);
    auto* promiseLines = new QVBoxLayout;
    promiseLines->setSpacing(3);
    promiseLines->addWidget(
        makeLabel(qs(texts::privacyHeadline), TextSize::headline, Tint::primary, privacy));
    promiseLines->addWidget(makeLabel(qs(texts::privacyDetail), TextSize::small, Tint::secondary, privacy));
    promise->addLayout(promiseLines, 1);
    privacyLayout->addLayout(promise);

    otherEditionRow_ = regular(new QWidget(privacy));
    otherEditionRow_->setObjectName(controls::otherEditionGeneralRow);
    auto* warning = new QHBoxLayout(otherEditionRow_);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->addWidget(makeSymbolLabel(Symbol::exclamationTriangleFill, Tint::orange, 16, otherEditionRow_),
                       0, Qt::AlignTop);
    otherEditionText_ = makeLabel(QString(), TextSize::small, Tint::orange, otherEditionRow_);
    otherEditionText_->setObjectName(controls::otherEditionGeneralText);
    warning->addWidget(otherEditionText_, 1);
    privacyLayout->addWidget(otherEditionRow_);
    page->addWidget(privacy);

    // ---- Operation and language
    QGroupBox* operation = makeSection(texts::operationSection, this);
    auto* operationLayout = static_cast<QVBoxLayout*>(operation->layout());
    triggerKey_ = regular(new QComboBox(operation));
    triggerKey_->setObjectName(controls::triggerKeyPicker);
    for (TriggerKey key : allCases<TriggerKey>()) triggerKey_->addItem(qs(displayName(key)));
    operationLayout->addLayout(pickerRow(texts::triggerKeyPicker, triggerKey_, operation));
    fnNote_ = makeLabel(qs(texts::fnNote), TextSize::small, Tint::secondary, operation);
    fnNote_->setObjectName(controls::fnNote);
    operationLayout->addWidget(fnNote_);
    language_ = regular(new QComboBox(operation));
    language_->setObjectName(controls::languagePicker);
    for (LanguagePreset preset : allCases<LanguagePreset>()) language_->addItem(qs(displayName(preset)));
    operationLayout->addLayout(pickerRow(texts::languagePicker, language_, operation));
    englishModeLine_ = makeLabel(QString(), TextSize::small, Tint::primary, operation);
    englishModeLine_->setObjectName(controls::englishModeLine);
    operationLayout->addWidget(englishModeLine_);
    auto* soundRow = new QHBoxLayout;
    playStartSound_ = regular(new QCheckBox(qs(texts::playStartSound), operation));
    playStartSound_->setObjectName(controls::playStartSoundToggle);
    soundRow->addWidget(playStartSound_);
    auto* preview = new QPushButton(qs(texts::preview), operation);
    preview->setObjectName(controls::previewButton);
    preview->setFont(fontFor(TextSize::small, windowFont()));
    soundRow->addWidget(preview);
    soundRow->addStretch(1);
    operationLayout->addLayout(soundRow);
    page->addWidget(operation);

    // ---- Finishing and pasting
    QGroupBox* finishing = makeSection(texts::finishingSection, this);
    auto* finishingLayout = static_cast<QVBoxLayout*>(finishing->layout());
    enablePolish_ = regular(new QCheckBox(qs(texts::enablePolish), finishing));
    enablePolish_->setObjectName(controls::enablePolishToggle);
    finishingLayout->addWidget(enablePolish_);
    polishExplanation_ = makeLabel(QString(), TextSize::small, Tint::secondary, finishing);
    polishExplanation_->setObjectName(controls::polishExplanation);
    finishingLayout->addWidget(polishExplanation_);
    restoreClipboard_ = regular(new QCheckBox(qs(texts::restoreClipboard), finishing));
    restoreClipboard_->setObjectName(controls::restoreClipboardToggle);
    finishingLayout->addWidget(restoreClipboard_);
    page->addWidget(finishing);
    page->addStretch(1);

    // Every change of a control is written through at once.
    connect(triggerKey_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto cases = allCases<TriggerKey>();
        if (index < 0 || static_cast<std::size_t>(index) >= cases.size()) return;
        change([key = cases[static_cast<std::size_t>(index)]](AppSettings& settings) {
            settings.triggerKey = key;
        });
    });
    connect(language_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto cases = allCases<LanguagePreset>();
        if (index < 0 || static_cast<std::size_t>(index) >= cases.size()) return;
        change([preset = cases[static_cast<std::size_t>(index)]](AppSettings& settings) {
            settings.languagePreset = preset;
        });
    });
    connect(playStartSound_, &QCheckBox::toggled, this,
            [this](bool on) { change([on](AppSettings& settings) { settings.playStartSound = on; }); });
    connect(enablePolish_, &QCheckBox::toggled, this,
            [this](bool on) { change([on](AppSettings& settings) { settings.enablePolish = on; }); });
    connect(restoreClipboard_, &QCheckBox::toggled, this,
            [this](bool on) { change([on](AppSettings& settings) { settings.restoreClipboard = on; }); });
    connect(preview, &QPushButton::clicked, this, [this] { model_.previewStartSound(); });

    showSettings();
    showOtherEdition();
}

template <class Edit>
void GeneralTab::change(Edit edit) {
    AppSettings settings = model_.settings();
    edit(settings);
    model_.setSettings(settings);
    model_.applySettingsChange();
}

void GeneralTab::modelChanged(SettingsModelField field) {
    if (field == SettingsModelField::settings) {
        showSettings();
        showOtherEdition();
    } else if (field == SettingsModelField::isCloudNupoRunning) {
        showOtherEdition();
    }
}

void GeneralTab::showSettings() {
    const AppSettings& settings = model_.settings();
    {
        // The model's value is shown, not written back.
        const QSignalBlocker blockTrigger(triggerKey_);
        const QSignalBlocker blockLanguage(language_);
        const QSignalBlocker blockSound(playStartSound_);
        const QSignalBlocker blockPolish(enablePolish_);
        const QSignalBlocker blockClipboard(restoreClipboard_);
        triggerKey_->setCurrentIndex(indexOf(settings.triggerKey));
        language_->setCurrentIndex(indexOf(settings.languagePreset));
        playStartSound_->setChecked(settings.playStartSound);
        enablePolish_->setChecked(settings.enablePolish);
        restoreClipboard_->setChecked(settings.restoreClipboard);
    }
    fnNote_->setVisible(settings.triggerKey == TriggerKey::functionKey);
    englishModeLine_->setText(qs(texts::englishModeLine(settings.triggerKey)));
    polishExplanation_->setText(qs(texts::polishExplanation(settings.triggerKey)));
}

void GeneralTab::showOtherEdition() {
    otherEditionText_->setText(qs(texts::otherEditionGeneralWarning(model_.settings().triggerKey)));
    otherEditionRow_->setVisible(model_.isCloudNupoRunning());
}

}  // namespace nupo::settings_ui
