// SPDX-License-Identifier: Apache-2.0
#include "widgets/peak_fit_window.h"

#include "analysis/activity.h"
#include "analysis/nuclide_library.h"
#include "common/data_folders.h"
#include "common/spectrum_file.h"
#include "platform/prompt.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace widgets {

namespace {

QString fromStd(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString num(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

// An uncertainty with `decimals` places, or two significant digits where those would show 0.
QString numU(double u, int decimals) {
    return u > 0 && u < 0.5 * std::pow(10.0, -decimals) ? QString::number(u, 'g', 2)
                                                        : num(u, decimals);
}

QString flagsOf(const analysis::FittedPeak& p) {
    QStringList f;
    if (p.multiplet) f << QStringLiteral("multiplet");
    if (p.poorFit) f << QStringLiteral("poor fit");
    if (p.areaUncertain) f << QStringLiteral("area uncertain");
    if (!p.fwhmFitted) f << QStringLiteral("FWHM from calibration");
    return f.join(QStringLiteral(", "));
}

QString linesOf(const analysis::IdentifiedNuclide& n, bool supporting) {
    QStringList out;
    for (const auto& l : n.lines) {
        if (supporting ? !l.supports : !l.contradicts) continue;
        QString t = num(l.energyKeV, 1);
        if (!supporting && !l.note.empty()) t += QStringLiteral(" (") + fromStd(l.note) + ')';
        out << t;
    }
    return out.join(QStringLiteral(", "));
}

// One cell of a CSV line: quoted when it holds a separator, a quote or a line break.
QString csvCell(const QString& text) {
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n')) return text;
    QString q = text;
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

// Tick step of about `wanted` ticks over `span`: 1, 2 or 5 times a power of ten.
double niceStep(double span, int wanted) {
    if (!(span > 0)) return 1.0;
    const double raw = span / std::max(wanted, 1);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * p >= raw) return m * p;
    return 10.0 * p;
}

QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

const QStringList kPeakColumns = {QStringLiteral("Energy (keV)"), QStringLiteral("Centroid (ch)"),
                                  QStringLiteral("FWHM (keV)"),   QStringLiteral("Net area"),
                                  QStringLiteral("chi2/ndf"),     QStringLiteral("Flags"),
                                  QStringLiteral("Label")};
const QStringList kNuclideColumns = {
    QStringLiteral("Nuclide"), QStringLiteral("Confidence"), QStringLiteral("Origin"),
    QStringLiteral("Supporting lines (keV)"), QStringLiteral("Contradicting lines (keV)")};

} // namespace

mca::Spectrum peakFitSpectrum(const mca::McaStatus& record, std::span<const int32_t> counts) {
    mca::Spectrum s;
    const int channels = std::clamp(mca::spectrumChannelCount(record), 0,
                                    int(std::min<std::size_t>(counts.size(), mca::kMaxChannels)));
    s.counts.resize(std::size_t(channels));
    for (std::size_t c = 0; c < s.counts.size(); ++c)
        s.counts[c] = uint64_t(std::max(counts[c], 0));
    s.calibration = mca::EnergyCalibration::fromRecord(record);
    // The live time, which tells random summing's share of a sum peak.
    s.liveTime = record.liveTime * analysis::timeUnitSeconds(record.phaTimeUnit);
    return s;
}

namespace {

// The fit's scale from the spectrum's quadratic (every term 0 without a calibration).
mca::EnergyCalibration fitScaleOf(const mca::Spectrum& s) {
    const mca::EnergyCalibration k = s.calibration.value_or(mca::EnergyCalibration());
    return mca::EnergyCalibration::quadratic(k.a(), k.b(), k.c());
}

int channelsOf(const mca::Spectrum& s) {
    return int(std::min<std::size_t>(s.counts.size(), mca::kMaxChannels));
}

} // namespace

// ---- The plot ----

PeakFitPlot::PeakFitPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PeakFitPlot"));
    setMinimumSize(320, 200);
    setAutoFillBackground(false);
}

void PeakFitPlot::setData(const mca::Spectrum* spectrum, const analysis::PeakFitResult* fit,
                          bool energyAxis) {
    spectrum_ = spectrum;
    fit_ = fit;
    energyAxis_ = energyAxis;
    update();
}

void PeakFitPlot::setRange(int first, int last) {
    first_ = std::min(first, last);
    last_ = std::max(first, last);
    update();
}

void PeakFitPlot::setLog(bool log) {
    log_ = log;
    update();
}

void PeakFitPlot::setMarker(int channel) {
    marker_ = channel;
    update();
}

void PeakFitPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p, rect());
}

