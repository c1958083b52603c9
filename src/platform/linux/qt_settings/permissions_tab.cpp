#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/model/language_model_availability.h"
#include "platform/linux/qt_settings/settings_controls.h"
#include "platform/linux/qt_settings/settings_style.h"
#include "platform/linux/qt_settings/settings_tabs.h"
#include "platform/linux/qt_settings/settings_texts.h"
#include "platform/linux/qt_settings/settings_widgets.h"

namespace nupo::settings_ui {

namespace controls = settings_controls;
namespace texts = settings_text;

namespace {

constexpr int statusIconSize = 18;
const QMargins boxMargins(12, 8, 12, 8);

// One of the four boxes: a headline with its status icon, then the caller's rows. `body` gets
// the lines on the left; `actions` the buttons on the right; `details` what spans the box's
// width below them.
struct StatusBox {
    QGroupBox* box = nullptr;
    QLabel* icon = nullptr;
    QVBoxLayout* body = nullptr;
    QVBoxLayout* actions = nullptr;
    QVBoxLayout* details = nullptr;
};

StatusBox makeStatusBox(std::string_view headline, const char* iconName, QWidget* parent) {
    StatusBox result;
    result.box = new QGroupBox(parent);
    result.box->setFont(windowFont());
    auto* column = new QVBoxLayout(result.box);
    // Close-set, so that the whole tab fits the window without scrolling.
    column->setContentsMargins(boxMargins);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    column->addLayout(row);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    result.icon = makeSymbolLabel(Symbol::exclamationCircleFill, Tint::orange, statusIconSize, result.box);
    result.icon->setObjectName(iconName);
    title->addWidget(result.icon);
    auto* headlineLabel = makeLabel(qs(headline), TextSize::headline, Tint::primary, result.box);
    title->addWidget(headlineLabel, 1);
    left->addLayout(title);
    result.body = new QVBoxLayout;
    result.body->setSpacing(4);
    left->addLayout(result.body);
    row->addLayout(left, 1);
    result.actions = new QVBoxLayout;
    result.actions->setAlignment(Qt::AlignVCenter);
    row->addLayout(result.actions);
    result.details = new QVBoxLayout;
    result.details->setSpacing(6);
    column->addLayout(result.details);
    return result;
}

void showInOrder(QLabel& icon, bool inOrder, Symbol otherwise) {
    if (inOrder)
        setSymbol(icon, Symbol::checkmarkCircleFill, Tint::green, statusIconSize);
    else
        setSymbol(icon, otherwise, Tint::orange, statusIconSize);
}

}  // namespace

PermissionsTab::PermissionsTab(SettingsModel& model, EngineSettingsModel* engines, QWidget* parent,
                               DesktopPaths desktopPaths)
    : QWidget(parent), model_(model), desktopPaths_(std::move(desktopPaths)) {
    setObjectName(controls::permissionsPage);
    // An engine change shows in the statuses at once rather than at the next refresh.
    engineSettings_ = engines;
    if (engines != nullptr)
        engines_ = new EngineControls(
            *engines,
            [this] {
                showSpeechModels();
                model_.refreshAllStatuses();
            },
            this);
    QVBoxLayout* page = makeScrollingPage(*this);
    page->setSpacing(8);

    // The refresh button beside the introduction rather than on a row of its own below.
    auto* introRow = new QHBoxLayout;
    introRow->setSpacing(10);
    introRow->addWidget(makeLabel(qs(texts::permissionsIntro), TextSize::body, Tint::secondary, this), 1);
    QPushButton* refreshAll = makeButton(texts::refreshAll, controls::refreshAllButton, this);
    // In the small size it leaves the introduction its one line.
    refreshAll->setFont(fontFor(TextSize::small, windowFont()));
    introRow->addWidget(refreshAll, 0, Qt::AlignVCenter);
    page->addLayout(introRow);
    // Why the last place could not be opened, where it is seen at once.
    permissionsStatus_ = makeLabel(QString(), TextSize::small, Tint::orange, this);
    permissionsStatus_->setObjectName(controls::permissionsStatus);
    page->addWidget(permissionsStatus_);

    otherEditionRow_ = new QWidget(this);
    otherEditionRow_->setObjectName(controls::otherEditionPermissionsRow);
    auto* warning = new QHBoxLayout(otherEditionRow_);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->addWidget(makeSymbolLabel(Symbol::exclamationTriangleFill, Tint::orange, 16, otherEditionRow_),
                       0, Qt::AlignTop);
    warning->addWidget(
        makeLabel(qs(texts::otherEditionPermissionsWarning), TextSize::small, Tint::orange, otherEditionRow_),
        1);
    page->addWidget(otherEditionRow_);

    // ---- 1. Microphone
    StatusBox microphone = makeStatusBox(texts::microphoneHeadline, controls::microphoneIcon, this);
    microphoneIcon_ = microphone.icon;
    microphoneStatus_ = makeLabel(QString(), TextSize::small, Tint::primary, microphone.box);
    microphoneStatus_->setObjectName(controls::microphoneStatus);
    microphone.body->addWidget(microphoneStatus_);
    microphoneButton_ = makeButton(texts::askPermission, controls::microphoneButton, microphone.box);
    microphone.actions->addWidget(microphoneButton_);
    page->addWidget(microphone.box);

    // ---- 2. Accessibility
    StatusBox accessibility = makeStatusBox(texts::accessibilityHeadline, controls::accessibilityIcon, this);
    accessibilityIcon_ = accessibility.icon;
    accessibilityStatus_ = makeLabel(QString(), TextSize::small, Tint::primary, accessibility.box);
    accessibilityStatus_->setObjectName(controls::accessibilityStatus);
    accessibility.body->addWidget(accessibilityStatus_);
    accessibilityHint_ =
        makeLabel(qs(texts::accessibilityHint), TextSize::verySmall, Tint::orange, accessibility.box);
    accessibilityHint_->setObjectName(controls::accessibilityHint);
    accessibility.body->addWidget(accessibilityHint_);
    accessibilityButton_ =
        makeButton(texts::enableAccessibility, controls::accessibilityButton, accessibility.box);
    // The longest button: in the small size it leaves its status line room on one line.
    accessibilityButton_->setFont(fontFor(TextSize::small, windowFont()));
    accessibility.actions->addWidget(accessibilityButton_);
    // How each need of the desktop is met, close-set: the rows are made once, their texts follow
    // the desktop while the page is on screen.
    const std::vector<DesktopPathRow> firstPaths =
        desktopPaths_ ? desktopPaths_() : std::vector<DesktopPathRow>{};
    if (!firstPaths.empty()) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(1);
        for (std::size_t index = 0; index < firstPaths.size(); ++index) {
            const int line = static_cast<int>(index);
            auto* title =
                makeLabel(qs(firstPaths[index].title), TextSize::verySmall, Tint::primary, accessibility.box);
            title->setObjectName(QString::fromUtf8(controls::desktopPathTitle) + QString::number(line));
            title->setWordWrap(false);
            grid->addWidget(title, line, 0, Qt::AlignTop);
            auto* detail = makeLabel(QString(), TextSize::verySmall, Tint::secondary, accessibility.box);
            detail->setObjectName(QString::fromUtf8(controls::desktopPathDetail) + QString::number(line));
            detail->setTextFormat(Qt::RichText);
            // The commands in it can be copied.
            detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(detail, line, 1);
            desktopPathDetails_.push_back(detail);
        }
        grid->setColumnStretch(1, 1);
        accessibility.details->addLayout(grid);
        desktopPathsRefresh_ = new QTimer(this);
        desktopPathsRefresh_->setInterval(1500);
        connect(desktopPathsRefresh_, &QTimer::timeout, this, [this] { showDesktopPaths(); });
    }
    page->addWidget(accessibility.box);

