// SPDX-License-Identifier: Apache-2.0
#include "widgets/enter_moves_on.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace widgets {

namespace {

bool takesTabFocus(const QWidget* w, const QWidget* window) {
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() &&
           w->isVisibleTo(window) && !w->focusProxy() && !w->isWindow() && w->window() == window;
}

class EnterMover : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            isEnterKey(static_cast<QKeyEvent*>(event)->key())) {
            if (auto* w = qobject_cast<QWidget*>(watched)) focusNextControl(w);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool isEnterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

void focusNextControl(QWidget* widget) {
    if (!widget) return;
    const QWidget* window = widget->window();
    for (QWidget* next = widget->nextInFocusChain(); next && next != widget;
         next = next->nextInFocusChain()) {
        if (takesTabFocus(next, window)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void moveFocusOnEnter(QWidget* widget) {
    widget->installEventFilter(new EnterMover(widget));
}

} // namespace widgets
