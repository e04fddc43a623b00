// SPDX-License-Identifier: Apache-2.0
#include "ui/display/plot_input.h"

#include "acquisition/acquisition_control.h"
#include "render/plot_keys.h"
#include "ui/display/display_rules.h"
#include "ui/display/paint_box.h"
#include "ui/display/plot_control.h"
#include "widgets/small_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>

namespace spektola {

namespace {

int slotIndex(int slot) {
    return std::clamp(slot, 0, kSlotCount - 1);
}

using widgets::isShiftMinus;

// ROI mode: the right button and Insert set an ROI end at the cursor, Delete clears ROIs.
class RoiMode : public RightButtonMode {
public:
    void released(PlotControl& plot, int, int) override {
        PlotPort* port = plot.port();
        if (!port) return;
        port->setRoiEnd(plot.currentView().cursor);
        port->refreshRoiInformation();
        plot.markLayoutDirty();
        plot.refreshPlot();
    }
    void insertKey(PlotControl& plot) override {
        if (plot.port()) plot.port()->setRoiEnd(plot.currentView().cursor);
    }
    void deleteKey(PlotControl& plot) override {
        if (!plot.port()) return;
        plot.acquisition().pause();
        plot.port()->clearRoisDialog();
        plot.acquisition().resume();
    }
};

// Marker mode: the right button and Insert add a marker at the cursor, Delete clears them.
class MarkerMode : public RightButtonMode {
public:
    void released(PlotControl& plot, int, int) override { plot.addMarker(); }
    void insertKey(PlotControl& plot) override { plot.addMarker(); }
    void deleteKey(PlotControl& plot) override { plot.clearMarkers(); }
};

// Cursor mode: the right button steps the cursor towards the click.
class CursorStepMode : public RightButtonMode {
public:
    void released(PlotControl& plot, int x, int width) override {
        render::SlotView& v = plot.currentView();
        const ui::StepMoves steps = ui::cursorSteps(v, x, width);
        if (steps.left) plot.moveCursorLeft(int64_t(v.cursor) - 1);
        if (steps.right) plot.moveCursorRight(int64_t(v.cursor) + 1);
    }
};

// Calculation mode: the right button opens the calculation pop-up menu.
class CalcMenuMode : public RightButtonMode {
public:
    void pressed(PlotControl& plot, const QPoint& globalPos) override {
        if (QMenu* menu = plot.calcPopupMenu()) menu->popup(globalPos);
    }
};

} // namespace

PlotInput::PlotInput(PlotControl& plot) : QObject(&plot), p_(plot) {
    modes_['0'] = std::make_unique<RoiMode>();
    modes_['1'] = std::make_unique<MarkerMode>();
    modes_['2'] = std::make_unique<CursorStepMode>();
    modes_['3'] = std::make_unique<CalcMenuMode>();
    qApp->installEventFilter(this);
}

PlotInput::~PlotInput() {
    qApp->removeEventFilter(this);
}

void PlotInput::setModeHandler(char mode, std::unique_ptr<RightButtonMode> handler) {
    modes_[mode] = std::move(handler);
}

RightButtonMode* PlotInput::modeHandler(char mode) const {
    auto it = modes_.find(mode);
    return it == modes_.end() ? nullptr : it->second.get();
}

bool PlotInput::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == p_.paintBox_) {
        if (type == QEvent::Resize) {
            p_.renderer_.resize(p_.paintBox_->size());
            p_.updateTimeTextX();
            p_.refreshPlot();
            if (!p_.initialised_) p_.paintBox_->image = p_.renderer_.image();
        } else if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                   type == QEvent::MouseButtonRelease) {
            plotMouse(event);
        }
        return false;
    }
    if (type == QEvent::MouseButtonRelease && p_.initialised_) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched->objectName() == QLatin1String("StrtChnLbl") &&
            mouse->button() == Qt::LeftButton) {
            p_.moveCursorLeft(int64_t(p_.currentView().cursor) - 1);
        } else if (watched->objectName() == QLatin1String("EndChnLbl") &&
                   mouse->button() == Qt::LeftButton) {
            p_.moveCursorRight(int64_t(p_.currentView().cursor) + 1);
        } else if (watched->objectName() == QLatin1String("KEV") &&
                   mouse->button() == Qt::RightButton && p_.port_) {
            p_.port_->unitDialog();
        }
        return false;
    }
    if (watched == p_.comment_ && type == QEvent::KeyRelease) {
        p_.commentEdited();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &p_.form_ || !p_.initialised_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The widget that has the keyboard: an edit box that gets the key itself, else the window's
    // focus widget (a key a p_.child ignored reaches its parents too).
    QWidget* focus = qobject_cast<QLineEdit*>(widget) ? widget : QApplication::focusWidget();
    if (!focus || focus->window() != &p_.form_) focus = widget;
    // A key acted on is accepted, so that it does not reach the parents of its receiver.
    auto consumed = [key](bool acted) {
        if (acted) key->accept();
        return acted;
    };
    if (type == QEvent::KeyPress) {
        if (watched == p_.listBox_ && listBoxKey(key)) return consumed(true);
        return consumed(formCharacter(key, focus));
    }
    const render::PlotKey released = render::plotKey(key->key(), key->modifiers());
    if (watched == p_.listBox_ &&
        (released == render::PlotKey::CursorLeft || released == render::PlotKey::CursorRight) &&
        !key->isAutoRepeat() && p_.keyRepeat_) {
        // The arrow key is released: the display timer runs again at the record's interval.
        p_.keyRepeat_ = false;
        p_.control_.dispTimer.stop();
        p_.control_.setDisplayInterval(ui::refreshIntervalMs(p_.data_.setup.redrawInterval));
        p_.control_.dispTimer.start();
        return consumed(true);
    }
    return consumed(formKeyRelease(key, focus));
}

