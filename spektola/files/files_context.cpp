// SPDX-License-Identifier: Apache-2.0
#include "files/files_context.h"

#include "platform/prompt.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace spektola::files {

void FilesContext::pause() {
    if (pauseDepth_++ == 0) window.pauseDisplay();
}

void FilesContext::resume() {
    if (pauseDepth_ > 0 && --pauseDepth_ == 0) window.resumeDisplay();
}

QString FilesContext::startupFolder() const {
    return fromLocalPath(data.startupFolder);
}

void FilesContext::restoreColours(int slot) {
    std::memcpy(data.status[slotIndex(slot)].colours, data.setup.colours,
                sizeof data.setup.colours);
}

int16_t FilesContext::savedVerticalScale(int slot) const {
    const PlotSettings s = plot.settings(slot);
    if (!s.linear) return 99;
    return static_cast<int16_t>(std::clamp(s.fullScaleStep, 0, 34) - 17);
}

void FilesContext::reportWriteFailure(const QString& path, int error) {
    prompt.message(writeFailedText(path, error), writeFailedCaption(), platform::MessageIcon::Error,
                   platform::MessageButtons::Ok);
}

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromLocalPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString writeFailedCaption() {
    return QStringLiteral("Save File");
}

QString writeFailedText(const QString& path, int error) {
    QString text = QStringLiteral("The file could not be written:\n%1").arg(path);
    if (error != 0)
        text += QStringLiteral("\n(%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
    return text;
}

} // namespace spektola::files