void PeakFitPlot::draw(QPainter& p, const QRect& area) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(area, Qt::white);
    const QFontMetrics fm = p.fontMetrics();
    // Lengths in screen pixels, scaled to the device (a printer has many more dots an inch).
    const double k = p.device() ? std::max(1.0, p.device()->logicalDpiY() / 96.0) : 1.0;
    const auto px = [k](double v) { return int(std::lround(v * k)); };
    const int left = area.left() + fm.horizontalAdvance(QStringLiteral("1e+06")) + px(12);
    const int right = area.right() - px(10);
    const int top = area.top() + px(8);
    const int bottom = area.bottom() - fm.height() - px(10);
    const int resHeight = std::max(px(40), (bottom - top) / 4);
    const QRect main(QPoint(left, top), QPoint(right, bottom - resHeight - px(6)));
    const QRect res(QPoint(left, bottom - resHeight), QPoint(right, bottom));
    if (!spectrum_ || main.width() < 20 || main.height() < 20) {
        p.restore();
        return;
    }
    const int channels = channelsOf(*spectrum_);
    const int first = std::clamp(first_, 0, std::max(channels - 1, 0));
    const int last = std::clamp(last_, first + 1, std::max(channels - 1, first + 1));
    const auto countAt = [&](int ch) {
        return ch >= 0 && std::size_t(ch) < spectrum_->counts.size()
                   ? double(spectrum_->counts[std::size_t(ch)])
                   : 0.0;
    };
    double top_ = 1.0, low = 0.0;
    for (int ch = first; ch <= last; ++ch) {
        top_ = std::max(top_, countAt(ch));
        if (countAt(ch) > 0) low = low > 0 ? std::min(low, countAt(ch)) : countAt(ch);
    }
    const double yMax = log_ ? std::log10(top_) + 0.3 : top_ * 1.08;
    // Log: from a little under the fewest counts shown, a decade at least (from 1 a peak's region
    // on a high continuum filled only the top quarter of the plot).
    const double yMin =
        log_ ? std::min(std::floor(std::log10(std::max(low, 1.0))) - 0.3, yMax - 1.0) : 0.0;
    const auto xOf = [&](double ch) {
        return main.left() + (ch - first + 0.5) / double(last - first + 1) * main.width();
    };
    const auto yOf = [&](double v) {
        const double t = log_ ? std::log10(std::max(v, 0.5)) : v;
        return main.bottom() - (t - yMin) / (yMax - yMin) * main.height();
    };

    // Frame and ticks.
    p.setPen(QPen(Qt::black, k));
    p.drawRect(main);
    p.drawRect(res);
    p.setPen(QPen(Qt::darkGray, k));
    if (log_) {
        for (int d = int(std::ceil(yMin)); d <= int(std::floor(yMax)); ++d) {
            const double y = yOf(std::pow(10.0, d));
            p.drawLine(QPointF(main.left() - px(4), y), QPointF(main.left(), y));
            p.drawText(
                QRectF(area.left(), y - fm.height() / 2.0, left - area.left() - px(6), fm.height()),
                Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("1e%1").arg(d));
        }
    } else {
        const double step = niceStep(yMax, 5);
        for (double v = 0; v <= yMax; v += step) {
            const double y = yOf(v);
            p.drawLine(QPointF(main.left() - px(4), y), QPointF(main.left(), y));
            p.drawText(
                QRectF(area.left(), y - fm.height() / 2.0, left - area.left() - px(6), fm.height()),
                Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 4));
        }
    }
    const mca::EnergyCalibration& scale = fit_ ? fit_->energy : fitScaleOf(*spectrum_);
    const double e0 = scale.energy(first), e1 = scale.energy(last);
    const bool energyAxis = energyAxis_ && e1 > e0;
    const double step = energyAxis ? niceStep(e1 - e0, 8) : niceStep(last - first, 8);
    const double from = energyAxis ? e0 : first;
    const double to = energyAxis ? e1 : last;
    for (double v = std::ceil(from / step) * step; v <= to; v += step) {
        const double ch = energyAxis ? scale.channel(v).value_or(-1.0) : v;
        if (ch < first || ch > last) continue;
        const double x = xOf(ch);
        const double half = fm.horizontalAdvance(QStringLiteral("00000.0"));
        p.drawLine(QPointF(x, res.bottom()), QPointF(x, res.bottom() + px(4)));
        p.drawText(QRectF(x - half, res.bottom() + px(4), 2 * half, fm.height()), Qt::AlignCenter,
                   QString::number(v, 'g', 6));
    }
    p.drawText(QRectF(main.left(), main.top() + px(2), main.width() - px(4), fm.height()),
               Qt::AlignRight, energyAxis ? QStringLiteral("keV") : QStringLiteral("ch"));

    // The counts.
    p.save();
    p.setClipRect(main);
    p.setPen(QPen(QColor(40, 40, 40), k));
    QPainterPath counts;
    for (int ch = first; ch <= last; ++ch) {
        const double x0 = xOf(ch - 0.5), x1 = xOf(ch + 0.5), y = yOf(countAt(ch));
        if (ch == first)
            counts.moveTo(x0, y);
        else
            counts.lineTo(x0, y);
        counts.lineTo(x1, y);
    }
    p.drawPath(counts);

    // The fit: the continuum (dashed) and the model of each region in view.
    if (fit_) {
        for (int g = 0; g < int(fit_->regions.size()); ++g) {
            const analysis::FitRegion& r = fit_->regions[std::size_t(g)];
            if (r.right < first || r.left > last) continue;
            const int a = std::max(r.left, first), b = std::min(r.right, last);
            const double sub = std::max(1.0, 4.0 * main.width() / (last - first + 1) / 8.0);
            QPainterPath model, background;
            for (double x = a - 0.5; x <= b + 0.5 + 1e-9; x += 1.0 / std::min(sub, 8.0)) {
                const QPointF pm(xOf(x), yOf(fit_->model(g, x)));
                const QPointF pb(xOf(x), yOf(fit_->background(g, x)));
                if (model.elementCount() == 0) {
                    model.moveTo(pm);
                    background.moveTo(pb);
                } else {
                    model.lineTo(pm);
                    background.lineTo(pb);
                }
            }
            p.setPen(QPen(QColor(0, 90, 200), k, Qt::DashLine));
            p.drawPath(background);
            p.setPen(QPen(r.poorFit ? QColor(230, 120, 0) : QColor(210, 0, 0), 1.6 * k));
            p.drawPath(model);
        }
        // The centroids.
        p.setPen(QPen(QColor(210, 0, 0), k));
        for (const auto& pk : fit_->peaks) {
            if (pk.centroid < first || pk.centroid > last) continue;
            const double x = xOf(pk.centroid);
            const double y = yOf(fit_->model(pk.region, pk.centroid)) - px(4);
            p.drawLine(QPointF(x, y - px(8)), QPointF(x, y));
        }
    }
    if (marker_ >= first && marker_ <= last) {
        p.setPen(QPen(QColor(0, 150, 0), 1.4 * k));
        p.drawLine(QPointF(xOf(marker_), main.top()), QPointF(xOf(marker_), main.bottom()));
    }
    p.restore();

    // Residuals: (counts - model) / sqrt(model) (with the channels' spread beyond counting
    // statistics where the fit measured one), from -5 to 5.
    const auto yRes = [&](double v) {
        return res.center().y() - std::clamp(v, -5.0, 5.0) / 5.0 * (res.height() / 2.0 - px(2));
    };
    p.setPen(QPen(Qt::darkGray, k, Qt::DotLine));
    for (const double v : {-2.0, 2.0})
        p.drawLine(QPointF(res.left(), yRes(v)), QPointF(res.right(), yRes(v)));
    p.setPen(QPen(Qt::gray, k));
    p.drawLine(QPointF(res.left(), yRes(0)), QPointF(res.right(), yRes(0)));
    p.setPen(QPen(Qt::darkGray, k));
    for (const double v : {-5.0, 0.0, 5.0})
        p.drawText(QRectF(area.left(), yRes(v) - fm.height() / 2.0, left - area.left() - px(6),
                          fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    if (fit_) {
        p.save();
        p.setClipRect(res);
        // Flat ends: a bar starts at zero (square ones reached half a bar past it).
        p.setPen(QPen(QColor(210, 0, 0), std::max(k, main.width() / double(last - first + 1)),
                      Qt::SolidLine, Qt::FlatCap));
        const double spread2 = fit_->channelSpread * fit_->channelSpread;
        for (int g = 0; g < int(fit_->regions.size()); ++g) {
            const analysis::FitRegion& r = fit_->regions[std::size_t(g)];
            for (int ch = std::max(r.left, first); ch <= std::min(r.right, last); ++ch) {
                const double m = fit_->model(g, ch);
                const double v = (countAt(ch) - m) / std::sqrt(std::max(m + spread2 * m * m, 1.0));
                p.drawLine(QPointF(xOf(ch), yRes(0)), QPointF(xOf(ch), yRes(v)));
            }
        }
        p.restore();
    }
    p.restore();
}

// ---- The window ----

PeakFitWindow::PeakFitWindow(mca::Spectrum spectrum, QString name, PeakFitPort port,
                             platform::Prompt& prompt, DialogRunner& runDialog,
                             QString startupFolder, QWidget* parent)
    : QDialog(parent), spectrum_(std::move(spectrum)), name_(std::move(name)),
      port_(std::move(port)), prompt_(prompt), runDialog_(runDialog) {
    setObjectName(QStringLiteral("PeakFitWindow"));
    setWindowTitle(name_.isEmpty() ? QStringLiteral("Peak fit")
                                   : QStringLiteral("Peak fit - %1").arg(name_));
    setSizeGripEnabled(true);

    plot_ = new PeakFitPlot(this);
    calibration_ = new QLabel(this);
    calibration_->setObjectName(QStringLiteral("Calibration"));
    calibration_->setWordWrap(true);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("Status"));
    status_->setWordWrap(true);

    peaks_ = new QTableWidget(0, int(kPeakColumns.size()), this);
    peaks_->setObjectName(QStringLiteral("Peaks"));
    peaks_->setHorizontalHeaderLabels(kPeakColumns);
    peaks_->setSelectionBehavior(QAbstractItemView::SelectRows);
    peaks_->setSelectionMode(QAbstractItemView::SingleSelection);
    peaks_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    peaks_->verticalHeader()->setDefaultSectionSize(peaks_->fontMetrics().height() + 4);
    peaks_->horizontalHeader()->setStretchLastSection(true);
    nuclideTable_ = new QTableWidget(0, int(kNuclideColumns.size()), this);
    nuclideTable_->setObjectName(QStringLiteral("Nuclides"));
    nuclideTable_->setHorizontalHeaderLabels(kNuclideColumns);
    nuclideTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    nuclideTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    nuclideTable_->horizontalHeader()->setStretchLastSection(true);
    nuclideTable_->verticalHeader()->setDefaultSectionSize(peaks_->fontMetrics().height() + 4);
    auto* tabs = new QTabWidget(this);
    tabs->addTab(peaks_, QStringLiteral("Peaks"));
    tabs->addTab(nuclideTable_, QStringLiteral("Nuclides"));

    logBox_ = new QCheckBox(QStringLiteral("&Log"), this);
    logBox_->setChecked(true);
    auto* whole = button(QStringLiteral("&Whole spectrum"), this);
    auto* copy = button(QStringLiteral("&Copy"), this);
    auto* printButton = button(QStringLiteral("&Print..."), this);
    auto* csv = button(QStringLiteral("Export C&SV..."), this);
    auto* picture = button(QStringLiteral("Save p&icture..."), this);
    auto* close = button(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(logBox_);
    buttons->addWidget(whole);
    buttons->addStretch();
    for (QPushButton* b : {copy, printButton, csv, picture, close}) buttons->addWidget(b);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(plot_);
    split->addWidget(tabs);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(calibration_);
    layout->addWidget(split, 1);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    resize(900, 760);

    connect(logBox_, &QCheckBox::toggled, plot_, &PeakFitPlot::setLog);
    connect(whole, &QPushButton::clicked, this, &PeakFitWindow::showWhole);
    connect(copy, &QPushButton::clicked, this, &PeakFitWindow::copyTables);
    connect(printButton, &QPushButton::clicked, this, &PeakFitWindow::print);
    connect(csv, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(picture, &QPushButton::clicked, this, [this] { savePicture(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // A row made current by the keys (arrows, Page Up/Down, Home/End) moves the cursor as a click
    // does; not the first row the table takes on getting the focus. A mouse press makes its row
    // current too: the click that follows moves nothing more, a click on the current row does.
    connect(peaks_, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                if (choosing_ || row < 0 || previous < 0 || row == previous) return;
                choosePeak(row);
                changedRow_ = row;
                QTimer::singleShot(0, this, [this] { changedRow_ = -1; });
            });
    connect(peaks_, &QTableWidget::cellPressed, this, [this](int row, int) {
        skipClick_ = row == changedRow_;
        changedRow_ = -1;
    });
    connect(peaks_, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (!std::exchange(skipClick_, false)) choosePeak(row);
    });
    // A nuclide's row: the peak of its first supporting line (its strongest in the spectrum).
    connect(nuclideTable_, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row < 0 || row >= int(nuclides_.size())) return;
        for (const analysis::LineEvidence& l : nuclides_[std::size_t(row)].lines)
            if (l.supports && l.peak >= 0) {
                choosePeak(l.peak);
                return;
            }
    });

    fit(startupFolder);
    plot_->setData(&spectrum_, &fit_, calibrated_);
    showWhole();
    fillTables();
}

void PeakFitWindow::fit(const QString& startupFolder) {
    mca::EnergyCalibration scale = fitScaleOf(spectrum_);
    const int channels = channelsOf(spectrum_);
    // The fit reads the counts as the suite's 32-bit channels.
    std::vector<int32_t> counts(std::size_t(channels), 0);
    for (std::size_t c = 0; c < counts.size(); ++c)
        counts[c] =
            int32_t(std::min<uint64_t>(spectrum_.counts[c], std::numeric_limits<int32_t>::max()));
    const double slopeEnd = scale.slope(channels);
    calibrated_ = scale.allFinite() && scale.b() > 0 && slopeEnd > 0;
    if (!calibrated_) scale = mca::EnergyCalibration::quadratic(0.0, 1.0, 0.0);
    // The fit of a large spectrum takes a second or two: the pointer says so meanwhile.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    fit_ = analysis::fitPeaks(counts, channels, scale);
    if (!fit_.error.empty()) return;
    if (!calibrated_) {
        libraryError_ = QStringLiteral("the spectrum has no energy calibration (energies are "
                                       "channel numbers)");
        return;
    }
    analysis::labelPeaks(fit_);
    std::vector<std::string> folders = mca::dataFolders(startupFolder.toStdString());
    const std::string program = mca::runningProgramFolder();
    if (!program.empty()) folders.push_back(program + "/../data"); // the build tree
    const analysis::NuclideLibraryRead lib = analysis::findNuclideLibrary(folders);
    if (!lib.library) {
        libraryError_ = fromStd(lib.error);
        return;
    }
    // Labelled again with the library and the live time: sum peaks only of cascades, or as
    // many as random summing gives.
    analysis::LabelOptions lo;
    lo.library = &*lib.library;
    lo.liveSeconds = spectrum_.liveTime;
    analysis::labelPeaks(fit_, lo);
    recalibration_ = analysis::recalibrateEnergy(fit_, *lib.library);
    if (recalibration_.applied) analysis::labelPeaks(fit_, lo);
    nuclides_ = analysis::identifyNuclides(fit_, *lib.library);
}

void PeakFitWindow::fillTables() {
    const analysis::PeakFitResult& r = fit_;
    QString cal = recalibration_.applied
                      ? QStringLiteral("Energy calibration fitted to %1 library lines (rms %2 keV)")
                            .arg(recalibration_.lines)
                            .arg(num(recalibration_.rmsKeV, 3))
                      : QStringLiteral("Energy calibration of the spectrum");
    // A term of a polynomial after the first: " + 2" or " − 2".
    auto term = [](double v, int digits) {
        return (v < 0 ? QStringLiteral(" − ") : QStringLiteral(" + ")) +
               QString::number(std::abs(v), 'g', digits);
    };
    cal += QStringLiteral(": E = %1 ch²%2 ch%3 keV.  ")
               .arg(QString::number(r.energy.a(), 'g', 6), term(r.energy.b(), 6),
                    term(r.energy.c(), 6));
    cal += r.fwhm.fitted
               ? QStringLiteral("FWHM = sqrt(%1%2 E%3 E²) keV from %4 peak(s)")
                     .arg(QString::number(r.fwhm.a, 'g', 4), term(r.fwhm.b, 4), term(r.fwhm.c, 4))
                     .arg(r.fwhm.points)
               : QStringLiteral("No FWHM calibration (no strong single peak).");
    if (r.channelSpread > 0)
        cal += QStringLiteral("  Channel counts spread %1 % beyond counting statistics.")
                   .arg(num(100 * r.channelSpread, 1));
    calibration_->setText(cal);

    const QSignalBlocker quiet(peaks_); // filling moves no cursor
    peaks_->setRowCount(int(r.peaks.size()));
    for (int i = 0; i < int(r.peaks.size()); ++i) {
        const analysis::FittedPeak& p = r.peaks[std::size_t(i)];
        const QString pm = QStringLiteral(" ± ");
        const QStringList cells = {num(p.energy, 3) + pm + numU(p.energyUnc, 3),
                                   num(p.centroid, 2) + pm + numU(p.centroidUnc, 2),
                                   p.fwhmUnc > 0 ? num(p.fwhm, 3) + pm + num(p.fwhmUnc, 3)
                                                 : num(p.fwhm, 3),
                                   num(p.area, 1) + pm + num(p.areaUnc, 1),
                                   num(r.regions[std::size_t(p.region)].chi2PerNdf(), 2),
                                   flagsOf(p),
                                   fromStd(p.label)};
        for (int c = 0; c < int(cells.size()); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            if (c < 5) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (p.poorFit && c == 4) item->setForeground(QColor(200, 90, 0));
            peaks_->setItem(i, c, item);
        }
    }
    peaks_->resizeColumnsToContents();

    nuclideTable_->setRowCount(int(nuclides_.size()));
    for (int i = 0; i < int(nuclides_.size()); ++i) {
        const analysis::IdentifiedNuclide& n = nuclides_[std::size_t(i)];
        const QStringList cells = {fromStd(n.name), num(n.confidence, 2),
                                   fromStd(analysis::naturalOrigin(n.name)), linesOf(n, true),
                                   linesOf(n, false)};
        for (int c = 0; c < int(cells.size()); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            nuclideTable_->setItem(i, c, item);
        }
    }
    nuclideTable_->resizeColumnsToContents();
    // Long lists of lines stay readable in their tooltips; the contradicting ones stay in view.
    for (int c = 3; c < nuclideTable_->columnCount(); ++c)
        nuclideTable_->setColumnWidth(c, std::min(nuclideTable_->columnWidth(c), 320));

    if (!r.error.empty())
        status_->setText(fromStd(r.error));
    else
        status_->setText(
            QStringLiteral("%1 peak(s) with a net area of at least %2 standard uncertainties; %3")
                .arg(r.peaks.size())
                .arg(analysis::PeakFitOptions{}.reportSigma)
                .arg(!libraryError_.isEmpty()
                         ? QStringLiteral("no nuclides: ") + libraryError_
                         : QStringLiteral("%1 nuclide(s) identified.").arg(nuclides_.size())));
}

QString PeakFitWindow::message() const {
    return status_->text();
}

void PeakFitWindow::showWhole() {
    const int last = std::max(fit_.channels > 0 ? fit_.channels - 1 : channelsOf(spectrum_) - 1, 3);
    plot_->setRange(2, last);
}

void PeakFitWindow::choosePeak(int row) {
    if (row < 0 || row >= int(fit_.peaks.size())) return;
    const analysis::FittedPeak& p = fit_.peaks[std::size_t(row)];
    marker_ = int(std::lround(p.centroid));
    const analysis::FitRegion& g = fit_.regions[std::size_t(p.region)];
    const int margin = std::max(10, (g.right - g.left) / 2);
    plot_->setRange(std::max(2, g.left - margin), g.right + margin);
    plot_->setMarker(marker_);
    if (peaks_->currentRow() != row) {
        choosing_ = true;
        peaks_->selectRow(row);
        choosing_ = false;
    }
    if (port_.moveCursor) port_.moveCursor(marker_);
}

QString PeakFitWindow::tableText() const {
    QStringList out;
    out << QStringLiteral("Peak fit\t%1").arg(name_);
    out << calibration_->text();
    out << QStringLiteral(
        "Energy keV\tu\tCentroid ch\tu\tFWHM keV\tu\tNet area\tu\tchi2/ndf\tFlags\tLabel");
    for (const auto& p : fit_.peaks)
        out << QStringList{num(p.energy, 3),
                           numU(p.energyUnc, 3),
                           num(p.centroid, 2),
                           numU(p.centroidUnc, 2),
                           num(p.fwhm, 3),
                           p.fwhmUnc > 0 ? num(p.fwhmUnc, 3) : QStringLiteral("-"),
                           num(p.area, 1),
                           num(p.areaUnc, 1),
                           num(fit_.regions[std::size_t(p.region)].chi2PerNdf(), 2),
                           flagsOf(p).isEmpty() ? QStringLiteral("-") : flagsOf(p),
                           p.label.empty() ? QStringLiteral("-") : fromStd(p.label)}
                   .join('\t');
    out << QString();
    out << kNuclideColumns.join('\t');
    for (const auto& n : nuclides_) {
        const QString origin = fromStd(analysis::naturalOrigin(n.name));
        const QString sup = linesOf(n, true), con = linesOf(n, false);
        out << QStringList{fromStd(n.name), num(n.confidence, 2),
                           origin.isEmpty() ? QStringLiteral("-") : origin,
                           sup.isEmpty() ? QStringLiteral("-") : sup,
                           con.isEmpty() ? QStringLiteral("-") : con}
                   .join('\t');
    }
    if (nuclides_.empty()) out << QStringLiteral("(no nuclide of the library identified)");
    return out.join('\n') + '\n';
}

QString PeakFitWindow::csvText() const {
    QStringList out;
    out << QStringLiteral("energy_keV,u_energy_keV,centroid_ch,u_centroid_ch,fwhm_keV,u_fwhm_keV,"
                          "fwhm_fitted,net_area,u_net_area,significance,left_ch,right_ch,"
                          "chi2_ndf,multiplet,poor_fit,label");
    for (const auto& p : fit_.peaks) {
        const analysis::FitRegion& g = fit_.regions[std::size_t(p.region)];
        out << QStringList{num(p.energy, 4),
                           num(p.energyUnc, 4),
                           num(p.centroid, 3),
                           num(p.centroidUnc, 3),
                           num(p.fwhm, 4),
                           p.fwhmUnc > 0 ? num(p.fwhmUnc, 4) : QString(),
                           p.fwhmFitted ? QStringLiteral("1") : QStringLiteral("0"),
                           num(p.area, 2),
                           num(p.areaUnc, 2),
                           num(p.significance, 2),
                           QString::number(g.left),
                           QString::number(g.right),
                           num(g.chi2PerNdf(), 3),
                           p.multiplet ? QStringLiteral("1") : QStringLiteral("0"),
                           p.poorFit ? QStringLiteral("1") : QStringLiteral("0"),
                           csvCell(fromStd(p.label))}
                   .join(',');
    }
    return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void PeakFitWindow::copyTables() {
    if (port_.copyText)
        port_.copyText(tableText());
    else if (QClipboard* c = QGuiApplication::clipboard())
        c->setText(tableText());
}

void PeakFitWindow::fail(const QString& text) {
    prompt_.message(text, QStringLiteral("Peak fit"), platform::MessageIcon::Error,
                    platform::MessageButtons::Ok);
}

bool PeakFitWindow::exportCsv() {
    std::optional<QString> name = prompt_.saveFile(QStringLiteral("Export the peak table"),
                                                   lastDir_, QStringLiteral("CSV (*.csv)"));
    if (!name) return false;
    if (QFileInfo(*name).suffix().isEmpty()) *name += QStringLiteral(".csv");
    lastDir_ = QFileInfo(*name).absolutePath();
    return exportCsv(*name);
}

bool PeakFitWindow::exportCsv(const QString& path) {
    QFile f(path);
    const QByteArray bytes = csvText().toUtf8();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        fail(QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

bool PeakFitWindow::savePicture() {
    std::optional<QString> name =
        prompt_.saveFile(QStringLiteral("Save the picture"), lastDir_,
                         QStringLiteral("PNG image (*.png);;SVG picture (*.svg)"));
    if (!name) return false;
    if (QFileInfo(*name).suffix().isEmpty()) *name += QStringLiteral(".png");
    lastDir_ = QFileInfo(*name).absolutePath();
    return savePicture(*name);
}

bool PeakFitWindow::savePicture(const QString& path) {
    const QSize size(1200, 700);
    if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(windowTitle());
        QPainter p;
        if (!p.begin(&svg)) {
            fail(QStringLiteral("Cannot write %1").arg(path));
            return false;
        }
        plot_->draw(p, QRect(QPoint(0, 0), size));
        p.end();
        if (!QFileInfo(path).exists() || QFileInfo(path).size() == 0) {
            fail(QStringLiteral("Cannot write %1").arg(path));
            return false;
        }
        return true;
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        plot_->draw(p, image.rect());
    }
    if (!image.save(path)) {
        fail(QStringLiteral("Cannot write %1 (an image type by its suffix: .png, .jpg, .bmp)")
                 .arg(path));
        return false;
    }
    return true;
}

// The picture over the upper part of the first page, the tables below it in a fixed font.
void PeakFitWindow::paintReport(QPagedPaintDevice& device, QPainter& painter) const {
    const QRect page = painter.viewport();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(8);
    painter.setFont(font);
    const int line = painter.fontMetrics().lineSpacing();
    int y = page.top();
    painter.drawText(QPoint(page.left(), y + line), windowTitle());
    y += 2 * line;
    const QRect picture(page.left(), y, page.width(), page.height() * 2 / 5);
    plot_->draw(painter, picture);
    y = picture.bottom() + line;
    // Columns padded to their widest cell.
    // Columns padded to their widest cell, each table (up to an empty line) on its own.
    const QStringList lines = tableText().split('\n');
    std::vector<std::vector<int>> widths(1);
    for (const QString& l : lines) {
        const QStringList cells = l.split('\t');
        if (l.isEmpty()) widths.emplace_back();
        if (cells.size() < 5) continue;
        std::vector<int>& width = widths.back();
        for (int c = 0; c < cells.size(); ++c) {
            if (std::size_t(c) >= width.size()) width.push_back(0);
            width[std::size_t(c)] = std::max(width[std::size_t(c)], int(cells[c].size()));
        }
    }
    // The widest line fits the page: a smaller font when needed (down to 5 points).
    int widest = 0;
    for (const std::vector<int>& width : widths) {
        int sum = 0;
        for (const int w : width) sum += w + 2;
        widest = std::max(widest, sum);
    }
    const int lineWidth =
        painter.fontMetrics().horizontalAdvance(QString(std::max(widest, 1), QLatin1Char('0')));
    if (lineWidth > page.width()) {
        font.setPointSizeF(std::max(5.0, 8.0 * page.width() / lineWidth));
        painter.setFont(font);
    }
    const int rowHeight = painter.fontMetrics().lineSpacing();
    std::size_t block = 0;
    for (const QString& l : lines) {
        if (l.isEmpty()) ++block;
        QStringList cells = l.split('\t');
        if (cells.size() >= 5)
            for (int c = 0; c < cells.size(); ++c)
                cells[c] = cells[c].leftJustified(widths[block][std::size_t(c)]);
        if (y + rowHeight > page.bottom()) {
            device.newPage();
            y = page.top();
        }
        y += rowHeight;
        painter.drawText(QPoint(page.left(), y), cells.join(QStringLiteral("  ")));
    }
}

void PeakFitWindow::print() {
    const QString job = windowTitle();
    if (port_.print) {
        port_.print(job, [this](QPagedPaintDevice& d, QPainter& p) { paintReport(d, p); });
        return;
    }
    QPrinter printer;
    printer.setDocName(job);
    QPrintDialog dialog(&printer, this);
    if (runDialog_(dialog) != QDialog::Accepted) return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        fail(QStringLiteral("The printer could not begin the document."));
        return;
    }
    paintReport(printer, painter);
    painter.end();
}

} // namespace widgets
