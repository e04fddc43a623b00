// SPDX-License-Identifier: Apache-2.0
#include "ui/files/import_export.h"

#include "acq/module_info.h"
#include "common/cp932.h"
#include "formats/round_trip.h"
#include "formats/spectrum_io.h"
#include "formats/suite_record.h"
#include "platform/prompt.h"
#include "ui/commands/command_table.h"
#include "widgets/dialog_runner.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace spektola::ui {

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QString fromView(std::string_view s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

QStringList patterns(const formats::FormatInfo& f) {
    QStringList out;
    for (std::string_view e : f.extensions) out << QStringLiteral("*.") + fromView(e);
    return out;
}

// "IAEA SPE (*.spe)": a format as a file dialog's filter item names it.
QString filterItem(const formats::FormatInfo& f) {
    return fromView(f.caption) + QStringLiteral(" (") + patterns(f).join(u' ') + u')';
}

QString seconds(double s) {
    return QString::number(s, 'g', 10) + QStringLiteral(" s");
}

const QString kImportCaption = QStringLiteral("Import");
const QString kExportCaption = QStringLiteral("Export");

} // namespace

QString importFilter() {
    QStringList all;
    QStringList each;
    for (const formats::FormatInfo& f : formats::allFormats()) {
        for (const QString& x : patterns(f))
            if (!all.contains(x)) all << x;
        each << filterItem(f);
    }
    return QStringLiteral("Spectrum files (") + all.join(u' ') + QStringLiteral(");;") +
           each.join(QStringLiteral(";;")) + QStringLiteral(";;All files (*)");
}

bool importsOnDrop(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == u"spe" || ext == u"n42" || ext == u"chn" || ext == u"cnf" || ext == u"xml";
}

ListChooser listChooser(QWidget* parent, widgets::DialogRunner& runner) {
    return [parent, &runner](const QString& title, const QString& label, const QStringList& items,
                             int current) -> std::optional<int> {
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("ListChooser"));
        dialog.setWindowTitle(title);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(label, &dialog));
        auto* list = new QListWidget(&dialog);
        list->setObjectName(QStringLiteral("ChoiceList"));
        list->addItems(items);
        list->setCurrentRow(std::clamp(current, 0, int(items.size()) - 1));
        list->setMinimumWidth(480);
        layout->addWidget(list);
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
        if (runner(dialog) != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
        return list->currentRow();
    };
}

void ImportExportCommands::showNotes(const QString& title, const QStringList& notes) {
    if (notes.isEmpty()) return;
    ctx().prompt.message(notes.join(u'\n'), title, platform::MessageIcon::Information,
                         platform::MessageButtons::Ok);
}

int ImportExportCommands::importFile() {
    files::DisplayPause pause(ctx());
    const auto name = ctx().prompt.openFile(QStringLiteral("Import spectrum"),
                                            ctx().paths.lastReadFolder, importFilter());
    if (!name) return kImportCancelled;
    ctx().paths.lastReadFolder = QFileInfo(*name).absolutePath();
    return importPath(*name);
}

