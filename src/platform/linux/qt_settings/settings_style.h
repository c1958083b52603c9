#pragma once
// The look shared by the settings window's tabs: text styles (headline, small, very small),
// the semantic colours (secondary, teal, orange, green), fonts with a Japanese fallback, and
// the symbols, drawn here so that they look the same on every icon theme (or none).

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace nupo::settings_ui {

enum class TextSize { body, headline, small, verySmall };
enum class Tint { primary, secondary, teal, orange, green };

enum class Symbol {
    checkmarkShieldFill,
    exclamationTriangleFill,
    checkmarkCircleFill,
    exclamationCircleFill,
    arrowDownCircleFill,
    sliderHorizontal3,
    bookClosed,
    lockShield,
};

// The colour of a tint against `palette` (secondary is the text colour faded to the
// background).
QColor tintColor(Tint tint, const QPalette& palette);

// The window's font: the application's, with Japanese faces after it so kana and kanji never
// fall back to a Chinese face or to boxes.
QFont windowFont();
// The editor's: the system's fixed-pitch face at the window's size, with a Japanese
// fixed-pitch face behind it.
QFont monospacedFont();
// `base` at the size of a text style.
QFont fontFor(TextSize size, const QFont& base);

// A label with a text style and tint; rich text is never interpreted, so a message that
// happens to contain markup shows as typed.
QLabel* makeLabel(const QString& text, TextSize size, Tint tint = Tint::primary, QWidget* parent = nullptr);
void setTint(QLabel& label, Tint tint);

QPixmap symbolPixmap(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon symbolIcon(Symbol symbol, const QColor& color);
// A label showing a symbol, `size` pixels square.
QLabel* makeSymbolLabel(Symbol symbol, Tint tint, int size, QWidget* parent = nullptr);
void setSymbol(QLabel& label, Symbol symbol, Tint tint, int size);

// A line of text that elides in the middle when it does not fit; fullText() keeps the whole.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const noexcept { return fullText_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QString fullText_;
};

}  // namespace nupo::settings_ui
