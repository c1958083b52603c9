#include "platform/linux/qt/status_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPalette>
#include <cmath>

namespace nupo {
namespace {

// A four-pointed star (the sparkle), centred at `c` with arm length `r`.
QPainterPath sparkle(QPointF c, double r) {
    QPainterPath path;
    const double waist = r * 0.28;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(c.x() + waist * 0.35, c.y() - waist * 0.35, c.x() + r, c.y());
    path.quadTo(c.x() + waist * 0.35, c.y() + waist * 0.35, c.x(), c.y() + r);
    path.quadTo(c.x() - waist * 0.35, c.y() + waist * 0.35, c.x() - r, c.y());
    path.quadTo(c.x() - waist * 0.35, c.y() - waist * 0.35, c.x(), c.y() - r);
    path.closeSubpath();
    return path;
}

// The shape on a 24-unit grid; filled.
QPainterPath shapeFor(StatusSymbol symbol) {
    QPainterPath path;
    switch (symbol) {
        case StatusSymbol::mic: {
            path.addRoundedRect(QRectF(8.5, 2.0, 7.0, 12.5), 3.5, 3.5);
            // The holder: a U below the capsule, then the stem and the foot.
            QPainterPath holder;
            holder.moveTo(5.5, 10.5);
            holder.cubicTo(5.5, 19.0, 18.5, 19.0, 18.5, 10.5);
            holder.moveTo(12.0, 17.5);
            holder.lineTo(12.0, 21.0);
            holder.moveTo(8.5, 21.5);
            holder.lineTo(15.5, 21.5);
            QPainterPathStroker stroker;
            stroker.setWidth(1.8);
            stroker.setCapStyle(Qt::RoundCap);
            path = path.united(stroker.createStroke(holder));
            break;
        }
        case StatusSymbol::waveformCircleFill: {
            path.addEllipse(QPointF(12.0, 12.0), 10.5, 10.5);
            // The waveform is cut out of the disc.
            QPainterPath bars;
            const double heights[] = {4.0, 8.0, 12.0, 7.0, 4.0};
            for (int i = 0; i < 5; ++i) {
                const double x = 6.75 + i * 2.6;
                bars.addRoundedRect(QRectF(x, 12.0 - heights[i] / 2.0, 1.5, heights[i]), 0.75, 0.75);
            }
            path = path.subtracted(bars);
            break;
        }
        case StatusSymbol::sparkles:
            path.addPath(sparkle(QPointF(10.0, 13.0), 8.5));
            path.addPath(sparkle(QPointF(18.5, 5.5), 4.0));
            path.addPath(sparkle(QPointF(19.0, 18.5), 2.8));
            path.setFillRule(Qt::WindingFill);
            break;
    }
    return path;
}

}  // namespace

QStringList themeIconNames(StatusSymbol symbol) {
    switch (symbol) {
        case StatusSymbol::mic:
            return {QStringLiteral("audio-input-microphone-symbolic"),
                    QStringLiteral("audio-input-microphone")};
        case StatusSymbol::waveformCircleFill:
            return {QStringLiteral("media-record-symbolic"), QStringLiteral("media-record")};
        case StatusSymbol::sparkles:
            return {QStringLiteral("emblem-synchronizing-symbolic"), QStringLiteral("emblem-synchronizing")};
    }
    return {};
}

QPixmap drawnStatusIcon(StatusSymbol symbol, int size, const QColor& foreground, const QColor& halo) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = size / 24.0;
    painter.scale(scale, scale);
    const QPainterPath shape = shapeFor(symbol);
    QPainterPathStroker outline;
    outline.setWidth(2.2);
    outline.setJoinStyle(Qt::RoundJoin);
    painter.fillPath(outline.createStroke(shape).united(shape), halo);
    painter.fillPath(shape, foreground);
    return pixmap;
}

QIcon statusIcon(StatusSymbol symbol, bool useTheme) {
    if (useTheme) {
        for (const QString& name : themeIconNames(symbol)) {
            const QIcon themed = QIcon::fromTheme(name);
            // A theme may list an icon whose format cannot be read here (SVG without the
            // plugin): only an icon with pixels counts.
            if (!themed.isNull() && !themed.pixmap(22, 22).isNull()) return themed;
        }
    }
    const QPalette palette = QGuiApplication::palette();
    QColor foreground = palette.color(QPalette::WindowText);
    QColor halo = palette.color(QPalette::Window);
    halo.setAlphaF(0.75f);
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawnStatusIcon(symbol, size, foreground, halo));
    return icon;
}

}  // namespace nupo
