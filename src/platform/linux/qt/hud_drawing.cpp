#include "platform/linux/qt/hud_drawing.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "core/model/overloaded.h"
#include "core/text/line_breaks.h"

namespace nupo {
namespace {

using hud_element::Badge;
using hud_element::Dot;
using hud_element::Label;
using hud_element::LevelBars;
using hud_element::Spinner;
using hud_element::Symbol;
using hud_element::TwoLines;

double lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

struct Wrapped {
    QStringList lines;
    bool elided = false;
    bool brokenInside = false;
};

struct Piece {
    QString text;
    text::LineBreakKind breakAfter = text::LineBreakKind::phrase;
};

// The text's pieces, kept for the next call: the panel's size is searched over a few widths of
// one text, and the line-breaking rules need not run again for each.
const std::vector<Piece>& piecesOf(const std::string& text) {
    thread_local std::optional<std::string> lastText;
    thread_local std::vector<Piece> last;
    if (lastText != text) {
        last.clear();
        for (const text::LinePiece& piece : text::linePieces(text))
            last.push_back({QString::fromStdString(piece.text), piece.breakAfter});
        lastText = text;
    }
    return last;
}

// One line's worth of pieces: what is drawn for pieces [from, to).
QString joined(const std::vector<Piece>& pieces, std::size_t from, std::size_t to) {
    QString line;
    for (std::size_t i = from; i < to; ++i) line += pieces[i].text;
    return line.trimmed();
}

// `text` in lines of at most `width`, broken where its pieces allow: at the furthest phrase end
// that fills most of the line, else anywhere the line-breaking rules allow, inside an address
// or a path only when that alone is wider than the line, and inside a word only when nothing
// else fits. Beyond `maxLines` the last line takes the rest, elided.
Wrapped wrapText(const std::string& text, const QFont& font, double width, int maxLines) {
    const QFontMetricsF metrics(font);
    const auto fits = [&](const QString& line) { return metrics.horizontalAdvance(line) <= width; };
    std::vector<Piece> pieces = piecesOf(text);
    Wrapped wrapped;
    std::size_t start = 0;
    while (start < pieces.size()) {
        if (static_cast<int>(wrapped.lines.size()) == maxLines - 1) {
            const QString rest = joined(pieces, start, pieces.size()).simplified();
            wrapped.elided = !fits(rest);
            wrapped.lines << (wrapped.elided ? metrics.elidedText(rest, Qt::ElideRight, width) : rest);
            return wrapped;
        }
        // The furthest end of each kind that still fits.
        std::optional<std::size_t> phraseEnd;
        std::optional<std::size_t> ruleEnd;
        std::optional<std::size_t> nameEnd;
        double phraseWidth = 0.0;
        bool lineEnds = false;
        QString line;
        for (std::size_t end = start + 1; end <= pieces.size(); ++end) {
            line += pieces[end - 1].text;
            const double lineWidth = metrics.horizontalAdvance(line.trimmed());
            if (lineWidth > width) break;
            const text::LineBreakKind kind =
                end == pieces.size() ? text::LineBreakKind::mandatory : pieces[end - 1].breakAfter;
            nameEnd = end;
            if (kind != text::LineBreakKind::inName) ruleEnd = end;
            if (kind == text::LineBreakKind::phrase || kind == text::LineBreakKind::mandatory) {
                phraseEnd = end;
                phraseWidth = lineWidth;
            }
            if (kind == text::LineBreakKind::mandatory) {
                lineEnds = true;
                break;
            }
        }
        std::optional<std::size_t> end = ruleEnd ? ruleEnd : nameEnd;
        if (!ruleEnd && nameEnd) wrapped.brokenInside = true;
        if (phraseEnd && (lineEnds || phraseWidth >= width * 0.6)) end = phraseEnd;
        if (end) {
            wrapped.lines << joined(pieces, start, *end);
            start = *end;
            continue;
        }
        // One piece alone is wider than the line: as many characters as fit (one at least).
        const QString piece = pieces[start].text;
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece);
        qsizetype cut = characters.toNextBoundary();
        for (qsizetype next = characters.toNextBoundary(); next > 0 && fits(piece.left(next));
             next = characters.toNextBoundary()) {
            cut = next;
        }
        wrapped.brokenInside = true;
        wrapped.lines << piece.left(cut).trimmed();
        pieces[start].text = piece.mid(cut);
    }
    return wrapped;
}

double linesWidth(const QStringList& lines, const QFont& font) {
    const QFontMetricsF metrics(font);
    double width = 0.0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    return width;
}

double linesHeight(int count, const QFont& font) {
    const QFontMetricsF metrics(font);
    return count <= 0 ? 0.0 : metrics.height() + (count - 1) * metrics.lineSpacing();
}

// Digits in cells of the widest digit; the rest as it comes.
void drawTabularText(QPainter& painter, QPointF baseline, const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    double cell = 0.0;
    for (char digit = '0'; digit <= '9'; ++digit)
        cell = std::max(cell, metrics.horizontalAdvance(QChar(digit)));
    painter.setFont(font);
    double x = baseline.x();
    QString run;
    const auto flush = [&] {
        if (run.isEmpty()) return;
        painter.drawText(QPointF(x, baseline.y()), run);
        x += metrics.horizontalAdvance(run);
        run.clear();
    };
    for (const QChar character : text) {
        if (character.isDigit() && character.unicode() < 128) {
            flush();
            const double advance = metrics.horizontalAdvance(character);
            painter.drawText(QPointF(x + (cell - advance) / 2.0, baseline.y()), QString(character));
            x += cell;
        } else {
            run += character;
        }
    }
    flush();
}

void drawLines(QPainter& painter, const QRectF& frame, const QStringList& lines, const HudText& text,
               const HudTheme& theme) {
    const QFont font = theme.font(text.font);
    const QFontMetricsF metrics(font);
    painter.setPen(theme.color(text.color));
    double top = frame.top();
    for (const QString& line : lines) {
        const QPointF baseline(frame.left(), top + metrics.ascent());
        if (text.font.monospacedDigits) {
            drawTabularText(painter, baseline, line, font);
        } else {
            painter.setFont(font);
            painter.drawText(baseline, line);
        }
        top += metrics.lineSpacing();
    }
}

QPainterPath capsulePath(const QRectF& rect) {
    QPainterPath path;
    const double radius = std::min(rect.width(), rect.height()) / 2.0;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// checkmark.circle.fill and exclamationmark.triangle.fill, the mark cut out of the shape.
QPainterPath symbolPath(HudSymbol symbol, const QRectF& box) {
    const double s = box.width() / 16.0;
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    QPainterPath shape;
    QPainterPath mark;
    QPainterPathStroker stroker;
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    switch (symbol) {
        case HudSymbol::checkmarkCircleFill: {
            shape.addEllipse(box);
            QPainterPath check;
            check.moveTo(at(4.6, 8.4));
            check.lineTo(at(7.0, 10.8));
            check.lineTo(at(11.6, 5.6));
            stroker.setWidth(1.9 * s);
            mark = stroker.createStroke(check);
            break;
        }
        case HudSymbol::exclamationmarkTriangleFill: {
            QPainterPath triangle;
            triangle.moveTo(at(8.0, 1.6));
            triangle.lineTo(at(15.0, 14.4));
            triangle.lineTo(at(1.0, 14.4));
            triangle.closeSubpath();
            // Rounded corners: the triangle grown by a round-joined stroke.
            stroker.setWidth(1.6 * s);
            shape = triangle.united(stroker.createStroke(triangle));
            QPainterPath bar;
            bar.moveTo(at(8.0, 5.8));
            bar.lineTo(at(8.0, 9.9));
            stroker.setWidth(1.8 * s);
            mark = stroker.createStroke(bar);
            mark.addEllipse(at(8.0, 12.3), 1.05 * s, 1.05 * s);
            break;
        }
    }
    return shape.subtracted(mark);
}

void drawSpinner(QPainter& painter, const QRectF& box, const QColor& color, int step) {
    const QPointF centre = box.center();
    const double outer = box.width() / 2.0;
    const double inner = outer * 0.5;
    for (int i = 0; i < hudSpinnerSpokes; ++i) {
        // The spoke at the current step is the darkest; those behind it fade.
        const int age = ((step - i) % hudSpinnerSpokes + hudSpinnerSpokes) % hudSpinnerSpokes;
        QColor spoke = color;
        spoke.setAlphaF(static_cast<float>(color.alphaF() * (1.0 - 0.75 * age / (hudSpinnerSpokes - 1.0))));
        QPen pen(spoke, box.width() / 10.0, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const double angle = 2.0 * M_PI * i / hudSpinnerSpokes - M_PI / 2.0;
        painter.drawLine(QPointF(centre.x() + inner * std::cos(angle), centre.y() + inner * std::sin(angle)),
                         QPointF(centre.x() + (outer - pen.widthF() / 2) * std::cos(angle),
                                 centre.y() + (outer - pen.widthF() / 2) * std::sin(angle)));
    }
}

// Width and height an element wants, given the width left for it (texts only shrink).
struct Measured {
    QSizeF size;
    QStringList lines;
    bool elided = false;
    bool brokenInside = false;
};

// `extraLines`: what a label may take beyond its own limit (the panel is as wide as it grows).
Measured measure(const HudElement& element, double available, const HudTheme& theme, int extraLines) {
    return std::visit(
        Overloaded{
            [&](const Dot& dot) {
                return Measured{{dot.diameter, dot.diameter}, {}};
            },
            [&](const Badge& badge) {
                const QFont font = theme.font(badge.text.font);
                const QString text = QString::fromStdString(badge.text.text);
                return Measured{{QFontMetricsF(font).horizontalAdvance(text) + 2 * badge.horizontalPadding,
                                 lineHeight(font) + 2 * badge.verticalPadding},
                                {text}};
            },
            [&](const LevelBars& bars) {
                const HudSize size = bars.bars.size();
                return Measured{{size.width, size.height}, {}};
            },
            [&](const TwoLines& lines) {
                const QFont first = theme.font(lines.first.font);
                const QFont second = theme.font(lines.second.font);
                QString firstText = QString::fromStdString(lines.first.text);
                const QString secondWhole = QString::fromStdString(lines.second.text);
                bool elided = false;
                double firstWidth = lines.first.font.monospacedDigits
                                        ? tabularTextWidth(firstText, first)
                                        : QFontMetricsF(first).horizontalAdvance(firstText);
                if (firstWidth > available) {
                    firstText = QFontMetricsF(first).elidedText(firstText, Qt::ElideRight, available);
                    firstWidth = available;
                    elided = true;
                }
                const QString secondText =
                    QFontMetricsF(second).elidedText(secondWhole, Qt::ElideRight, available);
                elided = elided || secondText != secondWhole;
                const double width =
                    std::max(firstWidth, QFontMetricsF(second).horizontalAdvance(secondText));
                return Measured{{width, lineHeight(first) + lines.lineSpacing + lineHeight(second)},
                                {firstText, secondText},
                                elided};
            },
            [&](const Spinner&) {
                return Measured{{hudSpinnerSize, hudSpinnerSize}, {}};
            },
            [&](const Label& label) {
                const QFont font = theme.font(label.text.font);
                const Wrapped wrapped = wrapText(label.text.text, font, std::max(available, 1.0),
                                                 label.text.maxLines.value_or(1000) + extraLines);
                return Measured{{linesWidth(wrapped.lines, font),
                                 linesHeight(static_cast<int>(wrapped.lines.size()), font)},
                                wrapped.lines,
                                wrapped.elided,
                                wrapped.brokenInside};
            },
            [&](const Symbol& symbol) {
                const double side = symbol.pointSize * hudSymbolSizePerPoint;
                return Measured{{side, side}, {}};
            },
        },
        element);
}

bool isText(const HudElement& element) {
    return std::holds_alternative<Label>(element) || std::holds_alternative<TwoLines>(element);
}

}  // namespace

HudTheme HudTheme::fromPalette(const QPalette& palette, double dpi, bool translucent) {
    HudTheme theme;
    theme.window = palette.color(QPalette::Window);
    theme.text = palette.color(QPalette::WindowText);
    theme.dark = theme.window.lightnessF() < 0.5;
    theme.translucent = translucent;
    theme.dpi = dpi > 0 ? dpi : 96.0;
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    theme.families = general.families();
    if (theme.families.isEmpty()) theme.families << general.family();
    for (const char* family :
         {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP", "VL PGothic", "Droid Sans Fallback"}) {
        const QString name = QString::fromLatin1(family);
        if (!theme.families.contains(name)) theme.families << name;
    }
    return theme;
}

QColor HudTheme::color(const HudColor& color) const {
    QColor result;
    switch (color.role) {
        // The system colours of the platform the HUD was drawn on first, light and dark.
        case HudColorRole::systemTeal: result = dark ? QColor(64, 200, 224) : QColor(48, 176, 199); break;
        case HudColorRole::systemBlue: result = dark ? QColor(10, 132, 255) : QColor(0, 122, 255); break;
        case HudColorRole::systemGreen: result = dark ? QColor(48, 209, 88) : QColor(52, 199, 89); break;
        case HudColorRole::systemOrange: result = dark ? QColor(255, 159, 10) : QColor(255, 149, 0); break;
        case HudColorRole::white: result = QColor(Qt::white); break;
        case HudColorRole::primaryLabel: result = text; break;
        case HudColorRole::secondaryLabel:
            result = text;
            result.setAlphaF(result.alphaF() * 0.6f);
            break;
    }
    result.setAlphaF(static_cast<float>(result.alphaF() * std::clamp(color.opacity, 0.0, 1.0)));
    return result;
}

QFont HudTheme::font(const HudFont& font) const {
    QFont result;
    result.setFamilies(families);
    result.setPointSizeF(font.pointSize * 72.0 / dpi);
    switch (font.weight) {
        case HudFontWeight::regular: result.setWeight(QFont::Normal); break;
        case HudFontWeight::medium: result.setWeight(QFont::Medium); break;
        case HudFontWeight::semibold: result.setWeight(QFont::DemiBold); break;
        case HudFontWeight::bold: result.setWeight(QFont::Bold); break;
    }
    result.setStyleStrategy(QFont::PreferAntialias);
    return result;
}

QColor HudTheme::material() const {
    QColor fill = window;
    fill.setAlphaF(translucent ? 0.86f : 1.0f);
    return fill;
}

double tabularTextWidth(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    double cell = 0.0;
    for (char digit = '0'; digit <= '9'; ++digit)
        cell = std::max(cell, metrics.horizontalAdvance(QChar(digit)));
    double width = 0.0;
    QString run;
    for (const QChar character : text) {
        if (character.isDigit() && character.unicode() < 128) {
            width += metrics.horizontalAdvance(run) + cell;
            run.clear();
        } else {
            run += character;
        }
    }
    return width + metrics.horizontalAdvance(run);
}

HudLayout layoutHudRow(const HudRow& row, QSizeF panel, const HudTheme& theme) {
    HudLayout layout;
    const std::size_t count = row.elements.size();
    const double spacing = count > 1 ? row.spacing * static_cast<double>(count - 1) : 0.0;
    const double inner = std::max(0.0, panel.width() - 2 * row.horizontalPadding);

    // The fixed elements first; the texts share what is left, each taking what it needs.
    std::vector<Measured> measured(count);
    double fixedWidth = 0.0;
    std::size_t texts = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (isText(row.elements[i])) {
            ++texts;
            continue;
        }
        measured[i] = measure(row.elements[i], inner, theme, 0);
        fixedWidth += measured[i].size.width();
    }
    double left = std::max(0.0, inner - fixedWidth - spacing);
    const int extraLines =
        row.growth && panel.width() >= row.growth->maximumWidth ? row.growth->extraLines : 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!isText(row.elements[i])) continue;
        measured[i] =
            measure(row.elements[i], texts > 0 ? left / static_cast<double>(texts) : left, theme, extraLines);
        left -= measured[i].size.width();
        --texts;
    }

