// SPDX-License-Identifier: Apache-2.0
#include "acquisition/com_data.h"

#include "common/cp932.h"
#include "platform/program.h"
#include "platform/prompt.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

namespace spektola {

namespace {

// Palette as 0x00BBGGRR: blue, red, fuchsia, lime, aqua, yellow, white, black, navy, maroon,
// purple, green, teal, olive, gray, silver, gray.
constexpr std::array<uint32_t, kPaletteSize> kDefaultPalette = {
    0xFF0000, 0x0000FF, 0xFF00FF, 0x00FF00, 0xFFFF00, 0x00FFFF, 0xFFFFFF, 0x000000, 0x800000,
    0x000080, 0x800080, 0x008000, 0x808000, 0x008080, 0x808080, 0xC0C0C0, 0x808080};

} // namespace

TComData::TComData() : palette(kDefaultPalette) {
    module.setAfterChange([this] { syncModuleSlot(); });
}

acq::Snapshot TComData::syncModuleSlot(Wait wait) {
    mca::McaStatus& window = status[kModuleSlot];
    SpectrumCounts& counts = spectra[kModuleSlot];
    const bool recordChanged = std::memcmp(&window, &moduleBase_, sizeof window) != 0;
    const bool countsChanged = counts != *moduleBaseCounts_;
    auto* w = reinterpret_cast<unsigned char*>(&window);
    auto* base = reinterpret_cast<unsigned char*>(&moduleBase_);
    bool given = true;
    if (recordChanged || countsChanged) {
        // The bytes the window thread changed win over the module's; the others stay the
        // module's (a poll's times, a preset the module control set).
        const auto give = [&](mca::McaStatus& r, acq::Counts& c) {
            auto* to = reinterpret_cast<unsigned char*>(&r);
            for (std::size_t i = 0; i < sizeof r; ++i)
                if (w[i] != base[i]) to[i] = w[i];
            if (countsChanged) c = counts;
        };
        if (wait == Wait::ForPoll) {
            module.write(give);
        } else {
            given = module.tryWrite(give);
        }
    }
    acq::Snapshot latest = module.snapshot();
    const auto* from = reinterpret_cast<const unsigned char*>(&latest->record);
    if (given) {
        window = latest->record;
        moduleBase_ = window;
    } else {
        for (std::size_t i = 0; i < sizeof window; ++i)
            if (w[i] == base[i]) w[i] = base[i] = from[i];
    }
    if (given || !countsChanged) {
        counts = latest->counts;
        *moduleBaseCounts_ = counts;
    }
    return latest;
}

void TComData::setSlotNames() {
    slotNames = {QStringLiteral("Read data"),     QStringLiteral("MCA#1 Data"),
                 QStringLiteral("MCA#2 Data"),    QStringLiteral("MCA#3 Data"),
                 QStringLiteral("Std mag. Data"), QStringLiteral("Calc Data"),
                 QStringLiteral("MEM Data"),      QString()};
}

void TComData::resetToDefaults() {
    // The help path field holds code page 932 bytes: at most 63, whole characters only.
    setup = mca::defaultStatus(
        mca::toCp932(QString::fromLocal8Bit(startupFolder.c_str()), sizeof setup.helpPath - 1));
    // The help path holds the start-up folder; the default writer leaves the clear-quick and
    // online bytes at 0, which reads as "off".
    const auto& names = mca::jobCommandNames();
    for (std::size_t i = 0; i < names.size(); ++i) jobCommandNames[i] = std::string(names[i]);
    for (int slot = 0; slot <= 6; ++slot) {
        auto& counts = spectra[static_cast<std::size_t>(slot)];
        for (int k = 0; k < kChannels; ++k) counts[static_cast<std::size_t>(k)] = k + slot;
        status[static_cast<std::size_t>(slot)] = setup;
    }
    spectra[kModuleSlot].fill(0);
    syncModuleSlot();
}

void TComData::stampStartTime(int slot) {
    const mca::LocalDateTime now = mca::currentDateTime();
    if (slot >= 0 && slot < kSlotCount) mca::stampStartTime(status[std::size_t(slot)], now);
    mca::stampStartTime(setup, now);
}

void TComData::stampStartTime(mca::McaStatus& record) {
    const mca::LocalDateTime now = mca::currentDateTime();
    mca::stampStartTime(record, now);
    mca::stampStartTime(setup, now);
}

std::string TComData::currentDateTime(mca::LocalDateTime* parts) const {
    const mca::LocalDateTime now = mca::currentDateTime();
    if (parts) *parts = now;
    return mca::dateTimeText(now);
}

void TComData::copySetupToSlots() {
    const int slot = std::clamp(currentSlot, 0, kSlotCount - 1);
    status[std::size_t(slot)] = setup;
    for (int s : {kWorkSlot, kCalcSlot, kMemSlot}) {
        std::copy(std::begin(setup.colours), std::end(setup.colours),
                  std::begin(status[std::size_t(s)].colours));
    }
    if (slot == kModuleSlot) syncModuleSlot();
}

int TComData::channelCount(int slot) const {
    if (slot < 0 || slot >= kSlotCount) return 0;
    const mca::McaStatus& r = status[std::size_t(slot)];
    const int n = r.mode == mca::kModePha ? r.phaMemorySize : r.mcsMemorySize;
    return std::clamp(n, 1, kChannels);
}

QString TComData::runFailedText() {
    return QStringLiteral("プログラムが実行できません!");
}

int TComData::runProgram(const QString& file, const QString& parameters, bool wait, bool report,
                         platform::Prompt* prompt, std::function<void()> ended) {
    const QString folder = QString::fromLocal8Bit(startupFolder.c_str());
    QString program = file;
    if (!QFileInfo(file).isAbsolute()) {
        const QString found = platform::findProgram({folder}, file);
        program = found.isEmpty() ? QStandardPaths::findExecutable(file) : found;
    }
    const QFileInfo info(program);
    bool started = !program.isEmpty() && info.isFile() && info.isExecutable();
    if (started) {
        const QStringList arguments = QProcess::splitCommand(parameters);
        if (wait) {
            QObject* context = QCoreApplication::instance();
            if (!context) {
                started = false;
            } else {
                if (minimiseApplication) minimiseApplication(true);
                platform::startWatched(program, arguments, folder, -1, context,
                                       [this, ended](bool) {
                                           if (minimiseApplication) minimiseApplication(false);
                                           if (ended) ended();
                                       });
            }
        } else {
            started = platform::startDetached(program, arguments, folder);
        }
    }
    if (!started) {
        if (report && prompt) {
            prompt->message(runFailedText(), QStringLiteral("Spektola"),
                            platform::MessageIcon::Error, platform::MessageButtons::Ok);
        }
        return 0;
    }
    return 1;
}

} // namespace spektola