    // ---- 3. Speech models
    StatusBox speech = makeStatusBox(texts::speechModelsHeadline, controls::speechModelsIcon, this);
    speechModelsIcon_ = speech.icon;
    const auto languageRow = [&](std::string_view prefix, const char* statusName, std::string_view buttonText,
                                 const char* buttonName, QLabel*& status, QPushButton*& button) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* prefixLabel = makeLabel(qs(prefix), TextSize::small, Tint::primary, speech.box);
        prefixLabel->setWordWrap(false);
        row->addWidget(prefixLabel);
        status = makeLabel(QString(), TextSize::small, Tint::secondary, speech.box);
        status->setObjectName(statusName);
        status->setWordWrap(false);
        row->addWidget(status);
        row->addSpacing(8);
        button = makeButton(buttonText, buttonName, speech.box);
        button->setFont(fontFor(TextSize::small, windowFont()));
        row->addWidget(button);
        row->addStretch(1);
        speech.body->addLayout(row);
    };
    languageRow(texts::japaneseModelPrefix, controls::japaneseModelStatus, texts::installJapanese,
                controls::installJapaneseButton, japaneseModelStatus_, installJapanese_);
    languageRow(texts::englishModelPrefix, controls::englishModelStatus, texts::installEnglish,
                controls::installEnglishButton, englishModelStatus_, installEnglish_);
    noSpeechEngine_ = makeLabel(qs(texts::noSpeechEngine), TextSize::small, Tint::orange, speech.box);
    noSpeechEngine_->setObjectName(controls::noSpeechEngine);
    speech.body->addWidget(noSpeechEngine_);
    speechModelMessage_ = makeLabel(QString(), TextSize::verySmall, Tint::teal, speech.box);
    speechModelMessage_->setObjectName(controls::speechModelMessage);
    speech.body->addWidget(speechModelMessage_);
    if (engines_ != nullptr) speech.details->addWidget(engines_->speechSection());
    page->addWidget(speech.box);

    // ---- 4. Language model
    StatusBox languageModel = makeStatusBox(texts::languageModelHeadline, controls::languageModelIcon, this);
    languageModelIcon_ = languageModel.icon;
    languageModelStatus_ = makeLabel(QString(), TextSize::small, Tint::primary, languageModel.box);
    languageModelStatus_->setObjectName(controls::languageModelStatus);
    languageModel.body->addWidget(languageModelStatus_);
    languageModelButton_ =
        makeButton(texts::openLanguageModelSettings, controls::languageModelButton, languageModel.box);
    languageModel.actions->addWidget(languageModelButton_);
    if (engines_ != nullptr) languageModel.details->addWidget(engines_->languageModelSection());
    page->addWidget(languageModel.box);

    // ---- Engines on another machine: both addresses above depend on it
    if (engines_ != nullptr) {
        auto* remote = new QGroupBox(this);
        remote->setFont(windowFont());
        auto* remoteLayout = new QVBoxLayout(remote);
        remoteLayout->setContentsMargins(boxMargins);
        remoteLayout->addWidget(engines_->remoteSection());
        page->addWidget(remote);
    }

    page->addStretch(1);
    content_ = page->parentWidget();

    connect(microphoneButton_, &QPushButton::clicked, this, [this] { model_.requestMicrophonePermission(); });
    connect(accessibilityButton_, &QPushButton::clicked, this, [this] { model_.enableAccessibility(); });
    connect(installJapanese_, &QPushButton::clicked, this,
            [this] { model_.downloadSpeechModel("ja-JP", "日本語"); });
    connect(installEnglish_, &QPushButton::clicked, this,
            [this] { model_.downloadSpeechModel("en-US", "英語"); });
    connect(languageModelButton_, &QPushButton::clicked, this,
            [this] { model_.openAppleIntelligenceSettings(); });
    connect(refreshAll, &QPushButton::clicked, this, [this] { model_.refreshAllStatuses(); });

    showMicrophone();
    showAccessibility();
    showSpeechModels();
    showLanguageModel();
    showMessages();
    showDesktopPaths();
}