    double contentWidth = spacing;
    double contentHeight = 0.0;
    for (const Measured& m : measured) {
        contentWidth += m.size.width();
        contentHeight = std::max(contentHeight, m.size.height());
    }
    const QSizeF capsule(std::min(panel.width(), contentWidth + 2 * row.horizontalPadding),
                         std::min(panel.height(), contentHeight + 2 * row.verticalPadding));
    layout.capsule = QRectF(
        QPointF((panel.width() - capsule.width()) / 2.0, (panel.height() - capsule.height()) / 2.0), capsule);

    double x = layout.capsule.left() + row.horizontalPadding;
    const double middle = layout.capsule.center().y();
    for (std::size_t i = 0; i < count; ++i) {
        const QSizeF size = measured[i].size;
        layout.elements.push_back({QRectF(QPointF(x, middle - size.height() / 2.0), size), measured[i].lines,
                                   measured[i].elided, measured[i].brokenInside});
        x += size.width() + row.spacing;
    }
    return layout;
}

QSizeF hudPanelSize(const HudRow& row, QSizeF minimum, const HudTheme& theme) {
    // The recording row comes twenty times a second and always fits.
    if (!row.growth) return minimum;
    const auto cramped = [](const HudLayout& layout) {
        return std::any_of(
            layout.elements.begin(), layout.elements.end(),
            [](const HudElementLayout& element) { return element.elided || element.brokenInside; });
    };
    // Heights are not what is searched for: measure in a panel tall enough for anything.
    constexpr double tall = 10000.0;
    double width = minimum.width();
    HudLayout layout = layoutHudRow(row, QSizeF(width, tall), theme);
    if (cramped(layout)) {
        // The narrowest panel that shows it whole, to within a few pixels, by halving.
        constexpr double precision = 8.0;
        double narrow = width;
        double wide = std::max(width, row.growth->maximumWidth);
        layout = layoutHudRow(row, QSizeF(wide, tall), theme);
        while (!cramped(layout) && wide - narrow > precision) {
            const double middle = std::ceil((narrow + wide) / 2.0);
            HudLayout tried = layoutHudRow(row, QSizeF(middle, tall), theme);
            if (cramped(tried)) {
                narrow = middle;
            } else {
                wide = middle;
                layout = std::move(tried);
            }
        }
        width = wide;
    }
    return QSizeF(width,
                  std::max(minimum.height(), std::ceil(layout.capsule.height()) + 2 * hudShadowMargin));
}

