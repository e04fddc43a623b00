// SPDX-License-Identifier: Apache-2.0
#include "ui/analysis/activity_windows.h"

#include "analysis/efficiency_report.h"
#include "common/data_file.h"
#include "common/data_folders.h"
#include "common/spectrum_file.h"
#include "platform/prompt.h"
#include "ui/analysis/analysis_dialogs.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace spektola::ui {

namespace {

constexpr const char* kCsvFilter = "CSV(*.csv)|*.csv|All(*.*)|*.*";
constexpr const char* kDatFilter = "Spectrum data(*.dat)|*.dat|All(*.*)|*.*";

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

QString number(double v, int digits = 4) {
    return std::isfinite(v) ? QString::number(v, 'g', digits) : QStringLiteral("-");
}

// Fills a table from tab-separated lines: the first line is the header.
void fillTable(QTableWidget* table, const QStringList& lines) {
    table->clear();
    if (lines.isEmpty()) {
        table->setRowCount(0);
        return;
    }
    const QStringList header = lines.front().split('\t');
    table->setColumnCount(int(header.size()));
    table->setHorizontalHeaderLabels(header);
    table->setRowCount(int(lines.size()) - 1);
    for (int r = 1; r < lines.size(); ++r) {
        const QStringList cells = lines[r].split('\t');
        for (int c = 0; c < cells.size() && c < header.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            if (lines[r].contains(QStringLiteral("\tmean\t"))) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            table->setItem(r - 1, c, item);
        }
    }
    table->resizeColumnsToContents();
}

// The slot shown now and the nuclide library, or nothing with the reason in `status`.
struct Inputs {
    analysis::AnalysisSpectrum spectrum;
    analysis::NuclideLibrary library;
};
std::optional<Inputs> inputsOf(const ActivityContext& context, QLabel* status) {
    const SlotCopy slot = context.port.slot();
    analysis::AnalysisSpectrumRead s = analysis::analysisSpectrum(slot.record, *slot.counts);
    if (!s.spectrum) {
        status->setText(fromStd(s.error));
        return std::nullopt;
    }
    analysis::NuclideLibraryRead lib = programNuclideLibrary(context.startupFolder);
    if (!lib.library) {
        status->setText(fromStd(lib.error));
        return std::nullopt;
    }
    return Inputs{std::move(*s.spectrum), std::move(*lib.library)};
}

QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

} // namespace

analysis::NuclideLibraryRead programNuclideLibrary(const QString& startupFolder) {
    std::vector<std::string> folders = mca::dataFolders(startupFolder.toStdString());
    const std::string program = mca::runningProgramFolder();
    if (!program.empty()) folders.push_back(program + "/../data"); // the build tree
    return analysis::findNuclideLibrary(folders);
}

QStringList columnsOf(const QString& tabbedText) {
    QStringList lines = tabbedText.split('\n', Qt::SkipEmptyParts);
    std::vector<int> width;
    std::vector<QStringList> cells;
    for (const QString& l : lines) {
        cells.push_back(l.split('\t'));
        // Header lines before the table keep their own layout.
        if (cells.back().size() < 6) continue;
        for (int c = 0; c < cells.back().size(); ++c) {
            if (std::size_t(c) >= width.size()) width.push_back(0);
            width[std::size_t(c)] = std::max(width[std::size_t(c)], int(cells.back()[c].size()));
        }
    }
    QStringList out;
    for (const QStringList& row : cells) {
        if (row.size() < 6) {
            out << row.join(QStringLiteral("  "));
            continue;
        }
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += row[c].leftJustified(width[std::size_t(c)] + 1);
        out << line.trimmed();
    }
    return out;
}

// ---- Plot ----

EfficiencyPlot::EfficiencyPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(480, 320);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void EfficiencyPlot::setData(std::optional<analysis::EfficiencyCurve> curve,
                             std::vector<analysis::CalibrationLine> lines) {
    curve_ = std::move(curve);
    lines_ = std::move(lines);
    update();
}

void EfficiencyPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect all = rect().adjusted(64, 12, -16, -40);
    const int residualHeight = all.height() / 4;
    const QRect main(all.left(), all.top(), all.width(), all.height() - residualHeight - 18);
    const QRect resid(all.left(), main.bottom() + 18, all.width(), residualHeight);
    std::vector<const analysis::CalibrationLine*> shown;
    for (const auto& l : lines_)
        if (l.line.efficiency > 0) shown.push_back(&l);
    if (shown.empty() && !curve_) {
        p.drawText(rect(), Qt::AlignCenter, tr("Choose a certificate and calibrate."));
        return;
    }
    double eLo = 1e300, eHi = 0, yLo = 1e300, yHi = 0;
    for (const auto* l : shown) {
        eLo = std::min(eLo, l->line.energyKeV);
        eHi = std::max(eHi, l->line.energyKeV);
        yLo = std::min(yLo, l->line.efficiency - l->line.efficiencyUnc);
        yHi = std::max(yHi, l->line.efficiency + l->line.efficiencyUnc);
    }
    if (curve_) {
        eLo = std::min(eLo, curve_->lowestKeV);
        eHi = std::max(eHi, curve_->highestKeV);
    }
    eLo *= 0.8;
    eHi *= 1.25;
    if (curve_)
        for (int i = 0; i <= 60; ++i) {
            const double e = eLo * std::pow(eHi / eLo, i / 60.0);
            yLo = std::min(yLo, curve_->at(e) - curve_->uncertaintyAt(e));
            yHi = std::max(yHi, curve_->at(e) + curve_->uncertaintyAt(e));
        }
    yLo = std::max(yLo, yHi * 1e-4) * 0.8;
    yHi *= 1.25;
    const double lx0 = std::log10(eLo), lx1 = std::log10(eHi);
    const double ly0 = std::log10(yLo), ly1 = std::log10(yHi);
    auto xOf = [&](double e) {
        return main.left() + (std::log10(e) - lx0) / (lx1 - lx0) * main.width();
    };
    auto yOf = [&](double v) {
        return main.bottom() -
               (std::log10(std::max(v, yLo * 1e-3)) - ly0) / (ly1 - ly0) * main.height();
    };

    // Grid and axes: decades and 2, 5 between them.
    p.setPen(QColor(225, 225, 225));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    p.setFont(small);
    for (int dec = int(std::floor(lx0)); dec <= int(std::ceil(lx1)); ++dec)
        for (double m : {1.0, 2.0, 5.0}) {
            const double e = m * std::pow(10.0, dec);
            if (e < eLo || e > eHi) continue;
            const double x = xOf(e);
            p.setPen(QColor(225, 225, 225));
            p.drawLine(QPointF(x, main.top()), QPointF(x, resid.bottom()));
            p.setPen(Qt::black);
            p.drawText(QRectF(x - 30, resid.bottom() + 2, 60, 16), Qt::AlignCenter,
                       QString::number(e));
        }
    for (int dec = int(std::floor(ly0)); dec <= int(std::ceil(ly1)); ++dec)
        for (double m : {1.0, 2.0, 5.0}) {
            const double v = m * std::pow(10.0, dec);
            if (v < yLo || v > yHi) continue;
            const double y = yOf(v);
            p.setPen(QColor(225, 225, 225));
            p.drawLine(QPointF(main.left(), y), QPointF(main.right(), y));
            p.setPen(Qt::black);
            p.drawText(QRectF(0, y - 8, main.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(v, 'g', 3));
        }
    p.setPen(Qt::black);
    p.drawRect(main);
    p.drawRect(resid);
    p.drawText(QRectF(main.left(), resid.bottom() + 18, main.width(), 18), Qt::AlignCenter,
               tr("Energy (keV)"));
    p.save();
    p.translate(12, main.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-80, -10, 160, 20), Qt::AlignCenter, tr("Efficiency"));
    p.restore();
    p.drawText(QRectF(0, resid.top(), main.left() - 4, 16), Qt::AlignRight, tr("resid. %"));

    // Residual panel scale: the largest |residual| + u, at least 2 %.
    double rMax = 2.0;
    if (curve_)
        for (const auto* l : shown) {
            if (!l->used) continue; // a point left out may lie far off
            const double c = curve_->at(l->line.energyKeV);
            rMax = std::max(rMax,
                            100.0 * (std::abs(l->line.efficiency - c) + l->line.efficiencyUnc) / c);
        }
    rMax *= 1.15;
    auto rOf = [&](double r) { return resid.center().y() - r / rMax * (resid.height() / 2.0); };
    p.setPen(QPen(QColor(150, 150, 150), 1, Qt::DashLine));
    p.drawLine(QPointF(resid.left(), rOf(0)), QPointF(resid.right(), rOf(0)));
    p.drawText(QRectF(resid.right() - 80, resid.top(), 76, 14), Qt::AlignRight,
               QStringLiteral("±%1 %").arg(rMax, 0, 'g', 2));

    p.setClipRect(main);
    if (curve_) {
        // Band and curve over the calibrated range, dashed beyond it.
        QPolygonF upper, lower;
        QPainterPath line, outside;
        for (int i = 0; i <= 200; ++i) {
            const double e = eLo * std::pow(eHi / eLo, i / 200.0);
            const double v = curve_->at(e), u = curve_->uncertaintyAt(e);
            upper << QPointF(xOf(e), yOf(v + u));
            lower.prepend(QPointF(xOf(e), yOf(std::max(v - u, v * 0.01))));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(70, 130, 220, 60));
        p.drawPolygon(upper + lower);
        // Each stretch starts where the previous one ended, so the curve stays continuous.
        QPointF previous;
        bool previousInside = false;
        for (int i = 0; i <= 200; ++i) {
            const double e = eLo * std::pow(eHi / eLo, i / 200.0);
            const QPointF pt(xOf(e), yOf(curve_->at(e)));
            const bool inside = curve_->inRange(e);
            QPainterPath& path = inside ? line : outside;
            if (i == 0)
                path.moveTo(pt);
            else if (inside != previousInside)
                path.moveTo(previous);
            if (i > 0) path.lineTo(pt);
            previous = pt;
            previousInside = inside;
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(20, 70, 170), 2));
        p.drawPath(line);
        p.setPen(QPen(QColor(20, 70, 170), 1, Qt::DashLine));
        p.drawPath(outside);
    }
    for (const auto* l : shown) {
        const double x = xOf(l->line.energyKeV);
        const QColor colour = l->used ? QColor(200, 30, 30) : QColor(130, 130, 130);
        p.setPen(QPen(colour, 1.5));
        p.setClipRect(main);
        p.drawLine(QPointF(x, yOf(l->line.efficiency - l->line.efficiencyUnc)),
                   QPointF(x, yOf(l->line.efficiency + l->line.efficiencyUnc)));
        p.setBrush(l->used ? QBrush(colour) : QBrush(Qt::white));
        p.drawEllipse(QPointF(x, yOf(l->line.efficiency)), 3.5, 3.5);
        if (curve_) {
            p.setClipRect(resid);
            const double c = curve_->at(l->line.energyKeV);
            const double r = 100.0 * (l->line.efficiency / c - 1.0);
            const double u = 100.0 * l->line.efficiencyUnc / c;
            p.drawLine(QPointF(x, rOf(r - u)), QPointF(x, rOf(r + u)));
            p.drawEllipse(QPointF(x, rOf(r)), 3.0, 3.0);
        }
    }
}

