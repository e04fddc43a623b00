// SPDX-License-Identifier: Apache-2.0
#include "core/save_sequence.h"

#include "core/controller.h"

#include "common/cp932.h"
#include "common/data_file.h"
#include "common/paths.h"
#include "common/spectrum_file.h"
#include "platform/prompt.h"

#include <QStringList>
#include <QTime>

#include <cstdio>
#include <cstring>

namespace polymon {

namespace {
QString localText(const std::string& cp932) {
    return mca::fromCp932(cp932);
}
std::string fileName(const QString& text) {
    return text.toLocal8Bit().toStdString();
}
} // namespace

std::string baseNameFromInput(const QString& text) {
    QString name = text.left(15);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) name = name.left(dot);
    return mca::toCp932(name, 15);
}

void storeComments(Controller& controller, const std::vector<QString>& rows) {
    for (int n = 1; n <= kPanelModules && n <= static_cast<int>(rows.size()); ++n) {
        if (!controller.connected(n)) continue;
        setBlockComment(controller.block(n),
                        mca::toCp932(rows[static_cast<std::size_t>(n - 1)], 63));
    }
}

void storeSaveFolders(Controller& controller, const std::vector<QString>& rows) {
    for (int n = 1; n <= kPanelModules && n <= static_cast<int>(rows.size()); ++n) {
        if (!controller.connected(n)) continue;
        setBlockSaveFolder(controller.block(n),
                           mca::toCp932(rows[static_cast<std::size_t>(n - 1)], 127));
    }
}

SaveSequence::SaveSequence(Controller& controller, platform::Prompt& prompt, SaveWindow& window)
    : controller_(controller), prompt_(prompt), window_(window) {}

void SaveSequence::setRunning(bool on) {
    running_ = on;
    controller_.saving = on;
    window_.saveRunningChanged();
}

void SaveSequence::saveFiles() {
    step_ = 0;
    setRunning(true);
}

void SaveSequence::quickSaveFiles() {
    step_ = 5;
    setRunning(true);
}

void SaveSequence::tick() {
    if (!running_) return;
    switch (step_) {
    case 0:
    case 5:
        if (!controller_.anyConnected()) {
            setRunning(false);
            prompt_.message(QStringLiteral("All OffLine !!"), QStringLiteral("Polymon"),
                            platform::MessageIcon::Warning, platform::MessageButtons::Yes);
            return;
        }
        break;
    case 3:
        setRunning(false);
        if (!window_.editComments()) return;
        setRunning(true);
        break;
    case 4:
        setRunning(false);
        if (!window_.editSaveFolders()) return;
        setRunning(true);
        step_ += 3;
        break;
    case 10: {
        setRunning(false);
        const auto name = prompt_.inputText(QStringLiteral("Input Box"),
                                            QStringLiteral("保存データファイル名［1～15 char.］"),
                                            localText(blockBaseName(controller_.block(0))));
        if (!name) return;
        setBlockBaseName(controller_.block(0), baseNameFromInput(*name));
        setRunning(true);
        break;
    }
    case 12:
        setRunning(false);
        writeAll();
        return;
    default:
        break;
    }
    ++step_;
}

std::string SaveSequence::savePath(int module) const {
    std::string folder = blockSaveFolder(controller_.block(module));
    const std::string base = fileName(localText(blockBaseName(controller_.block(0))));
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".#%02d", static_cast<int32_t>(module));
    const std::string dir =
        folder.empty() ? controller_.startupFolder() : fileName(localText(folder));
    return mca::joinPath(dir, base + suffix);
}

void SaveSequence::writeAll() {
    written_.clear();
    for (int n = 1; n <= kLastModule; ++n) {
        if (!controller_.connected(n)) continue;
        SavedFile out;
        out.module = n;
        out.path = savePath(n);
        // The module is read under its lock as it is written: the counts and times of the file
        // are from one moment, whatever the polling last read.
        mca::McaStatus record;
        auto counts = std::make_unique<acq::Counts>();
        const std::string unread = controller_.readForSave(n, record, *counts);
        if (!unread.empty()) {
            out.result = -5;
            out.reason = unread;
            window_.saveStatusLine(
                QStringLiteral(" Not saved: MCA#%1 %2 (%3)")
                    .arg(n)
                    .arg(QString::fromLocal8Bit(out.path.c_str()), QString::fromStdString(unread)));
            written_.push_back(out);
            continue;
        }
        std::memcpy(record.comment, controller_.block(n).comment, sizeof record.comment);
        record.comment[sizeof record.comment - 1] = 0;
        if (record.mode == mca::kModePha) {
            (*counts)[0] = static_cast<int32_t>(record.liveTime);
            (*counts)[1] = static_cast<int32_t>(record.realTime);
        }
        // The PHA memory size whatever the mode, as the buffer holds it.
        const int channels = record.phaMemorySize;
        const std::vector<uint8_t> bytes =
            mca::isUsableChannelCount(channels)
                ? mca::encodeSpectrumFile(record, std::span<const int32_t>(*counts), channels)
                : std::vector<uint8_t>{};
        if (bytes.empty()) {
            out.result = -3;
        } else {
            mca::DataFile file = mca::DataFile::open(out.path, 'C');
            if (!file.valid()) {
                out.result = -1;
                out.error = file.error();
            } else if (!file.write(bytes) || !file.close()) {
                out.result = -4;
                out.error = file.error();
            }
        }
        if (out.result != 0) {
            const QString why = out.result == -3 ? QStringLiteral("memory size %1 cannot be saved")
                                                       .arg(static_cast<int>(channels))
                                                 : QString::fromLocal8Bit(std::strerror(out.error));
            out.reason = why.toStdString();
            window_.saveStatusLine(QStringLiteral(" Not saved: MCA#%1 %2 (%3)")
                                       .arg(n)
                                       .arg(QString::fromLocal8Bit(out.path.c_str()), why));
        }
        written_.push_back(out);
    }
    const QString failed = saveFailureText(written_, QTime::currentTime().toString(u"HH:mm:ss"));
    if (!failed.isEmpty()) window_.saveFailed(failed);
}

QString saveFailureText(const std::vector<SavedFile>& writes, const QString& time) {
    QStringList lines;
    for (const SavedFile& w : writes) {
        if (w.result == 0) continue;
        lines << QStringLiteral("MCA#%1  %2: %3")
                     .arg(w.module)
                     .arg(QString::fromLocal8Bit(w.path.c_str()), QString::fromStdString(w.reason));
    }
    if (lines.isEmpty()) return {};
    return QStringLiteral("Save of %1: %2 of %3 modules not saved\n")
               .arg(time)
               .arg(lines.size())
               .arg(writes.size()) +
           lines.join(QLatin1Char('\n'));
}

} // namespace polymon
