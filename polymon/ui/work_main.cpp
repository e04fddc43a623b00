// SPDX-License-Identifier: Apache-2.0
#include "ui/work_main.h"

#include "core/controller.h"
#include "core/status_rows.h"

#include "common/cp932.h"
#include "render/palette.h"
#include "render/thumbnail.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QVBoxLayout>

namespace polymon {

ThumbnailBox::ThumbnailBox(int tag, QWidget* parent) : QWidget(parent), tag_(tag) {
    setObjectName(QStringLiteral("PaintBox%1").arg(tag + 1));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ThumbnailBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!image.isNull()) p.drawImage(0, 0, image);
}

void ThumbnailBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked(tag_);
}

void ThumbnailBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked(tag_);
}

TfrmWorkMain::TfrmWorkMain(Controller& controller, QWidget* parent)
    : QMainWindow(parent, Qt::Window), controller_(controller) {
    setObjectName(QStringLiteral("frmWorkMain"));
    setWindowTitle(QStringLiteral("Multi Display"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    info_ = new QGroupBox(QStringLiteral("Information"), central);
    auto* grid = new QGridLayout(info_);
    grid->setContentsMargins(6, 2, 6, 2);
    auto value = [&](const char* caption, int row, int column) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), info_), row, column);
        auto* v = new QLabel(info_);
        v->setMinimumWidth(60);
        grid->addWidget(v, row, column + 1);
        return v;
    };
    mode_ = value("Acq. mode", 0, 0);
    memory_ = value("Mem. size", 0, 2);
    preset_ = value("PT", 0, 4);
    comment_ = value("Comment", 1, 0);
    grid->addWidget(comment_, 1, 1, 1, 5);
    layout->addWidget(info_);
    area_ = new QWidget(central);
    layout->addWidget(area_, 1);
    for (int k = 0; k < 8; ++k) {
        auto* panel = new QWidget(area_);
        panel->setObjectName(QStringLiteral("Panel%1").arg(k + 1));
        auto* box = new ThumbnailBox(k, panel);
        auto* label = new QLabel(panel);
        label->setObjectName(QStringLiteral("Label%1").arg(k + 1));
        label->setAlignment(Qt::AlignCenter);
        connect(box, &ThumbnailBox::clicked, this, &TfrmWorkMain::thumbnailClicked);
        connect(box, &ThumbnailBox::doubleClicked, this, &TfrmWorkMain::thumbnailDoubleClicked);
        panels_[static_cast<std::size_t>(k)] = panel;
        boxes_[static_cast<std::size_t>(k)] = box;
        labels_[static_cast<std::size_t>(k)] = label;
    }
    setCentralWidget(central);
    statusBar();
    setMinimumSize(422, 256);
    resize(560, 380);
}

TfrmWorkMain::~TfrmWorkMain() = default;

void TfrmWorkMain::layoutThumbnails() {
    // Panels of (W - 37) / 4 by (H - 12) / 2 in two rows of four, 7 pixels apart; the paint box
    // leaves 24 pixels of its panel for the label.
    const int W = area_->width();
    const int H = area_->height();
    const int pw = std::max(8, (W - 37) / 4);
    const int ph = std::max(30, (H - 12) / 2);
    for (int k = 0; k < 8; ++k) {
        const int col = k % 4, row = k / 4;
        QWidget* panel = panels_[static_cast<std::size_t>(k)];
        panel->setGeometry(7 + col * (pw + 7), 4 + row * (ph + 4), pw, ph);
        boxes_[static_cast<std::size_t>(k)]->setGeometry(0, 0, pw, ph - 24);
        labels_[static_cast<std::size_t>(k)]->setGeometry(0, ph - 22, pw, 20);
    }
}

void TfrmWorkMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layoutThumbnails();
    redrawAll();
}

void TfrmWorkMain::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

void TfrmWorkMain::showPage(int first) {
    first_ = first == 9 ? 9 : 1;
    for (int k = 0; k < 8; ++k) {
        labels_[static_cast<std::size_t>(k)]->setText(QStringLiteral("MCA#%1").arg(first_ + k));
    }
    controller_.setMultiDisplay(true, first_);
    layoutThumbnails();
    redrawAll();
}

void TfrmWorkMain::redrawModule(int m) {
    if (m < first_ || m > first_ + 7) return;
    ThumbnailBox* box = boxes_[static_cast<std::size_t>((m - 1) % 8)];
    const QSize size = box->size();
    if (size.width() < 3 || size.height() < 3) return;
    const acq::Snapshot module = controller_.snapshot(m);
    const acq::Counts* counts = &module->counts;
    const mca::McaStatus& r0 = controller_.record(0);
    const render::Palette& pal = render::standardPalette();
    render::ThumbnailStyle style;
    style.points = render::paletteColour(pal, r0.colours[0], qRgb(0, 255, 0));
    style.background = render::paletteColour(pal, r0.colours[1], qRgb(0, 0, 0));
    style.grid = render::paletteColour(pal, r0.colours[2], qRgb(255, 255, 255));
    style.frame = r0.frameDisplay == 1;
    style.linear = controller_.linear;
    style.verticalUnit = controller_.verticalUnit();
    style.decades = std::clamp<int>(r0.logDecades, 1, 11);
    const ModuleView& v = controller_.views[static_cast<std::size_t>(m)];
    if (box->image.size() != size) box->image = QImage(size, QImage::Format_RGB32);
    render::drawThumbnail(box->image, std::span<const int32_t>(*counts), v.start, v.width, style);
    box->update();
}

void TfrmWorkMain::redrawAll() {
    for (int m = first_; m < first_ + 8; ++m) redrawModule(m);
    controller_.fullRedraw = false;
    refreshInformation();
}

void TfrmWorkMain::refreshInformation() {
    const int c = controller_.currentModule;
    const mca::McaStatus r = controller_.snapshot(c)->record;
    mode_->setText(acquisitionModeText(r));
    memory_->setText(memorySizeText(r));
    preset_->setText(presetText(r));
    const QString comment = mca::fromCp932(blockComment(controller_.block(c)));
    comment_->setText(comment);
    comment_->setToolTip(comment);
}

void TfrmWorkMain::setPresetLabel(const QString& text) {
    preset_->setText(text);
}

void TfrmWorkMain::thumbnailClicked(int tag) {
    controller_.currentModule = first_ + tag;
    controller_.prepareModuleView(controller_.currentModule);
    refreshInformation();
    statusBar()->showMessage(QStringLiteral("MCA#%1").arg(controller_.currentModule));
    emit currentModuleChanged(controller_.currentModule);
}

void TfrmWorkMain::thumbnailDoubleClicked(int tag) {
    thumbnailClicked(tag);
    emit openMonitor(controller_.currentModule);
}

} // namespace polymon
