// SPDX-License-Identifier: Apache-2.0
// TfrmWorkMain "Multi Display": thumbnails of eight modules (1..8 or 9..16) and the information
// of the current module.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QWidget>

#include <array>

class QGroupBox;
class QLabel;

namespace polymon {

class Controller;

// One thumbnail paint box; it shows the last image drawn for it.
class ThumbnailBox : public QWidget {
    Q_OBJECT
public:
    ThumbnailBox(int tag, QWidget* parent);
    int tag() const { return tag_; }
    QImage image;

signals:
    void clicked(int tag);
    void doubleClicked(int tag);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int tag_;
};

class TfrmWorkMain : public QMainWindow {
    Q_OBJECT
public:
    TfrmWorkMain(Controller& controller, QWidget* parent = nullptr);
    ~TfrmWorkMain() override;

    // Shows the page starting at `first` (1 or 9) and redraws every thumbnail.
    void showPage(int first);
    int first() const { return first_; }
    void redrawAll();
    void redrawModule(int module);
    void refreshInformation();
    // Thumbnail click and double click (tag 0..7).
    void thumbnailClicked(int tag);
    void thumbnailDoubleClicked(int tag);
    // The preset label ("PT") of a refreshed status row.
    void setPresetLabel(const QString& text);

    ThumbnailBox* thumbnail(int tag) const { return boxes_[static_cast<std::size_t>(tag)]; }
    QLabel* thumbnailLabel(int tag) const { return labels_[static_cast<std::size_t>(tag)]; }
    QLabel* modeValue() const { return mode_; }
    QLabel* memoryValue() const { return memory_; }
    QLabel* presetValue() const { return preset_; }
    QLabel* commentValue() const { return comment_; }

signals:
    // The monitor window of a module is asked for (a double click).
    void openMonitor(int module);
    // A click made another module current (the monitor window follows at once).
    void currentModuleChanged(int module);
    // The window closed (the owner marks it hidden and frees it).
    void closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutThumbnails();

    Controller& controller_;
    int first_ = 1;
    QWidget* area_;
    QGroupBox* info_;
    QLabel* mode_;
    QLabel* memory_;
    QLabel* preset_;
    QLabel* comment_;
    std::array<QWidget*, 8> panels_{};
    std::array<ThumbnailBox*, 8> boxes_{};
    std::array<QLabel*, 8> labels_{};
};

} // namespace polymon
