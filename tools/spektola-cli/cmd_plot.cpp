// plot FILE OUT.png|OUT.pdf [--log] [--from CH --to CH] [--spectrum K]
#include "cli.h"
#include "suite_spectrum.h"

#include "render/plot_renderer.h"

#include "common/data_file.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <cstring>
#include <ostream>

namespace cli {

namespace {

constexpr QSize kPlotSize(1000, 560);
constexpr int kMargin = 12;
constexpr int kHeader = 44;
constexpr int kFooter = 28;

// The renderer's plot with the file, title and times above it and the channel range with its
// energies below it (the labels that the programs show around the plot).
QImage framedPlot(const QImage& plot, const QString& header, const QString& subheader,
                  const QString& left, const QString& right) {
    QImage page(plot.width() + 2 * kMargin, plot.height() + kHeader + kFooter + kMargin,
                QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(kMargin, 4, plot.width(), 20), Qt::AlignLeft | Qt::AlignVCenter, header);
    font.setPixelSize(12);
    p.setFont(font);
    p.drawText(QRect(kMargin, 22, plot.width(), 18), Qt::AlignLeft | Qt::AlignVCenter, subheader);
    p.drawImage(kMargin, kHeader, plot);
    const QRect footer(kMargin, kHeader + plot.height() + 4, plot.width(), kFooter - 8);
    p.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, left);
    p.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, right);
    return page;
}

QString channelLabel(const formats::SuiteSpectrum& s, int ch) {
    const mca::McaStatus& r = s.record;
    const double e = (double(r.energyA) * ch + double(r.energyB)) * ch + double(r.energyC);
    return QStringLiteral("ch %1  (%2 keV)").arg(ch).arg(e, 0, 'f', 1);
}

} // namespace

int runPlot(Context& ctx) {
    const ArgParser args(ctx.args, {"--log"}, {"--from", "--to", "--spectrum"});
    const auto& files = args.positional(2, 2);
    const QString out = QString::fromLocal8Bit(files[1].c_str());
    const QString suffix = QFileInfo(out).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("pdf"))
        throw UsageError(files[1] + ": OUT.png or OUT.pdf expected");
    const auto from = args.integer("--from", 0, formats::kSuiteMaxChannels - 1);
    const auto to = args.integer("--to", 0, formats::kSuiteMaxChannels - 1);
    if (from && to && *to <= *from) throw UsageError("--to must lie above --from");

    LoadedSuiteSpectrum in = loadSuiteSpectrum(ctx, files[0], spectrumOption(args));
    formats::SuiteSpectrum& s = in.suite;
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

    mca::McaStatus& record = s.record;
    record.autoScale = 1; // fit the full scale to the counts shown
    render::SlotView view;
    render::initSlotView(view, s.channels, record);
    view.linear = args.flag("--log") ? 0 : 1;
    view.start = first;
    view.width = last - first + 1;
    view.cursor = first + view.width / 2;
    render::PlotSource source;
    source.counts = s.counts;
    source.channels = s.channels;
    source.record = &record;
    source.setup = &record;
    source.view = &view;
    render::PlotRenderer renderer(kPlotSize);
    renderer.setSource(source);
    renderer.fitFullScale();
    for (int pass = 0; pass < 40 && renderer.refresh().pass != render::PassResult::Complete;
         ++pass) {
    }

    const formats::Spectrum& spectrum = in.file.spectrum;
    QString header = QFileInfo(QString::fromLocal8Bit(files[0].c_str())).fileName();
    if (!spectrum.title.empty())
        header += QStringLiteral("  —  ") + QString::fromStdString(spectrum.title);
    QString sub = QStringLiteral("live %1 s, real %2 s")
                      .arg(QString::fromStdString(formats::shortestText(spectrum.liveTime)),
                           QString::fromStdString(formats::shortestText(spectrum.realTime)));
    if (spectrum.start)
        sub +=
            QStringLiteral(", start ") + QString::fromStdString(formats::isoText(*spectrum.start));
    sub += QStringLiteral(", %1 scale, %2 channels, total %3 counts")
               .arg(view.linear ? QStringLiteral("linear") : QStringLiteral("log"))
               .arg(s.channels)
               .arg(qulonglong(spectrum.total()));
    const QImage page = framedPlot(renderer.image(), header, sub, channelLabel(s, view.start),
                                   channelLabel(s, view.start + view.width - 1));

    // Drawn into memory, then written as a new file renamed over OUT: a link at OUT is replaced,
    // never followed, and OUT is either its old file or the complete new one.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool ok = false;
    if (suffix == QLatin1String("png")) {
        ok = page.save(&buffer, "PNG");
    } else {
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setResolution(150);
        QPainter painter;
        ok = painter.begin(&pdf);
        if (ok) {
            const QRect area = painter.viewport();
            const QSize fitted = page.size().scaled(area.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRect(area.topLeft(), fitted), page);
            ok = painter.end();
        }
    }
    if (!ok) throw Failure(files[1] + ": the image could not be drawn");
    buffer.close();
    const QByteArray& bytes = buffer.data();
    if (const int err = mca::replaceFile(
            files[1], std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                std::size_t(bytes.size())));
        err != 0)
        throw Failure(files[1] + ": " + std::strerror(err));
    ctx.out << files[1] << ": " << s.channels << " channels, channels " << view.start << " to "
            << view.start + view.width - 1 << " drawn\n";
    return kExitOk;
}

} // namespace cli