// ---- Efficiency calibration ----

EfficiencyWindow::EfficiencyWindow(ActivityContext context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setWindowTitle(tr("Efficiency calibration - %1").arg(context_.slotName));
    auto* grid = new QGridLayout;
    certificateEdit_ = new QLineEdit(this);
    certificateEdit_->setReadOnly(true);
    auto* browse = button(tr("Certificate..."), this);
    detectorEdit_ = new QLineEdit(this);
    geometryEdit_ = new QLineEdit(this);
    orderBox_ = new QSpinBox(this);
    orderBox_->setRange(analysis::kMinEfficiencyOrder, analysis::kMaxEfficiencyOrder);
    orderBox_->setValue(analysis::kDefaultEfficiencyOrder);
    auto* run = button(tr("Calibrate"), this);
    grid->addWidget(new QLabel(tr("Certificate:"), this), 0, 0);
    grid->addWidget(certificateEdit_, 0, 1, 1, 3);
    grid->addWidget(browse, 0, 4);
    grid->addWidget(new QLabel(tr("Detector:"), this), 1, 0);
    grid->addWidget(detectorEdit_, 1, 1);
    grid->addWidget(new QLabel(tr("Geometry:"), this), 1, 2);
    grid->addWidget(geometryEdit_, 1, 3);
    auto* orderRow = new QHBoxLayout;
    orderRow->addWidget(new QLabel(tr("Order:"), this));
    orderRow->addWidget(orderBox_);
    grid->addLayout(orderRow, 1, 4);
    plot_ = new EfficiencyPlot(this);
    table_ = new QTableWidget(this);
    table_->verticalHeader()->hide();
    table_->setMinimumHeight(150);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    auto* saveButton = button(tr("Save..."), this);
    auto* close = button(tr("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(run);
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(plot_, 3);
    layout->addWidget(table_, 2);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    resize(760, 760);

    connect(browse, &QPushButton::clicked, this, [this] {
        if (auto path = context_.prompt.openFile(tr("Certificate of the source"),
                                                 context_.startupFolder, qtFilter(kCsvFilter)))
            loadCertificate(*path);
    });
    connect(run, &QPushButton::clicked, this, [this] { calibrate(); });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (!result_.fit.curve) {
            status_->setText(tr("Calibrate first: there is no curve to save."));
            return;
        }
        if (auto path = context_.prompt.saveFile(tr("Save efficiency file"), context_.startupFolder,
                                                 qtFilter(kCsvFilter)))
            save(*path);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

QString EfficiencyWindow::message() const {
    return status_->text();
}

bool EfficiencyWindow::loadCertificate(const QString& path) {
    const analysis::CertificateRead r = analysis::readCertificate(path.toStdString());
    if (!r.error.empty()) {
        status_->setText(tr("Certificate %1: %2").arg(path, fromStd(r.error)));
        return false;
    }
    certificate_ = r.entries;
    certificateEdit_->setText(path);
    QStringList names;
    for (const auto& e : certificate_)
        names << QStringLiteral("%1 %2 Bq").arg(fromStd(e.nuclide), number(e.activityBq, 6));
    status_->setText(tr("Certified: %1").arg(names.join(QStringLiteral(", "))));
    return true;
}

bool EfficiencyWindow::calibrate() {
    if (certificate_.empty()) {
        status_->setText(tr("Choose the certificate of the source first."));
        return false;
    }
    const auto in = inputsOf(context_, status_);
    if (!in) return false;
    result_ =
        analysis::calibrateEfficiency(in->spectrum, certificate_, in->library, orderBox_->value(),
                                      detectorEdit_->text().toStdString(),
                                      geometryEdit_->text().toStdString(), mca::currentDateTime());
    showResult();
    return result_.fit.curve.has_value();
}

void EfficiencyWindow::showResult() {
    plot_->setData(result_.fit.curve, result_.lines);
    QStringList rows;
    for (const std::string& row : analysis::efficiencyCalibrationTable(result_))
        rows << fromStd(row);
    fillTable(table_, rows);
    status_->setText(fromStd(analysis::efficiencyFitSummary(result_)));
}

bool EfficiencyWindow::save(const QString& path) {
    if (!result_.fit.curve) return false;
    QString name = path;
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".csv");
    const std::string error = analysis::writeTextFile(
        name.toStdString(), analysis::efficiencyFileText(*result_.fit.curve));
    if (!error.empty()) {
        status_->setText(fromStd(error));
        context_.prompt.message(fromStd(error), tr("Efficiency file"),
                                platform::MessageIcon::Warning, platform::MessageButtons::Ok);
        return false;
    }
    status_->setText(tr("Saved %1").arg(name));
    return true;
}

// ---- Activity report ----

ActivityWindow::ActivityWindow(ActivityContext context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setWindowTitle(tr("Activity - %1").arg(context_.slotName));
    auto* grid = new QGridLayout;
    efficiencyEdit_ = new QLineEdit(this);
    efficiencyEdit_->setReadOnly(true);
    backgroundEdit_ = new QLineEdit(this);
    backgroundEdit_->setReadOnly(true);
    backgroundEdit_->setPlaceholderText(tr("none"));
    referenceEdit_ = new QLineEdit(this);
    referenceEdit_->setPlaceholderText(tr("start of the measurement (YYYY-MM-DD HH:MM:SS)"));
    amountBox_ = new QDoubleSpinBox(this);
    amountBox_->setRange(0.0, 1e6);
    amountBox_->setDecimals(4);
    amountUnit_ = new QComboBox(this);
    amountUnit_->addItems(
        {tr("Bq (no sample amount)"), tr("Bq/kg (mass in kg)"), tr("Bq/L (volume in L)")});
    showBox_ = new QComboBox(this);
    showBox_->addItems({tr("Nuclides found"), tr("Every library nuclide")});
    regionAreas_ = new QRadioButton(tr("regions"), this);
    fittedAreas_ = new QRadioButton(tr("fitted peaks"), this);
    regionAreas_->setChecked(true);
    auto* areasRow = new QHBoxLayout;
    areasRow->addWidget(regionAreas_);
    areasRow->addWidget(fittedAreas_);
    areasRow->addStretch();
    auto* effBrowse = button(tr("Efficiency..."), this);
    auto* bgBrowse = button(tr("Background..."), this);
    auto* bgNone = button(tr("No background"), this);
    grid->addWidget(new QLabel(tr("Efficiency file:"), this), 0, 0);
    grid->addWidget(efficiencyEdit_, 0, 1, 1, 2);
    grid->addWidget(effBrowse, 0, 3);
    grid->addWidget(new QLabel(tr("Background spectrum:"), this), 1, 0);
    grid->addWidget(backgroundEdit_, 1, 1);
    grid->addWidget(bgNone, 1, 2);
    grid->addWidget(bgBrowse, 1, 3);
    grid->addWidget(new QLabel(tr("Reference date:"), this), 2, 0);
    grid->addWidget(referenceEdit_, 2, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Sample:"), this), 3, 0);
    grid->addWidget(amountBox_, 3, 1);
    grid->addWidget(amountUnit_, 3, 2, 1, 2);
    grid->addWidget(new QLabel(tr("Net areas from:"), this), 4, 0);
    grid->addLayout(areasRow, 4, 1, 1, 3);
    table_ = new QTableWidget(this);
    table_->verticalHeader()->hide();
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    auto* run = button(tr("Calculate"), this);
    auto* copy = button(tr("Copy"), this);
    auto* printButton = button(tr("Print..."), this);
    printButton->setEnabled(context_.port.canPrint());
    auto* close = button(tr("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(run);
    buttons->addWidget(showBox_);
    buttons->addStretch();
    buttons->addWidget(copy);
    buttons->addWidget(printButton);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    resize(1100, 600);

    connect(effBrowse, &QPushButton::clicked, this, [this] {
        if (auto path = context_.prompt.openFile(tr("Efficiency file"), context_.startupFolder,
                                                 qtFilter(kCsvFilter)))
            loadEfficiency(*path);
    });
    connect(bgBrowse, &QPushButton::clicked, this, [this] {
        if (auto path = context_.prompt.openFile(tr("Background spectrum"), context_.startupFolder,
                                                 qtFilter(kDatFilter)))
            loadBackground(*path);
    });
    connect(bgNone, &QPushButton::clicked, this, [this] { loadBackground(QString()); });
    connect(run, &QPushButton::clicked, this, [this] { calculate(); });
    connect(showBox_, &QComboBox::currentIndexChanged, this, [this] { showReport(); });
    connect(copy, &QPushButton::clicked, this, [this] {
        if (report_.nuclides.empty()) return;
        context_.port.copyText(reportText());
        status_->setText(tr("The report is on the clipboard."));
    });
    connect(printButton, &QPushButton::clicked, this, [this] {
        if (report_.nuclides.empty() || !context_.port.canPrint()) return;
        context_.port.print(tr("Activity report"), columnsOf(reportText()));
    });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

QString ActivityWindow::message() const {
    return status_->text();
}

void ActivityWindow::setReferenceDate(const QString& text) {
    referenceEdit_->setText(text);
}

void ActivityWindow::setFittedAreas(bool fitted) {
    (fitted ? fittedAreas_ : regionAreas_)->setChecked(true);
}

void ActivityWindow::setSampleAmount(double amount, bool volume) {
    amountBox_->setValue(amount);
    amountUnit_->setCurrentIndex(amount <= 0 ? 0 : volume ? 2 : 1);
}

bool ActivityWindow::loadEfficiency(const QString& path) {
    const analysis::EfficiencyRead r = analysis::readEfficiencyFile(path.toStdString());
    if (!r.curve) {
        status_->setText(tr("Efficiency file %1: %2").arg(path, fromStd(r.error)));
        return false;
    }
    efficiency_ = r.curve;
    efficiencyName_ = path;
    efficiencyEdit_->setText(path);
    status_->setText(tr("Efficiency of %1, %2; order %3, %4 to %5 keV")
                         .arg(fromStd(r.curve->detector), fromStd(r.curve->geometry))
                         .arg(r.curve->order)
                         .arg(number(r.curve->lowestKeV, 5), number(r.curve->highestKeV, 5)));
    return true;
}

bool ActivityWindow::loadBackground(const QString& path) {
    if (path.isEmpty()) {
        background_.reset();
        backgroundEdit_->clear();
        return true;
    }
    mca::McaStatus record = mca::defaultStatus();
    std::array<int32_t, mca::kMaxChannels> counts{};
    const mca::SpectrumRead read = mca::readSpectrumFile(path.toStdString(), record, counts);
    if (read.result != mca::kSpectrumRead) {
        status_->setText(tr("Cannot read the background spectrum %1.").arg(path));
        return false;
    }
    const analysis::AnalysisSpectrumRead s = analysis::analysisSpectrum(record, counts);
    if (!s.spectrum) {
        status_->setText(tr("Background spectrum %1: %2").arg(path, fromStd(s.error)));
        return false;
    }
    background_ = s.spectrum;
    backgroundEdit_->setText(path);
    status_->setText(
        tr("Background: %1 s live time").arg(number(s.spectrum->spectrum.liveTime, 8)));
    return true;
}

bool ActivityWindow::calculate() {
    if (!efficiency_) {
        status_->setText(tr("Choose an efficiency file first."));
        return false;
    }
    const auto in = inputsOf(context_, status_);
    if (!in) return false;
    analysis::ActivityOptions o;
    const QString ref = referenceEdit_->text().trimmed();
    if (!ref.isEmpty()) {
        o.reference = analysis::parseDateTime(ref.toStdString());
        if (!o.reference) {
            status_->setText(tr("The reference date must be YYYY-MM-DD HH:MM:SS."));
            return false;
        }
    }
    if (amountUnit_->currentIndex() > 0 && !(amountBox_->value() > 0)) {
        status_->setText(tr("Enter the sample amount, or choose Bq."));
        return false;
    }
    if (amountUnit_->currentIndex() == 1) o.massKg = amountBox_->value();
    if (amountUnit_->currentIndex() == 2) o.volumeL = amountBox_->value();
    o.fittedAreas = fittedAreas_->isChecked();
    if (o.fittedAreas && background_) {
        // The fit has no background spectrum to subtract: refused rather than silently ignored.
        status_->setText(tr("Fitted net areas take no background spectrum: choose No background "
                            "or net areas from regions."));
        return false;
    }
    if (background_) o.background = &*background_;
    report_ = analysis::analyseActivity(in->spectrum, *efficiency_, in->library, o);
    if (!report_.error.empty()) {
        status_->setText(fromStd(report_.error));
        report_.nuclides.clear();
        showReport();
        return false;
    }
    showReport();
    int found = 0, inconsistent = 0;
    for (const auto& n : report_.nuclides) {
        found += n.detected;
        inconsistent += n.verdict == analysis::NuclideVerdict::Inconsistent;
    }
    QString text = tr("%1 of %2 library nuclides above their decision threshold.")
                       .arg(found)
                       .arg(report_.nuclides.size());
    if (inconsistent > 0)
        text += tr(" %1 with lines that disagree: see the table.").arg(inconsistent);
    if (o.fittedAreas) text += tr(" Net areas from the peak fit where marked \"fitted\".");
    status_->setText(text);
    return true;
}

QString ActivityWindow::reportText() const {
    analysis::ActivityReport shown = report_;
    if (showBox_->currentIndex() == 0)
        std::erase_if(shown.nuclides, [](const analysis::NuclideResult& n) { return !n.shows(); });
    return fromStd(analysis::activityReportText(shown, context_.slotName.toStdString(),
                                                efficiencyName_.toStdString()));
}

void ActivityWindow::showReport() {
    QStringList lines = reportText().split('\n', Qt::SkipEmptyParts);
    // The table shows the rows from the column header on.
    while (!lines.isEmpty() && !lines.front().startsWith(QStringLiteral("Nuclide\t")))
        lines.pop_front();
    fillTable(table_, report_.nuclides.empty() ? QStringList() : lines);
}

} // namespace spektola::ui