bool PlotInput::listBoxKey(QKeyEvent* key) {
    const render::PlotKey k = render::plotKey(key->key(), key->modifiers());
    render::SlotView& v = p_.currentView();
    switch (k) {
    case render::PlotKey::CursorLeft:
    case render::PlotKey::CursorRight:
        // The plot follows the held key at once: one redraw per key event while the display
        // timer waits for the release.
        if (!key->isAutoRepeat() || !p_.keyRepeat_) {
            p_.keyRepeat_ = true;
            p_.control_.dispTimer.stop();
        }
        if (k == render::PlotKey::CursorLeft && v.cursor > 0)
            p_.moveCursorLeft(int64_t(v.cursor) - 1);
        if (k == render::PlotKey::CursorRight && v.cursor < p_.memorySize() - 1)
            p_.moveCursorRight(int64_t(v.cursor) + 1);
        p_.refreshPlot();
        return true;
    case render::PlotKey::Up:
    case render::PlotKey::Down: {
        p_.bind();
        int step = p_.renderer_.fullScaleStep();
        int16_t& decades = p_.data_.setup.logDecades;
        if (k == render::PlotKey::Up) {
            p_.data_.setup.autoScale = 0;
            if (v.linear && step >= 18) --step;
            if (!v.linear && decades >= 2) --decades;
        } else {
            if (v.linear && step <= 33) ++step;
            if (!v.linear && decades <= 10) ++decades;
        }
        p_.renderer_.setFullScaleStep(step);
        p_.renderer_.adjustVerticalScroll();
        p_.refreshPlot();
        return true;
    }
    case render::PlotKey::RoiDisplay: {
        mca::McaStatus& r = p_.data_.status[std::size_t(slotIndex(p_.data_.currentSlot))];
        r.roiDisplay = r.roiDisplay == 1 ? 0 : 1;
        p_.moduleRecord_.roiDisplay = p_.data_.status[kModuleSlot].roiDisplay;
        if (QAction* a = p_.action(ui::CommandId::ROIONOFF1)) a->setChecked(r.roiDisplay == 1);
        p_.renderer_.markLayoutDirty();
        p_.refreshPlot();
        return true;
    }
    default:
        return false;
    }
}