void paintHudRow(QPainter& painter, const HudRow& row, const HudLayout& layout, const HudTheme& theme,
                 const HudAnimationState& animation) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // A soft shadow below the capsule where a compositor can show it.
    if (theme.translucent) {
        for (int i = 4; i >= 1; --i) {
            QColor shadow(0, 0, 0, 10);
            const double grow = i * 1.5;
            painter.fillPath(capsulePath(layout.capsule.adjusted(-grow, -grow + 1.5, grow, grow + 1.5)),
                             shadow);
        }
    }
    painter.fillPath(capsulePath(layout.capsule), theme.material());
    const double border = row.background.borderWidth;
    QPen borderPen(theme.color(row.background.borderColor), border);
    painter.setPen(borderPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(capsulePath(layout.capsule.adjusted(border / 2, border / 2, -border / 2, -border / 2)));

    for (std::size_t i = 0; i < row.elements.size() && i < layout.elements.size(); ++i) {
        const HudElementLayout& place = layout.elements[i];
        std::visit(
            Overloaded{
                [&](const Dot& dot) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(theme.color(dot.color));
                    painter.drawEllipse(place.frame);
                },
                [&](const Badge& badge) {
                    painter.fillPath(capsulePath(place.frame), theme.color(badge.fill));
                    const QRectF text =
                        place.frame.adjusted(badge.horizontalPadding, badge.verticalPadding,
                                             -badge.horizontalPadding, -badge.verticalPadding);
                    drawLines(painter, text, place.lines, badge.text, theme);
                },
                [&](const LevelBars& bars) {
                    std::vector<HudRect> rects = bars.bars.barRects();
                    const std::vector<double>& heights = animation.barHeights;
                    QColor fill = theme.color({HudColorRole::primaryLabel, WaveformBars::fillOpacity});
                    for (std::size_t b = 0; b < rects.size(); ++b) {
                        const double height = b < heights.size() ? heights[b] : rects[b].size.height;
                        const QRectF bar(place.frame.left() + rects[b].origin.x,
                                         place.frame.top() + (WaveformBars::stripHeight - height) / 2.0,
                                         rects[b].size.width, height);
                        QPainterPath path;
                        path.addRoundedRect(bar, WaveformBars::cornerRadius, WaveformBars::cornerRadius);
                        painter.fillPath(path, fill);
                    }
                },
                [&](const TwoLines& lines) {
                    const QFont first = theme.font(lines.first.font);
                    QRectF top = place.frame;
                    top.setHeight(lineHeight(first));
                    QRectF bottom = place.frame;
                    bottom.setTop(top.bottom() + lines.lineSpacing);
                    drawLines(painter, top, place.lines.mid(0, 1), lines.first, theme);
                    drawLines(painter, bottom, place.lines.mid(1, 1), lines.second, theme);
                },
                [&](const Spinner&) {
                    drawSpinner(painter, place.frame, theme.color({HudColorRole::primaryLabel, 0.9}),
                                animation.spinnerStep);
                },
                [&](const Label& label) { drawLines(painter, place.frame, place.lines, label.text, theme); },
                [&](const Symbol& symbol) {
                    painter.fillPath(symbolPath(symbol.symbol, place.frame), theme.color(symbol.color));
                },
            },
            row.elements[i]);
    }
    painter.restore();
}

}  // namespace nupo