int ImportExportCommands::importPath(const QString& name) {
    files::DisplayPause pause(ctx());
    const std::string path = name.toLocal8Bit().toStdString();
    const QString file = QFileInfo(name).fileName();
    auto fail = [&](const QString& why) {
        ctx().prompt.message(file + QStringLiteral(": ") + why, kImportCaption,
                             platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return kImportFailed;
    };
    formats::ReadResult read = formats::readSpectrumFile(path);
    if (!read.ok) return fail(text(read.error));

    if (read.entries.size() > 1) {
        // Several spectra: the operator picks one by its detector, size and times.
        // The times come from reading each spectrum: for a long file (a portal's pass-through of
        // hundreds of spectra) the list shows the detectors and sizes only, and the one chosen is
        // read then.
        constexpr std::size_t kTimesUpTo = 64;
        const bool withTimes = read.entries.size() <= kTimesUpTo;
        QStringList items;
        std::vector<formats::ReadResult> each(read.entries.size());
        for (std::size_t k = 0; k < read.entries.size(); ++k) {
            const auto& e = read.entries[k];
            QString item = QString::number(k + 1) + QStringLiteral(": ") + text(e.id) +
                           QStringLiteral(", ") + QString::number(e.channels) +
                           QStringLiteral(" channels");
            if (!e.gamma) item += QStringLiteral(", not gamma");
            if (e.background) item += QStringLiteral(", background");
            if (withTimes) {
                each[k] =
                    k == read.index ? read : formats::readSpectrumFile(path, std::nullopt, k + 1);
                const auto& r = each[k];
                if (r.ok)
                    item += QStringLiteral(", live ") + seconds(r.spectrum.liveTime) +
                            QStringLiteral(", real ") + seconds(r.spectrum.realTime);
                else
                    item += QStringLiteral(" (cannot be read: ") + text(r.error) + u')';
            }
            items << item;
        }
        const auto chosen =
            choose_(kImportCaption,
                    file + QStringLiteral(" holds ") + QString::number(items.size()) +
                        QStringLiteral(" spectra. Which one?"),
                    items, int(read.index));
        if (!chosen || *chosen < 0 || std::size_t(*chosen) >= each.size()) return kImportCancelled;
        const std::size_t pick = std::size_t(*chosen);
        if (withTimes)
            read = std::move(each[pick]);
        else if (pick != read.index)
            read = formats::readSpectrumFile(path, std::nullopt, pick + 1);
        if (!read.ok) return fail(text(read.error));
    }

    formats::SuiteSpectrum suite = formats::toSuiteRecord(read.spectrum);
    if (!suite.ok) return fail(text(suite.error));

    const int slot = kWorkSlot;
    ctx().data.status[slot] = suite.record;
    auto& counts = ctx().data.spectra[slot];
    std::fill(counts.begin(), counts.end(), 0);
    std::copy_n(suite.counts.begin(), std::min(suite.counts.size(), counts.size()), counts.begin());

    // The same steps as a .dat file read into the work slot.
    auto& record = ctx().data.status[slot];
    ctx().restoreColours(slot);
    ctx().paths.lastRead = name;
    ctx().paths.slotFile[slot] = name;
    ctx().data.slotNames[slot] = name;
    record.selectedRoi = 1;
    ctx().data.slotNames[kOverlapSlot] =
        QStringLiteral(" , ") + mca::fromCp932(mca::fieldText(record.comment));
    ctx().plot.resetView(slot, std::clamp<int>(suite.channels, 1, kChannels));
    ctx().data.currentSlot = slot;
    ctx().plot.markLayoutDirty();
    ctx().plot.redraw();
    files_.roi.refreshRoiInformation();
    ctx().window.setStatusText(QStringLiteral("Imported: ") + name);
    ctx().window.setPlotHint(QStringLiteral("|") + name + ctx().data.slotNames[kOverlapSlot]);
    ctx().window.selectSlotButton(slot);
    ctx().window.showComment(mca::fromCp932(mca::fieldText(record.comment)));
    ctx().data.module.resetDeadTime();
    ctx().window.deadTimeChanged();

    QStringList notes;
    for (const auto& n : read.notes) notes << text(n);
    for (const auto& n : suite.notes) notes << text(n);
    if (!notes.isEmpty())
        notes.prepend(file + QStringLiteral(" is shown in WK. What was assumed or changed:"));
    showNotes(kImportCaption, notes);
    return kImported;
}

bool ImportExportCommands::exportFile() {
    files::DisplayPause pause(ctx());
    const int slot = ctx().currentSlot();
    std::vector<formats::Format> targets;
    QStringList items;
    // The program's own files have their items in File > Save as.
    for (formats::Format f : formats::exportFormats()) {
        const formats::FormatInfo& info = formats::formatInfo(f);
        targets.push_back(f);
        items << fromView(info.caption) + QStringLiteral(" (*.") +
                     fromView(info.extensions.front()) + u')';
    }
    const auto chosen =
        choose_(kExportCaption, QStringLiteral("Export the shown spectrum as:"), items, 0);
    if (!chosen || *chosen < 0 || std::size_t(*chosen) >= targets.size()) return false;
    const formats::Format format = targets[std::size_t(*chosen)];
    auto name = ctx().prompt.saveFile(QStringLiteral("Export spectrum"),
                                      ctx().paths.lastWriteFolder, items[*chosen]);
    if (!name) return false;
    if (QFileInfo(*name).suffix().isEmpty())
        *name += u'.' + fromView(formats::formatInfo(format).extensions.front());
    ctx().paths.lastWriteFolder = QFileInfo(*name).absolutePath();

    SlotCopy copy = ctx().copySlot(slot);
    const int channels = std::clamp<int>(copy.record.phaMemorySize, 1, kChannels);
    formats::FromSuite spectrum = formats::fromSuiteRecord(copy.record, *copy.counts, channels);
    if (!spectrum.ok) {
        ctx().prompt.message(text(spectrum.error), kExportCaption, platform::MessageIcon::Error,
                             platform::MessageButtons::Ok);
        return false;
    }
    // The module's own spectrum: when its device reports no dead time the file says that the
    // live time is estimated.
    if (slot == kModuleSlot) {
        const std::string note = acq::liveTimeNoteFor(mca::fieldText(copy.record.serial));
        std::string& remarks = spectrum.spectrum.remarks;
        if (!note.empty()) remarks += (remarks.empty() ? "" : "\n") + note;
    }
    const formats::RoundTripResult result =
        formats::exportChecked(spectrum.spectrum, name->toLocal8Bit().toStdString(), format);
    QString summary = text(result.summary()).trimmed();
    for (const auto& n : spectrum.notes) summary = text(n) + u'\n' + summary;
    if (!result.ok) {
        ctx().prompt.message(*name + QStringLiteral(": not written.\n") + summary, kExportCaption,
                             platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return false;
    }
    ctx().paths.lastWritten = *name;
    ctx().window.setStatusText(QStringLiteral("Exported: ") + *name);
    ctx().prompt.message(*name + u'\n' + summary, kExportCaption,
                         platform::MessageIcon::Information, platform::MessageButtons::Ok);
    return true;
}

void connectImportExport(CommandTable& table, ImportExportCommands& commands) {
    table.bind(CommandId::Import1, [&commands] { commands.importFile(); });
    table.bind(CommandId::Export1, [&commands] { commands.exportFile(); });
}

} // namespace spektola::ui
