// SPDX-License-Identifier: Apache-2.0
// Plotwerk's command line and spectrum file: the first line of the input holds the arguments
// (separated by tabs), the rest is the spectrum file. Whatever is accepted is drawn on a page.
#include "common/spectrum_file.h"
#include "plot_args.h"
#include "plot_page.h"
#include "support/fuzz_file.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_plotwerk";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;

    size_t lineEnd = 0;
    while (lineEnd < size && data[lineEnd] != '\n') ++lineEnd;
    const QString line =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(lineEnd));
    QStringList args = line.split(u'\t', Qt::SkipEmptyParts);
    const size_t fileStart = lineEnd < size ? lineEnd + 1 : size;
    FuzzFile file(data + fileStart, size - fileStart);
    if (!args.isEmpty()) args[0] = QString::fromStdString(file.path()) + args[0];

    const plotwerk::ParsedArgs parsed = plotwerk::parseArguments(args);
    if (parsed.kind != plotwerk::ArgsKind::Plot) return 0;
    const plotwerk::PlotParams& p = parsed.params;
    if (p.width < 1 || p.start < 0 || p.start + p.width > mca::kMaxChannels || !(p.high > 0))
        std::abort();
    (void)plotwerk::verticalRangeText(p);
    const std::optional<plotwerk::Spectrum> s = plotwerk::readSpectrum(p.path);
    if (!s) return 0;
    if (!mca::isUsableChannelCount(s->channels, 64)) std::abort();
    QImage page(620, 877, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    QPainter painter(&page);
    plotwerk::drawPlotPage(painter, page.width(), page.height(), p, *s);
    return 0;
}
