// SPDX-License-Identifier: Apache-2.0
#include "remote/remote_commands.h"

#include "acquisition/language_file.h"
#include "acquisition/mca.h"
#include "common/clipboard_text.h"
#include "common/cp932.h"
#include "common/data_file.h"
#include "common/paths.h"
#include "common/spectrum_file.h"
#include "platform/prompt.h"
#include "render/image_side_file.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <vector>

namespace spektola::remote {

namespace {

// Bytes of the header a drop takes: the header text up to and including the comment.
constexpr std::size_t kDropHeaderBytes = 838;
// Characters of the header text that must match the setup record's.
constexpr std::size_t kHeaderTextCompared = 23;

// A channel count bounding a loop or a display window over slot memory: 1..8192.
int clampedChannels(int n) {
    return std::clamp(n, 1, kChannels);
}

} // namespace

// --- device and clipboard ------------------------------------------------------------------

int TmcaRemoteDevice::moduleNumber() const {
    return mca_.moduleNumber;
}
int16_t TmcaRemoteDevice::start(int) {
    return mca_.startModule();
}
int16_t TmcaRemoteDevice::stop() {
    return mca_.control().stop();
}
int16_t TmcaRemoteDevice::clear() {
    return mca_.control().clear();
}
int16_t TmcaRemoteDevice::applyPresets(const std::function<bool(mca::McaStatus&)>& edit) {
    return mca_.control().applyPresets(edit);
}

// --- commands ------------------------------------------------------------------------------

RemoteCommandHandler::RemoteCommandHandler(TComData& data, RemoteDevice& device,
                                           files::Clipboard& clipboard, RemoteWindow* window)
    : data_(data), device_(device), clipboard_(clipboard), plotWindow_(window) {}

int64_t RemoteCommandHandler::handle(const winmsg::Message& message) {
    if (message.number != kWmChar) return 0;
    if (message.wParam < kCmdStop || message.wParam > kCmdPresets) return 0;
    return command(message.wParam) ? 1 : 0;
}

bool RemoteCommandHandler::command(int64_t number) {
    if (!ready_ || !data_.connected.load()) return false;
    switch (number) {
    case kCmdStop:
        device_.stop();
        return true;
    case kCmdClear:
        device_.clear();
        if (plotWindow_) plotWindow_->redrawModulePlot();
        return true;
    case kCmdStart:
        device_.start(kModuleSlot);
        return true;
    case kCmdStatus: {
        // A module that does not answer (lost, or back with its memory reset) is not acquiring
        // into the slot: 0, so that a controller does not wait on it forever.
        const acq::Snapshot module = data_.module.snapshot();
        const int state =
            module->record.stopped == 0 && module->link == acq::ModuleState::Link::Online ? 1 : 0;
        sendReply(device_.moduleNumber(), state, [this, state] {
            clipboard_.setText(QString::fromStdString(mca::remoteStatusText(state)));
        });
        return true;
    }
    case kCmdWrite:
        return writeTemporaryFile();
    case kCmdPresets:
        return takePresets();
    default:
        return false;
    }
}

std::string RemoteCommandHandler::temporaryFilePath() const {
    return mca::joinPath(data_.startupFolder,
                         "mca" + std::to_string(device_.moduleNumber()) + ".tmp");
}

void RemoteCommandHandler::sendReply(int64_t code, int64_t lParam, std::function<void()> then) {
    if (plotWindow_ && plotWindow_->takeReply(code, lParam)) {
        then();
        return;
    }
    const winmsg::Message m{kWmChar, code, lParam};
    if (!window_) {
        winmsg::sendMessage(kControllerTitle, m, replyTimeoutMs_);
        then();
        return;
    }
    // Inside the window's handler the command ends when the reply is done; the window meanwhile
    // queues what arrives instead of running it inside this command.
    winmsg::MessageWindow::Completion done = window_->deferResult();
    if (!done) {
        window_->send(kControllerTitle, m, replyTimeoutMs_);
        then();
        return;
    }
    window_->sendAsync(kControllerTitle, m, replyTimeoutMs_,
                       [then = std::move(then), done = std::move(done)](std::optional<int64_t>) {
                           then();
                           done(1);
                       });
}

bool RemoteCommandHandler::writeTemporaryFile() {
    // Record and counts of one poll: the module's latest snapshot.
    const acq::Snapshot module = data_.module.snapshot();
    const mca::McaStatus record = acq::withPolledFields(data_.status[kModuleSlot], *module);
    // The file carries the PHA memory size's channels, in MCS mode too; a size no reader could
    // take back is not written.
    const int n = record.phaMemorySize;
    if (!mca::isUsableChannelCount(n)) return false;
    const std::vector<int32_t> counts(module->counts.begin(), module->counts.begin() + n);
    const std::vector<uint8_t> bytes =
        mca::encodeSpectrumFile(record, counts, static_cast<int>(counts.size()));
    if (bytes.empty()) return false;
    // A new file renamed into place: a failed write (full disk) leaves the previous file whole,
    // and a link named like the file is replaced, never followed. A file that did not get all its
    // bytes is not announced to the controller.
    const std::string path = temporaryFilePath();
    if (const int error = mca::replaceFile(path, bytes); error != 0) {
        if (plotWindow_)
            plotWindow_->writeFailed(QStringLiteral("Remote write: %1 not written (%2)")
                                         .arg(QString::fromLocal8Bit(path.c_str()),
                                              QString::fromLocal8Bit(std::strerror(error))));
        return false;
    }
    if (data_.setup.imageSideFile == '1') {
        const std::string image = mca::cutAtFirstDot(path) + ".bmp";
        if (!writeModuleImage(data_, image, ModulePlot{record, counts})) return false;
    }
    sendReply(kCmdWrite, record.stopped,
              [this] { clipboard_.setText(QString::fromLocal8Bit(data_.startupFolder.c_str())); });
    return true;
}

bool RemoteCommandHandler::takePresets() {
    if (!clipboard_.hasContent()) return false;
    const QString text = clipboard_.text();
    // Only slot 1 takes the presets: the setup record (and so the setup file) keeps its own.
    bool taken = false;
    int width = 0;
    device_.applyPresets([&](mca::McaStatus& module) {
        taken = mca::applyRemotePresetText(text.toStdString(), module) != 0;
        width = clampedChannels(module.phaMemorySize);
        return taken;
    });
    if (!taken) return false;
    // The plot draws the module slot's new window when it shows it.
    data_.display.resetWindow(kModuleSlot, width, data_.channelCount(kModuleSlot));
    return true;
}

bool writeModuleImage(const TComData& data, const std::string& path, const ModulePlot& plot) {
    const QImage image =
        drawSlotPlot(data.display, kModuleSlot, plot.record, plot.counts, data.setup);
    return render::writeImageSideFile(image, QString::fromLocal8Bit(path.c_str()));
}

// --- dropped files -------------------------------------------------------------------------

int dropMessageNumber(int result) {
    switch (result) {
    case kDropOpenFailed:
        return 135;
    case kDropShortHeader:
        return 136;
    case kDropForeignFile:
        return 137;
    case kDropBadSize:
        return 138;
    case kDropNotOneFile:
        return 134; // entry 139 is the bitmap-copy caption
    default:
        return 0;
    }
}

int readDroppedFile(TComData& data, const std::string& path) {
    mca::SpectrumFileReader reader;
    if (!reader.open(path)) return kDropOpenFailed; // also a folder, FIFO or device
    // Parsed into a copy: slot 7 changes only when the file is taken. Of the header only the
    // fields from the header text up to the comment are kept.
    mca::McaStatus header = data.status[kOverlapSlot];
    const std::size_t got = reader.readHeader(header, kDropHeaderBytes);
    if (got == 0 && reader.error() != 0) return kDropOpenFailed; // cannot be read
    if (got < mca::kStatusRecordBytes) return kDropShortHeader;
    if (std::strncmp(header.header, data.setup.header, kHeaderTextCompared) != 0) {
        data.status[kWorkSlot] = data.setup;
        return kDropForeignFile;
    }
    const int n = header.phaMemorySize;
    if (!mca::isUsableChannelCount(n, 64)) return kDropBadSize;

    data.status[kOverlapSlot] = header;
    mca::McaStatus& work = data.status[kWorkSlot];
    work = header;
    // Channels the file has no bytes for keep their counts.
    reader.readCounts(data.spectra[kWorkSlot], n);
    std::memcpy(work.colours, data.setup.colours, sizeof work.colours);
    work.selectedRoi = 1;
    data.currentSlot = kWorkSlot;
    data.display.resetWindow(kWorkSlot, n, data.channelCount(kWorkSlot));
    data.slotNames[kWorkSlot] = QString::fromLocal8Bit(path.c_str());
    data.slotNames[kOverlapSlot] =
        QStringLiteral(" , ") + mca::fromCp932(mca::fieldText(work.comment));
    data.module.resetDeadTime();
    return kDropLoaded;
}

int dropFiles(TComData& data, const QStringList& files, platform::Prompt& prompt,
              const LanguageTexts& language, DropWindow& window, bool ready) {
    if (!ready) return kDropNotReady;
    if (data.jobRunning.load()) {
        window.statusText(QStringLiteral("Now JOBCON !!"));
        window.beep();
        return kDropRefusedJobRunning;
    }
    window.pause();
    const int result = files.size() == 1
                           ? readDroppedFile(data, files.front().toLocal8Bit().toStdString())
                           : kDropNotOneFile;
    if (result == kDropLoaded) {
        window.showWorkSlot(mca::fromCp932(mca::fieldText(data.status[kWorkSlot].comment)));
    } else {
        prompt.message(language.message(dropMessageNumber(result)),
                       QCoreApplication::applicationName(), platform::MessageIcon::Question,
                       platform::MessageButtons::Yes);
    }
    window.resume();
    return result;
}

} // namespace spektola::remote
