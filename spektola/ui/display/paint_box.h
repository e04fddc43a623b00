// SPDX-License-Identifier: Apache-2.0
// TPaintBox: the plot's paint box, showing the off-screen bitmap Image1 that the renderer draws.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class QPainter;

namespace spektola {

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent);
    QImage image; // Image1
    // Set while a hard copy records the window: paints the plot as vectors instead of the image.
    std::function<void(QPainter&)> vectorPaint;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
};

} // namespace spektola