bool PlotInput::formCharacter(QKeyEvent* key, QWidget* focus) {
    // Typing into an edit box (the comment, the ROI channels) stays typing.
    if (qobject_cast<QLineEdit*>(focus)) return false;
    const QString text = key->text();
    if (text.size() != 1) return false;
    const int64_t cursor = p_.currentView().cursor;
    switch (render::plotCharacter(text.at(0))) {
    case render::PlotKey::CursorLeft:
        p_.moveCursorLeft(cursor - 1);
        break;
    case render::PlotKey::CursorRight:
        p_.moveCursorRight(cursor + 1);
        break;
    case render::PlotKey::CursorLeft8:
        p_.moveCursorLeft(cursor - 8);
        break;
    case render::PlotKey::CursorRight8:
        p_.moveCursorRight(cursor + 8);
        break;
    case render::PlotKey::AutoScale:
        p_.toggleAutoScale();
        break;
    default:
        return false;
    }
    p_.showImage();
    return true;
}

bool PlotInput::formKeyRelease(QKeyEvent* key, QWidget* focus) {
    if (key->isAutoRepeat()) return false;
    const char mode = p_.rightButtonMode();
    if (isShiftMinus(key)) {
        p_.cursorJump();
    } else {
        switch (render::plotKey(key->key(), key->modifiers())) {
        case render::PlotKey::ZoomIn:
            p_.plotControlButton(4);
            return true;
        case render::PlotKey::ZoomOut:
            p_.plotControlButton(5);
            return true;
        case render::PlotKey::LogLinear:
            p_.plotControlButton(1);
            return true;
        case render::PlotKey::FullScaleUp:
            p_.plotControlButton(2);
            return true;
        case render::PlotKey::FullScaleDown:
            p_.plotControlButton(3);
            return true;
        case render::PlotKey::RedrawOnly:
            break;
        case render::PlotKey::Insert:
            if (RightButtonMode* m = modeHandler(mode)) m->insertKey(p_);
            break;
        case render::PlotKey::Delete:
            if (qobject_cast<QLineEdit*>(focus)) return false;
            if (RightButtonMode* m = modeHandler(mode)) m->deleteKey(p_);
            break;
        case render::PlotKey::NaturalChannel:
            if (focus == p_.comment_ || qobject_cast<QLineEdit*>(focus)) return false;
            p_.toggleNaturalChannel();
            break;
        case render::PlotKey::AutoScale:
            p_.toggleAutoScale();
            break;
        default:
            return false;
        }
    }
    p_.renderer_.markLayoutDirty();
    p_.refreshPlot();
    return true;
}

void PlotInput::plotMouse(QEvent* event) {
    if (!p_.initialised_) return;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const int x = static_cast<int>(mouse->position().x());
    const int w = p_.paintBox_->width();
    const int n = p_.memorySize();
    render::SlotView& v = p_.currentView();
    auto dragTo = [&] {
        if (const std::optional<int32_t> ch = ui::channelAtPixel(v, x, w, n)) {
            v.cursor = *ch;
            p_.renderer_.updateLabels(1);
            p_.renderer_.drawCursor();
            if (p_.port_) p_.port_->selectRoiAtCursor();
            p_.showImage();
        }
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) p_.dragging_ = true;
        if (mouse->button() == Qt::RightButton) {
            if (RightButtonMode* m = modeHandler(p_.rightButtonMode()))
                m->pressed(p_, mouse->globalPosition().toPoint());
        }
        if (p_.listBox_) p_.listBox_->setFocus(Qt::MouseFocusReason);
        break;
    case QEvent::MouseMove:
        if (p_.dragging_) dragTo();
        break;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton && p_.dragging_) {
            dragTo();
            p_.dragging_ = false;
        } else if (mouse->button() == Qt::RightButton) {
            if (RightButtonMode* m = modeHandler(p_.rightButtonMode())) m->released(p_, x, w);
        }
        p_.showImage();
        if (p_.natural_ && p_.natural_->isVisible()) p_.updateNaturalChannel();
        break;
    default:
        break;
    }
}

} // namespace spektola
