// SPDX-License-Identifier: Apache-2.0
// The Print menu of the main window (hard copy, data counts, ROI information, MCA status,
// printer setup), the Edit menu's bitmap copy, the refresh beep switch and the print requests of
// job control.
#pragma once

#include "ui/print/print_service.h"

#include <QDateTime>
#include <QImage>
#include <QString>

class QMainWindow;

namespace platform {
class Prompt;
}

namespace spektola {
class TComData;
struct LanguageTexts;
namespace files {
class FileDialogs;
}
namespace print {
struct SlotPrint;
}

namespace ui {

// What the print commands ask of the main window's display and plot.
class PrintWindow {
public:
    virtual ~PrintWindow() = default;
    virtual void pauseDisplay() = 0;  // stops the display timer
    virtual void resumeDisplay() = 0; // starts it again
    // Marks the plot's layout dirty and redraws it into the paint box.
    virtual void redrawPlot() = 0;
    virtual QImage plotImage() const = 0; // null when there is no plot
    // While on, the window paints its plot as vectors (for a hard copy at the page's
    // resolution) instead of copying the plot's image.
    virtual void setVectorPlot(bool /*on*/) {}
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
};

struct PrintContext {
    QMainWindow& window;
    TComData& data;
    const LanguageTexts& language;
    platform::Prompt& prompt;
    files::FileDialogs& dialogs;
    PrintService& service;
    PrintWindow& display;
};

class PrintCommands {
public:
    explicit PrintCommands(PrintContext context);

    void hardCopy();       // "ﾊｰﾄﾞｺﾋﾟｰ(&H)..."
    void dataCounts();     // "ﾃﾞｰﾀｶｳﾝﾄ(&D)..."
    void roiInformation(); // "ﾛｲ情報(&R)..."
    void mcaStatus();      // "MCA測定情報(&M)"
    void printerSetup();   // "ﾌﾟﾘﾝﾀ設定(&S)..."
    void bitmapCopy(); // "ﾋﾞｯﾄﾏｯﾌﾟﾃﾞｰﾀのｺﾋﾟｰ(&B)": leaves a copy request
    void toggleBeep(); // "ﾋﾞｰﾌﾟ音 鳴/非鳴(&B)"
    bool beepOn() const;

    // Job control: the black-on-white hard copy and the ROI print (n, or -1 for all) without
    // dialogs. False when nothing was printed.
    bool jobHardCopy();
    bool jobRoiPrint(int roi);

    // The display refresh carries out a pending bitmap copy ('F' window, 'S' plot).
    void serveCopyRequest();
    char copyRequest() const { return copyRequest_; }

private:
    bool printHardCopy(bool blackOnWhite, const QString& jobName);
    print::SlotPrint currentSlot() const;
    QString message(int index) const;

    PrintContext c_;
    char copyRequest_ = 0;
};

} // namespace ui
} // namespace spektola
