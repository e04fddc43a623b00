// SPDX-License-Identifier: Apache-2.0
// plot FILE OUT.png|OUT.pdf|OUT.svg [--log] [--from CH --to CH] [--spectrum K]
#include "cli.h"
#include "suite_spectrum.h"

#include "common/data_file.h"
#include "common/energy_calibration.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

namespace cli {

namespace {

// The page in drawing units: pixels of a PNG at scale 1, points of the SVG, scaled onto an A4
// landscape page in a PDF.
constexpr double kWidth = 1100;
constexpr double kHeight = 640;
const QRectF kFrame(86, 92, 990, 472); // the plot area

// A tick step of 1, 2 or 5 times a power of ten that gives at most about `ticks` ticks.
double niceStep(double range, int ticks) {
    if (!(range > 0)) return 1;
    const double raw = range / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9)) return m * power;
    return 10 * power;
}

QString numberText(double v) {
    return QString::number(v, 'g', 12);
}

// "1", "10", ... "100000", then "1e6" and up: the labels of a logarithmic count axis.
QString decadeText(int decade) {
    if (decade <= 5) return QString::number(qlonglong(std::llround(std::pow(10.0, decade))));
    return QStringLiteral("1e%1").arg(decade);
}

struct Plot {
    QString header, subheader;
    std::span<const int32_t> counts;
    int first = 0, last = 0; // channels drawn
    bool log = false;
    mca::EnergyCalibration calibration; // energy of a channel's centre, keV
    std::vector<std::pair<int, int>> rois;

    int channels() const { return last - first + 1; }
    double x(double channelEdge) const {
        return kFrame.left() + (channelEdge - first) * kFrame.width() / channels();
    }
    // The count axis: 0 .. top (linear) or 10^0 .. 10^decades (log).
    double top = 1;
    int decades = 1;
    double y(double count) const {
        if (log) {
            const double d = count < 1 ? 0 : std::log10(count) / decades;
            return kFrame.bottom() - std::clamp(d, 0.0, 1.0) * kFrame.height();
        }
        return kFrame.bottom() - std::clamp(count / top, 0.0, 1.0) * kFrame.height();
    }
    double energy(double ch) const { return calibration.energy(ch); }
    // The energy axis needs energies that rise over the channels drawn.
    bool calibrated() const {
        return !calibration.isZero() && calibration.notInvertible(first - 0.5, last + 0.5).empty();
    }
    // The channel position (centre convention) of energy e inside the range drawn.
    double channelOf(double e) const {
        return std::clamp(calibration.channel(e).value_or(first - 0.5), first - 0.5, last + 0.5);
    }
};

QFont fontOf(double size) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(size));
    return font;
}