int PermissionsTab::contentHeight(int width) const {
    return content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
}

void PermissionsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!refresh_.active()) refresh_ = model_.startPermissionsRefresh();
    showDesktopPaths();
    if (desktopPathsRefresh_ != nullptr) desktopPathsRefresh_->start();
}

void PermissionsTab::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refresh_.reset();
    if (desktopPathsRefresh_ != nullptr) desktopPathsRefresh_->stop();
}

void PermissionsTab::modelChanged(SettingsModelField field) {
    switch (field) {
        case SettingsModelField::micAuthorized: showMicrophone(); break;
        case SettingsModelField::accessibilityAuthorized: showAccessibility(); break;
        case SettingsModelField::speechStatus:
        case SettingsModelField::isDownloadingSpeechModel:
        case SettingsModelField::speechModelActionMessage: showSpeechModels(); break;
        case SettingsModelField::aiAvailability: showLanguageModel(); break;
        case SettingsModelField::isCloudNupoRunning:
        case SettingsModelField::permissionsStatusMessage: showMessages(); break;
        default: break;
    }
}

void PermissionsTab::showMicrophone() {
    const bool authorized = model_.micAuthorized();
    showInOrder(*microphoneIcon_, authorized, Symbol::exclamationCircleFill);
    microphoneStatus_->setText(qs(authorized ? texts::authorized : texts::microphoneMissing));
    microphoneButton_->setText(qs(authorized ? texts::openSettings : texts::askPermission));
}

