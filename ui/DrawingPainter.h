// Paints a drawing (see draw/Drawing.h) with QPainter, scaled to fit a rectangle with its
// proportions kept: the window shows the same picture that show writes as SVG.
#pragma once

#include "Drawing.h"

#include <QRectF>

class QPainter;

namespace voxtrail {

void paintDrawing(QPainter& painter, const draw::Drawing& drawing, const QRectF& target);

}  // namespace voxtrail