void drawPlot(QPainter& p, const Plot& plot) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, kWidth, kHeight), Qt::white);
    p.setPen(Qt::black);
    p.setFont(fontOf(16));
    p.drawText(QRectF(kFrame.left(), 6, kFrame.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
               plot.header);
    p.setFont(fontOf(13));
    p.drawText(QRectF(kFrame.left(), 28, kFrame.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
               plot.subheader);

    // ROIs of the file as light bands behind the spectrum.
    for (const auto& [lo, hi] : plot.rois) {
        const int from = std::max(lo, plot.first), to = std::min(hi, plot.last);
        if (from > to) continue;
        p.fillRect(
            QRectF(QPointF(plot.x(from), kFrame.top()), QPointF(plot.x(to + 1), kFrame.bottom())),
            QColor(255, 228, 170));
    }

    const QPen tickPen(Qt::black, 1.0);
    const QPen gridPen(QColor(215, 215, 215), 0.8);
    p.setFont(fontOf(12));

    // Count axis with its grid.
    p.setPen(tickPen);
    const auto countTick = [&](double yy, const QString& label) {
        p.setPen(gridPen);
        p.drawLine(QPointF(kFrame.left(), yy), QPointF(kFrame.right(), yy));
        p.setPen(tickPen);
        p.drawLine(QPointF(kFrame.left() - 6, yy), QPointF(kFrame.left(), yy));
        p.drawText(QRectF(0, yy - 9, kFrame.left() - 10, 18), Qt::AlignRight | Qt::AlignVCenter,
                   label);
    };
    if (plot.log) {
        for (int d = 0; d <= plot.decades; ++d) {
            countTick(plot.y(std::pow(10.0, d)), decadeText(d));
            if (d == plot.decades) break;
            for (int m = 2; m <= 9; ++m) {
                const double yy = plot.y(m * std::pow(10.0, d));
                p.drawLine(QPointF(kFrame.left() - 3, yy), QPointF(kFrame.left(), yy));
            }
        }
    } else {
        const double step = niceStep(plot.top, 8);
        for (double v = 0; v <= plot.top * (1 + 1e-9); v += step)
            countTick(plot.y(v), numberText(v));
    }
    p.save();
    p.translate(16, kFrame.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-100, -10, 200, 20), Qt::AlignCenter,
               plot.log ? QStringLiteral("counts (log)") : QStringLiteral("counts"));
    p.restore();

    // Channel axis along the bottom: ticks at channel edges.
    const double chStep = std::max(1.0, niceStep(plot.channels(), 10));
    for (double ch = std::ceil(plot.first / chStep) * chStep; ch <= plot.last + 1; ch += chStep) {
        const double xx = plot.x(ch);
        p.drawLine(QPointF(xx, kFrame.bottom()), QPointF(xx, kFrame.bottom() + 6));
        p.drawText(QRectF(xx - 40, kFrame.bottom() + 8, 80, 18), Qt::AlignCenter, numberText(ch));
    }
    p.drawText(QRectF(kFrame.left(), kFrame.bottom() + 28, kFrame.width(), 20), Qt::AlignCenter,
               QStringLiteral("channel"));

    // Energy axis along the top when the file is calibrated.
    if (plot.calibrated()) {
        const double e0 = plot.energy(plot.first - 0.5), e1 = plot.energy(plot.last + 0.5);
        const double eStep = niceStep(e1 - e0, 10);
        for (double e = std::ceil(e0 / eStep) * eStep; e <= e1; e += eStep) {
            const double xx = plot.x(plot.channelOf(e) + 0.5);
            p.drawLine(QPointF(xx, kFrame.top() - 6), QPointF(xx, kFrame.top()));
            p.drawText(QRectF(xx - 40, kFrame.top() - 24, 80, 18), Qt::AlignCenter,
                       numberText(std::abs(e) < eStep * 1e-9 ? 0.0 : e));
        }
        p.drawText(QRectF(kFrame.right() - 200, 48, 200, 18), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("energy (keV)"));
    }

    // The spectrum as steps: each channel a level over its width, joined by risers.
    QPainterPath steps;
    for (int ch = plot.first; ch <= plot.last; ++ch) {
        const double yy = plot.y(plot.counts[std::size_t(ch)]);
        if (ch == plot.first)
            steps.moveTo(plot.x(ch), yy);
        else
            steps.lineTo(plot.x(ch), yy);
        steps.lineTo(plot.x(ch + 1), yy);
    }
    p.save();
    p.setClipRect(kFrame);
    p.setPen(QPen(QColor(0, 0, 160), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(steps);
    p.restore();

    p.setPen(tickPen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(kFrame);
}

} // namespace

int runPlot(Context& ctx) {
    const ArgParser args(ctx.args, {"--log"}, {"--from", "--to", "--spectrum"});
    const auto& files = args.positional(2, 2);
    const QString out = QString::fromLocal8Bit(files[1].c_str());
    const QString suffix = QFileInfo(out).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("pdf") &&
        suffix != QLatin1String("svg"))
        throw UsageError(files[1] + ": OUT.png, OUT.pdf or OUT.svg expected");
    const auto from = args.integer("--from", 0, formats::kSuiteMaxChannels - 1);
    const auto to = args.integer("--to", 0, formats::kSuiteMaxChannels - 1);
    if (from && to && *to <= *from) throw UsageError("--to must lie above --from");

    LoadedSuiteSpectrum in = loadSuiteSpectrum(ctx, files[0], spectrumOption(args));
    const formats::SuiteSpectrum& s = in.suite;
    const int first = int(from.value_or(0));
    const int last = int(std::min<long long>(to.value_or(s.channels - 1), s.channels - 1));
    if (first >= s.channels || last <= first)
        throw UsageError("--from/--to: the spectrum has channels 0 to " +
                         std::to_string(s.channels - 1));

    // Drawing needs a GUI application; without a display the offscreen platform serves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "spektola-cli";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    Plot plot;
    plot.counts = std::span<const int32_t>(s.counts.data(), std::size_t(s.channels));
    plot.first = first;
    plot.last = last;
    plot.log = args.flag("--log");
    const mca::McaStatus& r = s.record;
    plot.calibration = mca::EnergyCalibration::fromRecord(r);
    for (int k = 1; k < mca::kRoiTableSize; ++k)
        if (r.roiLower[k] > 0 && r.roiUpper[k] >= r.roiLower[k])
            plot.rois.emplace_back(r.roiLower[k], r.roiUpper[k]);
    const int32_t highest =
        *std::max_element(plot.counts.begin() + first, plot.counts.begin() + last + 1);
    if (plot.log) {
        plot.decades = std::max(1, int(std::ceil(std::log10(std::max(highest, 1)) + 1e-12)));
        if (std::pow(10.0, plot.decades) <= highest) ++plot.decades;
    } else {
        const double step = niceStep(std::max(1.0, highest * 1.05), 8);
        plot.top = std::max(step, std::ceil(std::max(1.0, highest * 1.05) / step) * step);
    }

    const formats::Spectrum& spectrum = in.file.spectrum;
    plot.header = QFileInfo(QString::fromLocal8Bit(files[0].c_str())).fileName();
    if (!spectrum.title.empty())
        plot.header += QStringLiteral("  —  ") + QString::fromStdString(spectrum.title);
    // The file's times in seconds (a .dat file counts them in its time unit).
    QString sub = QStringLiteral("live %1 s, real %2 s")
                      .arg(QString::fromStdString(formats::shortestText(spectrum.liveTime)),
                           QString::fromStdString(formats::shortestText(spectrum.realTime)));
    if (spectrum.start)
        sub +=
            QStringLiteral(", start ") + QString::fromStdString(formats::isoText(*spectrum.start));
    sub += QStringLiteral(", %1 scale, %2 channels, total %3 counts")
               .arg(plot.log ? QStringLiteral("log") : QStringLiteral("linear"))
               .arg(s.channels)
               .arg(qulonglong(spectrum.total()));
    if (!plot.calibrated()) sub += QStringLiteral(", no energy calibration");
    plot.subheader = sub;

    // Drawn into memory, then put in place as a new file: a link at OUT is replaced, its target
    // left alone.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool ok = false;
    if (suffix == QLatin1String("png")) {
        // Twice the drawing units, for sharp text on screens of high density.
        QImage image(int(2 * kWidth), int(2 * kHeight), QImage::Format_RGB32);
        QPainter painter;
        if (painter.begin(&image)) {
            painter.scale(2, 2);
            drawPlot(painter, plot);
            painter.end();
            ok = image.save(&buffer, "PNG");
        }
    } else if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(int(kWidth), int(kHeight)));
        svg.setViewBox(QRectF(0, 0, kWidth, kHeight));
        svg.setTitle(plot.header);
        svg.setDescription(plot.subheader);
        QPainter painter;
        if (painter.begin(&svg)) {
            drawPlot(painter, plot);
            ok = painter.end();
        }
    } else {
        // Vectors and text on an A4 landscape page: the text of the PDF reads back as text.
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setResolution(1200);
        pdf.setTitle(plot.header);
        pdf.setCreator(QStringLiteral("spektola-cli"));
        QPainter painter;
        if (painter.begin(&pdf)) {
            const QRect area = painter.viewport();
            const QSize fitted =
                QSize(int(kWidth), int(kHeight)).scaled(area.size(), Qt::KeepAspectRatio);
            painter.setViewport(QRect(area.topLeft(), fitted));
            painter.setWindow(0, 0, int(kWidth), int(kHeight));
            drawPlot(painter, plot);
            ok = painter.end();
        }
    }
    if (!ok) throw Failure(files[1] + ": the plot could not be drawn");
    buffer.close();
    const QByteArray& bytes = buffer.data();
    if (const int err = mca::replaceFile(
            files[1], std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                std::size_t(bytes.size())));
        err != 0)
        throw Failure(files[1] + ": " + std::strerror(err));
    ctx.out << files[1] << ": " << s.channels << " channels, channels " << first << " to " << last
            << " drawn\n";
    return kExitOk;
}

} // namespace cli
