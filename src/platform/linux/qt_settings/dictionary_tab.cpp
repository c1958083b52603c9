#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/linux/qt_settings/settings_controls.h"
#include "platform/linux/qt_settings/settings_style.h"
#include "platform/linux/qt_settings/settings_tabs.h"
#include "platform/linux/qt_settings/settings_texts.h"
#include "platform/linux/qt_settings/settings_widgets.h"

namespace nupo::settings_ui {

namespace controls = settings_controls;
namespace texts = settings_text;

namespace {

// The editor's surround: a rounded outline in the secondary colour at a quarter strength.
class EditorFrame final : public QWidget {
public:
    explicit EditorFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor outline = tintColor(Tint::secondary, palette());
        outline.setAlphaF(0.25);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(shape, palette().color(QPalette::Base));
        painter.setPen(QPen(outline, 1));
        painter.drawPath(shape);
    }
};

// The document's text exactly as typed: toPlainText() would also turn no-break spaces into
// spaces, which would rewrite a user's entry behind their back. The editor keeps no carriage
// returns, so a file written with CRLF line ends gets them back.
QString documentText(const QPlainTextEdit& editor, bool crlf) {
    QString text = editor.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    if (crlf) text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

// Every line break of `text` is CRLF (and there is at least one).
bool usesCrlf(const QString& text) {
    const qsizetype breaks = text.count(QLatin1Char('\n'));
    return breaks > 0 && text.count(QLatin1String("\r\n")) == breaks;
}

}  // namespace

DictionaryTab::DictionaryTab(SettingsModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(controls::dictionaryPage);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(10, 10, 10, 10);
    page->setSpacing(8);

    // ---- Header: the count, the unsaved mark, the file's places
    auto* header = new QHBoxLayout;
    entryCount_ = makeLabel(QString(), TextSize::headline, Tint::primary, this);
    entryCount_->setObjectName(controls::entryCount);
    entryCount_->setWordWrap(false);
    header->addWidget(entryCount_);
    unsavedMark_ = makeLabel(qs(texts::unsavedMark), TextSize::small, Tint::orange, this);
    unsavedMark_->setObjectName(controls::unsavedMark);
    unsavedMark_->setWordWrap(false);
    header->addWidget(unsavedMark_);
    header->addStretch(1);
    QPushButton* openInEditor = makeButton(texts::openInEditor, controls::openInEditorButton, this);
    QPushButton* revealInFolder = makeButton(texts::revealInFolder, controls::revealInFolderButton, this);
    header->addWidget(openInEditor);
    header->addWidget(revealInFolder);
    page->addLayout(header);

    // ---- Quick add
    auto* quickRow = new QHBoxLayout;
    quickTerm_ = new QLineEdit(this);
    quickTerm_->setObjectName(controls::quickTermField);
    quickTerm_->setFont(windowFont());
    quickTerm_->setPlaceholderText(qs(texts::quickAddPlaceholder));
    quickTerm_->setClearButtonEnabled(false);
    quickRow->addWidget(quickTerm_, 1);
    quickAdd_ = makeButton(texts::quickAdd, controls::quickAddButton, this);
    quickRow->addWidget(quickAdd_);
    page->addLayout(quickRow);

    // ---- Reading-based replacement
    kanjiReading_ = new QCheckBox(qs(texts::kanjiReading), this);
    kanjiReading_->setObjectName(controls::kanjiReadingToggle);
    kanjiReading_->setFont(windowFont());
    page->addWidget(kanjiReading_);
    page->addWidget(makeLabel(qs(texts::kanjiReadingDetail), TextSize::verySmall, Tint::secondary, this));

    // ---- The editor
    auto* frame = new EditorFrame(this);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    editor_ = new QPlainTextEdit(frame);
    editor_->setObjectName(controls::dictionaryEditor);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(monospacedFont());
    editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor_->setTabChangesFocus(true);
    frameLayout->addWidget(editor_);
    page->addWidget(frame, 1);

    // ---- Bottom: where the file is, the message, save and reload
    savedAt_ = new ElidedLabel(this);
    savedAt_->setObjectName(controls::savedAt);
    savedAt_->setFont(fontFor(TextSize::verySmall, windowFont()));
    setTint(*savedAt_, Tint::secondary);
    savedAt_->setFullText(
        qs(texts::savedAtLine(model_.dictionaryFilePath().string(), QDir::homePath().toStdString())));
    page->addWidget(savedAt_);
    status_ = makeLabel(QString(), TextSize::small, Tint::teal, this);
    status_->setObjectName(controls::dictionaryStatus);
    page->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* reload = makeButton(texts::reload, controls::reloadButton, this);
    QPushButton* save = makeButton(texts::save, controls::saveButton, this);
    // The prominent button: filled with the accent colour.
    QPalette prominent = save->palette();
    prominent.setColor(QPalette::Button, prominent.color(QPalette::Highlight));
    prominent.setColor(QPalette::ButtonText, prominent.color(QPalette::HighlightedText));
    save->setPalette(prominent);
    buttons->addWidget(reload);
    buttons->addWidget(save);
    page->addLayout(buttons);

    connect(openInEditor, &QPushButton::clicked, this, [this] { model_.openDictionaryInEditor(); });
    connect(revealInFolder, &QPushButton::clicked, this, [this] { model_.revealDictionaryInFolder(); });
    connect(quickTerm_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setQuickTermInput(text.toStdString()); });
    connect(quickTerm_, &QLineEdit::returnPressed, this, [this] { model_.addQuickTerm(); });
    connect(quickAdd_, &QPushButton::clicked, this, [this] { model_.addQuickTerm(); });
    connect(kanjiReading_, &QCheckBox::toggled, this, [this](bool on) {
        AppSettings settings = model_.settings();
        settings.enableKanjiReadingReplacement = on;
        model_.setSettings(settings);
        model_.applySettingsChange();
    });
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { editorEdited(); });
    connect(reload, &QPushButton::clicked, this, [this] { model_.reloadDictionary(true); });
    connect(save, &QPushButton::clicked, this, [this] { model_.saveDictionary(); });
    // What every editor's user presses to save.
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveShortcut, &QShortcut::activated, this, [this] { model_.saveDictionary(); });

    for (auto field : {SettingsModelField::dictionaryRawText, SettingsModelField::quickTermInput,
                       SettingsModelField::dictionaryEntryCount, SettingsModelField::dictionaryStatusMessage,
                       SettingsModelField::hasUnsavedDictionaryChanges, SettingsModelField::settings}) {
        modelChanged(field);
    }
}

