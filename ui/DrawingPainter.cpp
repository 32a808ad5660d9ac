// QPainter rendering of a drawing; see DrawingPainter.h.
#include "DrawingPainter.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace voxtrail {
namespace {

// Renders a drawing by mapping its own units onto a target rectangle and replaying its shapes as
// QPainter calls. paintDrawing sets up the transform and the font families, then hands each shape,
// group by group, to paintShape. Rectangles and paths take their pen and brush from setPaint,
// while text sets its own pen and font. Pen, brush and font carry over from one shape to the next,
// so each kind of shape must set what it uses.
QColor colourOf(const std::string& text) {
    return text.empty() ? QColor(Qt::transparent) : QColor(QString::fromStdString(text));
}

void setPaint(QPainter& p, const draw::Shape& s) {
    if (s.stroke.empty()) {
        p.setPen(Qt::NoPen);
    } else {
        QPen pen(colourOf(s.stroke), s.strokeWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        // Qt measures dashes in pen widths, so dividing gives 4 units on and 3 off at any width: a
        // width of 2 yields the pattern 2 and 1.5.
        if (s.dashed) pen.setDashPattern({4 / s.strokeWidth, 3 / s.strokeWidth});
        p.setPen(pen);
    }
    p.setBrush(s.fill.empty() ? QBrush(Qt::NoBrush) : QBrush(colourOf(s.fill)));
}

void paintShape(QPainter& p, const draw::Shape& s) {
    using Kind = draw::Shape::Kind;
    // Every kind below reads points[0].
    if (s.points.empty()) return;
    switch (s.kind) {
        case Kind::Rect:
            if (s.points.size() < 2) return;
            setPaint(p, s);
            p.drawRect(QRectF(QPointF(s.points[0].x, s.points[0].y),
                              QPointF(s.points[1].x, s.points[1].y)));
            return;
        case Kind::Path: {
            setPaint(p, s);
            // The outline stays open unless the last point repeats the first, though a fill closes
            // it implicitly.
            QPainterPath path(QPointF(s.points[0].x, s.points[0].y));
            for (std::size_t i = 1; i < s.points.size(); ++i)
                path.lineTo(s.points[i].x, s.points[i].y);
            p.drawPath(path);
            return;
        }
        case Kind::Text: {
            QFont font = p.font();
            // Rounds to whole pixels, 11.5 to 12, and keeps at least 1 because Qt refuses a pixel
            // size of zero.
            font.setPixelSize(std::max(1, static_cast<int>(s.fontSize + 0.5)));
            font.setBold(s.bold);
            p.setFont(font);
            // Text is coloured by its fill; an empty fill means black here, not unpainted as for
            // the other shapes.
            p.setPen(s.fill.empty() ? QColor(Qt::black) : colourOf(s.fill));
            const QString text =
                QString::fromUtf8(s.text.data(), static_cast<qsizetype>(s.text.size()));
            double x = s.points[0].x;
            const double width = QFontMetricsF(font).horizontalAdvance(text);
            // The point is the text's start, middle or end: a text 30 wide at x 100 starts at 100,
            // 85 or 70.
            if (s.anchor == draw::Shape::Anchor::Middle) x -= width / 2;
            if (s.anchor == draw::Shape::Anchor::End) x -= width;
            p.drawText(QPointF(x, s.points[0].y), text);
            return;
        }
    }
}

}  // namespace

void paintDrawing(QPainter& painter, const draw::Drawing& drawing, const QRectF& target) {
    if (drawing.width <= 0 || drawing.height <= 0 || target.isEmpty()) return;
    // The smaller ratio keeps the whole drawing inside: 200 by 100 in a 300 by 300 target scales
    // by 1.5 to 300 by 150, leaving 75 above and below.
    const double scale = std::min(target.width() / drawing.width, target.height() / drawing.height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Translating before scaling keeps this offset in the target's units.
    painter.translate(target.x() + (target.width() - drawing.width * scale) / 2,
                      target.y() + (target.height() - drawing.height * scale) / 2);
    painter.scale(scale, scale);
    QFont font = painter.font();
    font.setFamilies({"DejaVu Sans", "Arial", "Sans Serif"});
    painter.setFont(font);
    if (!drawing.background.empty())
        painter.fillRect(QRectF(0, 0, drawing.width, drawing.height), colourOf(drawing.background));
    for (const draw::Group& g : drawing.groups)
        for (const draw::Shape& s : g.shapes) paintShape(painter, s);
    painter.restore();
}

}  // namespace voxtrail
