// SPDX-License-Identifier: Apache-2.0
#include "files/qt_clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

namespace spektola::files {

bool QtClipboard::hasContent() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && !data->formats().isEmpty();
}

QString QtClipboard::text() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return {};
    // Under X11 a program learns from an event that another one took the clipboard. A text set
    // by another program just before a command (the controller's preset text, say) can arrive
    // before that event, and the clipboard would still answer with this program's own earlier
    // text. Let the event arrive first; socket notifiers and input stay off meanwhile, so no
    // other command is handled inside this one.
    QElapsedTimer waited;
    waited.start();
    while (clipboard->ownsClipboard() && waited.elapsed() < ownerChangeWaitMs_) {
        QCoreApplication::processEvents(
            QEventLoop::ExcludeSocketNotifiers | QEventLoop::ExcludeUserInputEvents, 10);
    }
    const QMimeData* mime = clipboard->mimeData();
    return mime && mime->hasText() ? mime->text() : QString();
}

void QtClipboard::setText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace spektola::files