void DictionaryTab::modelChanged(SettingsModelField field) {
    switch (field) {
        case SettingsModelField::dictionaryRawText: showEditorText(); break;
        case SettingsModelField::quickTermInput: showQuickTerm(); break;
        case SettingsModelField::dictionaryEntryCount:
            entryCount_->setText(qs(texts::entryCountLine(model_.dictionaryEntryCount())));
            break;
        case SettingsModelField::dictionaryStatusMessage:
        case SettingsModelField::dictionaryStatusIsError: showStatus(); break;
        case SettingsModelField::hasUnsavedDictionaryChanges:
            unsavedMark_->setVisible(model_.hasUnsavedDictionaryChanges());
            break;
        case SettingsModelField::settings: {
            const QSignalBlocker block(kanjiReading_);
            kanjiReading_->setChecked(model_.settings().enableKanjiReadingReplacement);
            break;
        }
        default: break;
    }
}

void DictionaryTab::editorEdited() {
    if (showingModelText_) return;
    model_.setDictionaryRawText(documentText(*editor_, crlf_).toStdString());
}

void DictionaryTab::showEditorText() {
    const QString text = qs(model_.dictionaryRawText());
    crlf_ = usesCrlf(text);
    if (documentText(*editor_, crlf_) == text) return;
    // A reload or a quick add replaced the text: keep the caret and the scroll position
    // where they were, as far as the new text reaches.
    const int position = editor_->textCursor().position();
    const int scroll = editor_->verticalScrollBar()->value();
    showingModelText_ = true;
    editor_->setPlainText(text);
    showingModelText_ = false;
    QTextCursor cursor = editor_->textCursor();
    cursor.setPosition(std::min(position, editor_->document()->characterCount() - 1));
    editor_->setTextCursor(cursor);
    editor_->verticalScrollBar()->setValue(scroll);
}

void DictionaryTab::showQuickTerm() {
    const QString text = qs(model_.quickTermInput());
    if (quickTerm_->text() != text) quickTerm_->setText(text);
    quickAdd_->setEnabled(model_.canAddQuickTerm());
}

void DictionaryTab::showStatus() {
    const std::string& message = model_.dictionaryStatusMessage();
    status_->setText(qs(message));
    setTint(*status_, model_.dictionaryStatusIsError() ? Tint::orange : Tint::teal);
    status_->setVisible(!message.empty());
}

}  // namespace nupo::settings_ui
