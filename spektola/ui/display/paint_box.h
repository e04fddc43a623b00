// TPaintBox: the plot's paint box, showing the off-screen bitmap Image1 that the renderer draws.
#pragma once

#include <QImage>
#include <QWidget>

namespace spektola {

class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent);
    QImage image; // Image1

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
};

} // namespace spektola