void PermissionsTab::showAccessibility() {
    const bool authorized = model_.accessibilityAuthorized();
    showInOrder(*accessibilityIcon_, authorized, Symbol::exclamationCircleFill);
    accessibilityStatus_->setText(qs(authorized ? texts::authorized : texts::accessibilityMissing));
    accessibilityHint_->setVisible(!authorized);
    // Once the accessibility bus is on there is nothing left to switch on.
    accessibilityButton_->setEnabled(!authorized);
}

void PermissionsTab::showSpeechModels() {
    const SpeechModelStatus& status = model_.speechStatus();
    showInOrder(*speechModelsIcon_, status.japaneseInstalled && status.englishInstalled,
                Symbol::arrowDownCircleFill);
    // A server the user runs has its own model: nothing is installed for it here.
    const bool installsModels = engineSettings_ == nullptr ||
                                engineSettings_->settings().speechEngine == SpeechEngineKind::managedWhisper;
    const auto showLanguage = [&](bool installed, bool supported, QLabel& line, QPushButton& button) {
        line.setText(qs(installed ? texts::modelInstalled : texts::modelMissing));
        setTint(line, installed ? Tint::secondary : Tint::orange);
        button.setVisible(!installed && supported && installsModels);
        button.setEnabled(!model_.isDownloadingSpeechModel());
    };
    showLanguage(status.japaneseInstalled, status.japaneseSupported, *japaneseModelStatus_,
                 *installJapanese_);
    showLanguage(status.englishInstalled, status.englishSupported, *englishModelStatus_, *installEnglish_);
    // Until an engine is configured nothing can be installed; say so instead of two bare
    // "未導入" lines.
    noSpeechEngine_->setVisible(!status.japaneseSupported && !status.englishSupported &&
                                !status.japaneseInstalled && !status.englishInstalled);
    const std::string& message = model_.speechModelActionMessage();
    speechModelMessage_->setText(qs(message));
    speechModelMessage_->setVisible(!message.empty());
}

void PermissionsTab::showLanguageModel() {
    const LanguageModelAvailability& availability = model_.aiAvailability();
    const bool available = isAvailable(availability);
    showInOrder(*languageModelIcon_, available, Symbol::exclamationCircleFill);
    languageModelStatus_->setText(qs(statusDescription(availability)));
    languageModelButton_->setVisible(!available);
}

void PermissionsTab::showDesktopPaths() {
    if (desktopPathDetails_.empty()) return;
    const std::vector<DesktopPathRow> rows = desktopPaths_();
    const QString orange = tintColor(Tint::orange, palette()).name();
    for (std::size_t index = 0; index < desktopPathDetails_.size() && index < rows.size(); ++index) {
        // What to do follows on the same line, in the tab's warning colour.
        QString text = qs(rows[index].detail).toHtmlEscaped();
        if (!rows[index].advice.empty())
            text += QStringLiteral(" <span style=\"color:%1\">%2</span>")
                        .arg(orange, qs(rows[index].advice).toHtmlEscaped());
        if (desktopPathDetails_[index]->text() != text) desktopPathDetails_[index]->setText(text);
    }
}

void PermissionsTab::showMessages() {
    otherEditionRow_->setVisible(model_.isCloudNupoRunning());
    const std::string& message = model_.permissionsStatusMessage();
    permissionsStatus_->setText(qs(message));
    permissionsStatus_->setVisible(!message.empty());
}

}  // namespace nupo::settings_ui
