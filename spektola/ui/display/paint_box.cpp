// SPDX-License-Identifier: Apache-2.0
#include "ui/display/paint_box.h"

#include <QPainter>

namespace spektola {

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SPCPntBox"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    image = QImage(449, 279, QImage::Format_RGB32);
    image.fill(Qt::black);
}

void TPaintBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (vectorPaint)
        vectorPaint(painter);
    else
        painter.drawImage(0, 0, image);
}

void TPaintBox::resizeEvent(QResizeEvent*) {
    // The bitmap always has the paint box's size; the plot is drawn into it by the renderer.
    if (image.size() != size() && !size().isEmpty()) {
        QImage resized(size(), QImage::Format_RGB32);
        resized.fill(image.isNull() ? QColor(Qt::black) : image.pixelColor(0, 0));
        image = resized;
    }
}

} // namespace spektola
