// SPDX-License-Identifier: Apache-2.0
// "&Export..." of the monitor window: the current module's spectrum in an exchange format (IAEA
// SPE, N42 2006 or 2011, CSV), written, read back and compared before it replaces the file.

#include "acq/module_info.h"
#include "common/status_record.h"
#include "formats/round_trip.h"
#include "formats/spectrum_io.h"
#include "formats/suite_record.h"
#include "platform/prompt.h"
#include "ui/monitor_form.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QStatusBar>

#include <algorithm>
#include <vector>

namespace polymon {

namespace {

struct Target {
    formats::Format format;
    QString item;      // "IAEA SPE (*.spe)"
    QString extension; // ".spe"
};

// Every format the formats layer writes, besides the program's own .dat and ASCII files.
std::vector<Target> targets() {
    std::vector<Target> out;
    for (formats::Format f : formats::exportFormats()) {
        const formats::FormatInfo& info = formats::formatInfo(f);
        const auto text = [](std::string_view s) {
            return QString::fromLatin1(s.data(), qsizetype(s.size()));
        };
        const QString ext = u'.' + text(info.extensions.front());
        out.push_back({f, text(info.caption) + QStringLiteral(" (*") + ext + u')', ext});
    }
    return out;
}

} // namespace

bool TMainForm::exportSpectrum() {
    const QString caption = QStringLiteral("Export");
    const std::vector<Target> all = targets();
    QStringList items;
    for (const Target& t : all) items << t.item;
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("ExportFormat"));
    ask.setWindowTitle(caption);
    ask.setLabelText(QStringLiteral("Export MCA #%1 as:").arg(controller_.currentModule));
    ask.setComboBoxItems(items);
    ask.setComboBoxEditable(false);
    if (runDialog_(ask) != QDialog::Accepted) return false;
    const auto chosen = std::find_if(all.begin(), all.end(),
                                     [&](const Target& t) { return t.item == ask.textValue(); });
    if (chosen == all.end()) return false;

    std::optional<QString> name =
        prompt_.saveFile(QStringLiteral("Export spectrum"), lastDir_, chosen->item);
    if (!name) return false;
    if (QFileInfo(*name).suffix().isEmpty()) *name += chosen->extension;
    lastDir_ = QFileInfo(*name).absolutePath();

    view_.load();
    const int channels = std::clamp<int>(view_.record().phaMemorySize, 1, mca::kMaxChannels);
    formats::FromSuite spectrum =
        formats::fromSuiteRecord(view_.record(), view_.counts(), channels);
    if (!spectrum.ok) {
        prompt_.message(QString::fromStdString(spectrum.error), caption,
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return false;
    }
    // A module whose device reports no dead time: the file says that the live time is estimated.
    const std::string note = acq::liveTimeNoteFor(mca::fieldText(view_.record().serial));
    std::string& remarks = spectrum.spectrum.remarks;
    if (spectrum.ok && !note.empty()) remarks += (remarks.empty() ? "" : "\n") + note;
    const formats::RoundTripResult result = formats::exportChecked(
        spectrum.spectrum, QFile::encodeName(*name).toStdString(), chosen->format);
    QString summary = QString::fromStdString(result.summary()).trimmed();
    for (const std::string& n : spectrum.notes) summary.prepend(QString::fromStdString(n) + u'\n');
    if (!result.ok) {
        prompt_.message(*name + QStringLiteral(": not written.\n") + summary, caption,
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return false;
    }
    statusBar()->showMessage(QStringLiteral(" Exported: ") + *name);
    prompt_.message(*name + u'\n' + summary, caption, platform::MessageIcon::Information,
                    platform::MessageButtons::Ok);
    return true;
}

} // namespace polymon
