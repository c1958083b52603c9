#include "platform/linux/qt_settings/settings_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QResizeEvent>
#include <QStringList>
#include <algorithm>

namespace nupo::settings_ui {

namespace {

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor blend(const QColor& front, const QColor& back, double frontShare) {
    const auto mix = [&](int a, int b) {
        return static_cast<int>(a * frontShare + b * (1.0 - frontShare) + 0.5);
    };
    return QColor(mix(front.red(), back.red()), mix(front.green(), back.green()),
                  mix(front.blue(), back.blue()));
}

// Japanese faces in the order we prefer them; whichever the machine has is used.
const QStringList japaneseFaces = {"Noto Sans CJK JP", "IPAPGothic",   "IPAexGothic",
                                   "IPAGothic",        "TakaoPGothic", "VL PGothic"};
const QStringList japaneseFixedFaces = {"Noto Sans Mono CJK JP", "IPAGothic", "TakaoGothic", "VL Gothic"};

QFont withFallbacks(QFont font, const QStringList& fallbacks) {
    // The platform often names a generic family ("monospace", "Sans Serif"), which only the
    // single-family lookup resolves; in a list Qt would skip it and use the first fallback
    // (a Japanese face, whose Latin letters are not fixed-pitch). Name the face it stands for.
    QStringList families{QFontInfo(font).family()};
    for (const QString& face : fallbacks) {
        if (!families.contains(face)) families << face;
    }
    font.setFamilies(families);
    return font;
}

// The symbols are drawn on a 24 × 24 grid.
QPainterPath shieldPath() {
    QPainterPath path;
    path.moveTo(12, 1.5);
    path.lineTo(20.5, 4.5);
    path.lineTo(20.5, 10.5);
    path.cubicTo(20.5, 16.5, 16.5, 20.5, 12, 22.5);
    path.cubicTo(7.5, 20.5, 3.5, 16.5, 3.5, 10.5);
    path.lineTo(3.5, 4.5);
    path.closeSubpath();
    return path;
}

QPainterPath trianglePath() {
    QPainterPath path;
    path.moveTo(12, 2.5);
    path.lineTo(22.5, 21);
    path.lineTo(1.5, 21);
    path.closeSubpath();
    return path;
}

void drawCheck(QPainter& painter, const QColor& color, double scale, QPointF offset) {
    QPen pen(color, 2.4 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(offset + QPointF(-4.5, 0.2) * scale);
    check.lineTo(offset + QPointF(-1.3, 3.4) * scale);
    check.lineTo(offset + QPointF(4.8, -3.6) * scale);
    painter.drawPath(check);
}

void drawExclamation(QPainter& painter, const QColor& color, QPointF top, double length) {
    painter.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(top, top + QPointF(0, length));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(top + QPointF(0, length + 3.6), 1.5, 1.5);
}

void drawSymbol(QPainter& painter, Symbol symbol, const QColor& color) {
    const QColor mark(Qt::white);
    switch (symbol) {
        case Symbol::checkmarkCircleFill:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(1.5, 1.5, 21, 21));
            drawCheck(painter, mark, 1.0, QPointF(12, 12));
            break;
        case Symbol::exclamationCircleFill:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(1.5, 1.5, 21, 21));
            drawExclamation(painter, mark, QPointF(12, 6.5), 6.5);
            break;
        case Symbol::arrowDownCircleFill: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(1.5, 1.5, 21, 21));
            painter.setPen(QPen(mark, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawLine(QPointF(12, 6.5), QPointF(12, 17));
            QPainterPath head;
            head.moveTo(7.5, 12.8);
            head.lineTo(12, 17.3);
            head.lineTo(16.5, 12.8);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(head);
            break;
        }
        case Symbol::exclamationTriangleFill:
            painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(color);
            painter.drawPath(trianglePath());
            drawExclamation(painter, mark, QPointF(12, 8.5), 5.5);
            break;
        case Symbol::checkmarkShieldFill:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(shieldPath());
            drawCheck(painter, mark, 0.95, QPointF(12, 11.5));
            break;
        case Symbol::sliderHorizontal3: {
            painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
            const double knobs[] = {15.5, 8.0, 13.0};
            for (int row = 0; row < 3; ++row) {
                const double y = 5.5 + row * 6.5;
                painter.drawLine(QPointF(3, y), QPointF(21, y));
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            for (int row = 0; row < 3; ++row) {
                painter.drawEllipse(QPointF(knobs[row], 5.5 + row * 6.5), 2.8, 2.8);
            }
            break;
        }
        case Symbol::bookClosed: {
            painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(5, 2.5, 14, 19), 2.5, 2.5);
            painter.drawLine(QPointF(8.5, 2.5), QPointF(8.5, 21.5));
            break;
        }
        case Symbol::lockShield: {
            painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shieldPath());
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(8.5, 10.5, 7, 5.5), 1.2, 1.2);
            painter.setPen(QPen(color, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawArc(QRectF(9.7, 7.0, 4.6, 7.0), 0, 180 * 16);
            break;
        }
    }
}

}  // namespace

QColor tintColor(Tint tint, const QPalette& palette) {
    const bool dark = isDark(palette);
    switch (tint) {
        case Tint::primary: return palette.color(QPalette::WindowText);
        case Tint::secondary:
            return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.62);
        case Tint::teal: return dark ? QColor(0x40, 0xc8, 0xe0) : QColor(0x0f, 0x86, 0x96);
        case Tint::orange: return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xc8, 0x62, 0x00);
        case Tint::green: return dark ? QColor(0x30, 0xd1, 0x58) : QColor(0x24, 0x96, 0x3c);
    }
    return palette.color(QPalette::WindowText);
}

QFont windowFont() {
    QFont font = withFallbacks(QApplication::font(), japaneseFaces);
    // Set, not inherited: a bold section title must not make its rows bold too.
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QFont monospacedFont() {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont base = QApplication::font();
    if (base.pointSizeF() > 0)
        fixed.setPointSizeF(base.pointSizeF());
    else if (base.pixelSize() > 0)
        fixed.setPixelSize(base.pixelSize());
    fixed.setStyleHint(QFont::Monospace);
    fixed = withFallbacks(fixed, japaneseFixedFaces);
    fixed.setWeight(QFont::Normal);
    return fixed;
}

QFont fontFor(TextSize size, const QFont& base) {
    QFont font = base;
    const auto scaled = [&](double factor, double floor) {
        if (base.pointSizeF() > 0) {
            font.setPointSizeF(std::max(floor, base.pointSizeF() * factor));
        } else if (base.pixelSize() > 0) {
            font.setPixelSize(
                std::max(static_cast<int>(floor * 4 / 3), static_cast<int>(base.pixelSize() * factor)));
        }
    };
    switch (size) {
        case TextSize::body: break;
        case TextSize::headline: font.setBold(true); break;
        case TextSize::small: scaled(0.92, 8.0); break;
        case TextSize::verySmall: scaled(0.85, 7.5); break;
    }
    return font;
}

void setTint(QLabel& label, Tint tint) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText,
                     tintColor(tint, label.parentWidget() != nullptr ? label.parentWidget()->palette()
                                                                     : QApplication::palette()));
    label.setPalette(palette);
}

QLabel* makeLabel(const QString& text, TextSize size, Tint tint, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(fontFor(size, windowFont()));
    setTint(*label, tint);
    return label;
}

QPixmap symbolPixmap(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    drawSymbol(painter, symbol, color);
    return pixmap;
}

QIcon symbolIcon(Symbol symbol, const QColor& color) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) icon.addPixmap(symbolPixmap(symbol, color, size));
    return icon;
}

void setSymbol(QLabel& label, Symbol symbol, Tint tint, int size) {
    const QPalette palette =
        label.parentWidget() != nullptr ? label.parentWidget()->palette() : QApplication::palette();
    label.setPixmap(symbolPixmap(symbol, tintColor(tint, palette), size, label.devicePixelRatioF()));
    // Tests and assistive technologies read which symbol is shown.
    label.setProperty("symbol", static_cast<int>(symbol));
    label.setProperty("tint", static_cast<int>(tint));
}

QLabel* makeSymbolLabel(Symbol symbol, Tint tint, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    setSymbol(*label, symbol, tint, size);
    return label;
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    fullText_ = text;
    setToolTip(text);
    refresh();
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QFontMetrics(font()).height()); }

QSize ElidedLabel::sizeHint() const {
    return QSize(QFontMetrics(font()).horizontalAdvance(fullText_), QFontMetrics(font()).height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedLabel::refresh() {
    QLabel::setText(
        QFontMetrics(font()).elidedText(fullText_, Qt::ElideMiddle, std::max(0, contentsRect().width())));
}

}  // namespace nupo::settings_ui
