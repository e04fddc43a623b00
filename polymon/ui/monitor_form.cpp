// SPDX-License-Identifier: Apache-2.0
#include "ui/monitor_form.h"

#include "common/cp932.h"
#include "common/paths.h"
#include "platform/prompt.h"
#include "render/cursor_rules.h"
#include "render/image_side_file.h"
#include "render/palette.h"
#include "render/plot_keys.h"
#include "widgets/audio_input_dialog.h"
#include "widgets/colour_dialog.h"
#include "widgets/small_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace polymon {

using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

MonitorPlot::MonitorPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PaintBox1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(64, 64);
}

void MonitorPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image);
}

void MonitorPlot::mousePressEvent(QMouseEvent* e) {
    emit pressed(e->button(), static_cast<int>(e->position().x()));
}

void MonitorPlot::mouseMoveEvent(QMouseEvent* e) {
    emit moved(static_cast<int>(e->position().x()));
}

void MonitorPlot::mouseReleaseEvent(QMouseEvent* e) {
    emit released(e->button(), static_cast<int>(e->position().x()));
}

void MonitorPlot::resizeEvent(QResizeEvent*) {
    emit resized(size());
}

namespace {

QLabel* value(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(56);
    return l;
}

// The range dialog of the text copy: two channels of at most four digits; Enter is the OK
// button's (it does not move to the next field).
std::optional<std::pair<int, int>> rangeDialog(QWidget* parent, int low, int high,
                                               const widgets::DialogRunner& run) {
    widgets::TOKRightDlg1 d(parent);
    d.setObjectName(QStringLiteral("frmCopyTextData"));
    d.setTexts(QStringLiteral("Copy Text Data"), QStringLiteral("Start Ch"),
               QStringLiteral("End Ch"));
    d.useTextCopyLayout();
    d.setEnterMovesFocus(false);
    d.setFixedWidth(195);
    d.lowerEdit->setText(QString::number(low));
    d.upperEdit->setText(QString::number(high));
    if (run(d) != QDialog::Accepted) return std::nullopt;
    return d.values();
}

// The cursor jump: the range dialog with one field of at most ten characters, digits and ".".
std::optional<QString> jumpDialog(QWidget* parent, const widgets::DialogRunner& run) {
    widgets::TOKRightDlg1 d(parent);
    d.setObjectName(QStringLiteral("frmCopyTextData"));
    d.setTexts(QStringLiteral("Curs Jump"), QStringLiteral("Eng. value"), QString());
    d.useCursorJumpLayout();
    d.lowerEdit->setGeometry(92, d.lowerEdit->y(), 69, d.lowerEdit->height());
    d.setEnterMovesFocus(false);
    if (run(d) != QDialog::Accepted) return std::nullopt;
    return d.lowerEdit->text();
}

} // namespace

TMainForm::TMainForm(Controller& controller, platform::Prompt& prompt,
                     widgets::DialogRunner& runDialog, QWidget* parent)
    : QMainWindow(parent), controller_(controller), prompt_(prompt), runDialog_(runDialog),
      view_(controller) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("USB MCA monitoring program for windows"));
    setWindowFlag(Qt::Window);
    setMinimumSize(287, 239);
    auto* central = new QWidget(this);
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* left = new QVBoxLayout;

    auto* info = new QGroupBox(QStringLiteral("Meas. information"), central);
    auto* grid = new QGridLayout(info);
    lblMCANum_ = value(QStringLiteral("lblMCANum"), info);
    label8_ = value(QStringLiteral("Label8"), info);
    label9_ = value(QStringLiteral("Label9"), info);
    label17_ = value(QStringLiteral("Label17"), info);
    label17_->setToolTip(QStringLiteral("Preset time"));
    edtCmnt_ = new QLineEdit(info);
    edtCmnt_->setObjectName(QStringLiteral("edtCmnt"));
    edtCmnt_->setMaxLength(63); // the module block holds 63 bytes
    grid->addWidget(new QLabel(QStringLiteral("MCA Number"), info), 0, 0);
    grid->addWidget(lblMCANum_, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Acq. mode"), info), 0, 1);
    grid->addWidget(label8_, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Mem. size"), info), 1, 1);
    grid->addWidget(label9_, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("PT:"), info), 0, 3);
    grid->addWidget(label17_, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Comment"), info), 1, 3);
    grid->addWidget(edtCmnt_, 1, 4);
    left->addWidget(info);

    plot_ = new MonitorPlot(central);
    left->addWidget(plot_, 1);
    auto* strip = new QWidget(central);
    strip->setObjectName(QStringLiteral("pnlDispChn"));
    strip->setAutoFillBackground(true);
    auto* sl = new QHBoxLayout(strip);
    sl->setContentsMargins(2, 0, 2, 0);
    strtChn_ = new QLabel(strip);
    strtChn_->setObjectName(QStringLiteral("StrtChnLbl"));
    chn_ = new QLabel(strip);
    chn_->setObjectName(QStringLiteral("ChnLbl"));
    egn_ = new QLabel(strip);
    egn_->setObjectName(QStringLiteral("EgnLbl"));
    kev_ = new QLabel(strip);
    kev_->setObjectName(QStringLiteral("KEV"));
    cnt_ = new QLabel(strip);
    cnt_->setObjectName(QStringLiteral("CntLbl"));
    endChn_ = new QLabel(strip);
    endChn_->setObjectName(QStringLiteral("EndChnLbl"));
    auto* curs = new QLabel(QStringLiteral("Curs :"), strip);
    sl->addWidget(strtChn_);
    sl->addStretch();
    for (QLabel* l : {curs, chn_, egn_, kev_, cnt_}) sl->addWidget(l);
    sl->addStretch();
    sl->addWidget(endChn_);
    strtChn_->installEventFilter(this);
    endChn_->installEventFilter(this);
    left->addWidget(strip);
    outer->addLayout(left, 1);

    auto* panel = new QWidget(central);
    panel->setObjectName(QStringLiteral("Panel8"));
    panel->setFixedWidth(117);
    auto* pl = new QVBoxLayout(panel);
    listBox_ = new QWidget(panel);
    listBox_->setObjectName(QStringLiteral("ListBox1"));
    listBox_->setFocusPolicy(Qt::StrongFocus);
    listBox_->setFixedHeight(8);
    const std::pair<const char*, const char*> buttons[] = {
        {"Button2", "Lo&g/Liner"}, {"Button3", "△ &up"},     {"Button4", "▽ &dn"},
        {"Button18", "< &exp >"},  {"Button19", "> &cmp <"}, {"Button1", "L&ine/Dot"}};
    const std::function<void()> actions[] = {
        [this] { toggleLogLinear(); }, [this] { fullScaleUp(); }, [this] { fullScaleDown(); },
        [this] { zoomIn(); },          [this] { zoomOut(); },     [this] { toggleLinesDots(); }};
    for (int i = 0; i < 6; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(buttons[i].second), panel);
        b->setObjectName(QString::fromLatin1(buttons[i].first));
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, actions[i]);
        pl->addWidget(b);
    }
    pl->addStretch();
    pl->addWidget(listBox_);
    outer->addWidget(panel);
    setCentralWidget(central);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));

    QMenu* file = menuBar()->addMenu(QStringLiteral("File(&f)"));
    file->addAction(QStringLiteral("File &Write..."), this, &TMainForm::fileWrite);
    file->addAction(QStringLiteral("&Export..."), this, &TMainForm::exportSpectrum);
    file->addAction(QStringLiteral("Peak fi&t..."), this, &TMainForm::peakFit);
    file->addAction(QStringLiteral("&Close"), this, &QWidget::close);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit(&b)"));
    edit->addAction(QStringLiteral("Copy &Bitmap Data"), this, &TMainForm::copyBitmapData);
    edit->addAction(QStringLiteral("Copy &Text Data..."), this, &TMainForm::copyTextData);
    edit->addAction(QStringLiteral("&Copy Data File"), this, &TMainForm::copyDataFile);
    QMenu* setup = menuBar()->addMenu(QStringLiteral("Setup(&p)"));
    setup->addAction(QStringLiteral("C&urs Jump... \"=\""), this, &TMainForm::cursorJump);
    // A sound-card module's input setup, offered only for such a module.
    QAction* soundCard =
        setup->addAction(QStringLiteral("&Sound-card input..."), this, &TMainForm::soundCardInput);
    soundCard->setObjectName("SoundCardAction");
    connect(setup, &QMenu::aboutToShow, this, [this, soundCard] {
        const int m = controller_.currentModule;
        soundCard->setVisible(m >= 1 && m <= kLastModule &&
                              widgets::isSoundCardModule(controller_.device(m).handle()));
    });
    QMenu* misc = menuBar()->addMenu(QStringLiteral("Misc(&v)"));
    misc->addAction(QStringLiteral("Color &Set..."), this, &TMainForm::colourSet);
    frame_ = misc->addAction(QStringLiteral("&Frame ON/OFF"), this, &TMainForm::toggleFrame);
    frame_->setCheckable(true);
    misc->addAction(QStringLiteral("&Clear Marker"), this, &TMainForm::clearMarkers);

    connect(plot_, &MonitorPlot::resized, this, [this](QSize s) {
        view_.resize(s);
        // The count label's right edge: the time values ("%8ld   ", drawn 22 pixels left of
        // it) end inside the plot.
        const int value =
            QFontMetrics(view_.font()).horizontalAdvance(QStringLiteral("00000000   "));
        view_.setTimeTextRight(s.width() - 4 - std::max(0, value - 22));
        refresh();
    });
    connect(plot_, &MonitorPlot::pressed, this, [this](Qt::MouseButton b, int) {
        listBox_->setFocus();
        if (b == Qt::LeftButton) dragging_ = true;
    });
    connect(plot_, &MonitorPlot::moved, this, [this](int x) {
        if (!dragging_) return;
        if (view_.cursorAtPixel(x)) showLabels();
    });
    connect(plot_, &MonitorPlot::released, this, [this](Qt::MouseButton b, int x) {
        if (b == Qt::LeftButton) {
            dragging_ = false;
            view_.cursorAtPixel(x);
        } else if (b == Qt::RightButton && view_.addMarker()) {
            prompt_.beep();
        }
        refresh();
    });
    connect(edtCmnt_, &QLineEdit::textEdited, this, [this](const QString& t) {
        edtCmnt_->setToolTip(t);
        // The box may still hold another module's text when the current module changed since
        // it was filled: it is refilled first, and the keystroke is not written anywhere.
        if (commentModule_ != controller_.currentModule) {
            syncComment();
            return;
        }
        const int m = commentModule_;
        if (m >= 1 && m <= kLastModule) setBlockComment(controller_.block(m), mca::toCp932(t, 63));
    });
    resize(560, 420);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    view_.markers().count = 0;
    frame_->setChecked(controller_.record(0).frameDisplay == 1);
    open_ = true;
    commentModule_ = 0; // filled anew
    refresh();
    listBox_->setFocus();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    open_ = false;
    event->accept();
}

void TMainForm::refresh() {
    ++refreshes_;
    view_.refresh();
    showPlot();
    showLabels();
    syncComment();
    serveCopyRequest();
}

void TMainForm::soundCardInput() {
    const int m = controller_.currentModule;
    if (m < 1 || m > kLastModule) return;
    widgets::AudioInputDialog dialog([this, m] { return controller_.device(m).handle(); },
                                     QString::fromStdString(controller_.device(m).serial()), this);
    runDialog_(dialog);
}

void TMainForm::syncComment() {
    const int m = controller_.currentModule;
    if (m < 1 || m > kLastModule) return;
    const QString text = mca::fromCp932(blockComment(controller_.block(m)));
    if (m == commentModule_ && (edtCmnt_->hasFocus() || edtCmnt_->text() == text)) return;
    commentModule_ = m;
    edtCmnt_->setText(text);
    edtCmnt_->setToolTip(text);
}

void TMainForm::serveCopyRequest() {
    if (!copyRequest_) return;
    const char request = copyRequest_;
    copyRequest_ = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QImage image = request == 'F' ? grab().toImage() : plot_->image;
    QApplication::clipboard()->setImage(image);
    QApplication::restoreOverrideCursor();
}

void TMainForm::showPlot() {
    plot_->image = view_.image();
    plot_->update();
    applyBackground();
}

void TMainForm::applyBackground() {
    const QColor bg = QColor::fromRgb(view_.background());
    const QColor text = QColor::fromRgb(render::textColourOn(view_.background()));
    // The window's area (the central widget, so that the menu and status bars keep theirs),
    // the button panel, the channel strip and the list box take the background colour; texts on
    // them the colour that reads on it. Edit boxes and buttons keep their own.
    QWidget* central = centralWidget();
    for (QWidget* w : {central, central->findChild<QWidget*>(QStringLiteral("Panel8")),
                       central->findChild<QWidget*>(QStringLiteral("pnlDispChn")), listBox_}) {
        if (!w) continue;
        if (w->palette().color(QPalette::Window) == bg &&
            w->palette().color(QPalette::WindowText) == text)
            continue;
        QPalette p = w->palette();
        p.setColor(QPalette::Window, bg);
        p.setColor(QPalette::WindowText, text);
        w->setAutoFillBackground(true);
        w->setPalette(p);
    }
}

void TMainForm::showLabels() {
    const MonitorLabels& l = view_.labels();
    lblMCANum_->setText(l.moduleNumber);
    label8_->setText(l.mode);
    label9_->setText(l.memorySize);
    label17_->setText(l.preset);
    kev_->setText(l.unit);
    const render::PlotLabels& r = view_.renderer().labels();
    strtChn_->setText(r.startChannel);
    endChn_->setText(r.endChannel);
    chn_->setText(QString::number(view_.view().cursor));
    const int c = view_.view().cursor;
    cnt_->setText(QString::number(c >= 0 && c < static_cast<int>(view_.counts().size())
                                      ? view_.counts()[static_cast<std::size_t>(c)]
                                      : 0) +
                  QStringLiteral(" Cnt"));
    egn_->setText(r.energy);
}

void TMainForm::afterButton() {
    showPlot();
    showLabels();
}

void TMainForm::toggleLogLinear() {
    view_.toggleLogLinear();
    afterButton();
}
void TMainForm::fullScaleUp() {
    view_.fullScaleUp();
    afterButton();
}
void TMainForm::fullScaleDown() {
    view_.fullScaleDown();
    afterButton();
}
void TMainForm::zoomIn() {
    view_.zoomIn();
    afterButton();
}
void TMainForm::zoomOut() {
    view_.zoomOut();
    afterButton();
}
void TMainForm::toggleLinesDots() {
    view_.toggleLinesDots();
    afterButton();
}

void TMainForm::toggleFrame() {
    view_.toggleFrame();
    frame_->setChecked(controller_.record(0).frameDisplay == 1);
    refresh();
}

void TMainForm::clearMarkers() {
    if (prompt_.message(QStringLiteral("All Mark Clear ＯＫ？"), QStringLiteral("Clear mark"),
                        MessageIcon::Question, MessageButtons::OkCancel) != MessageResult::Ok)
        return;
    view_.clearMarkers();
    refresh();
}

void TMainForm::copyTextData() {
    const std::optional<std::pair<int, int>> range = rangeDialog(
        this, view_.view().start, view_.view().start + view_.view().width - 1, runDialog_);
    if (!range) return;
    if (prompt_.message(QStringLiteral("Is the content of Clip Board deleted?"),
                        QStringLiteral("Something is copied in Clip Board"), MessageIcon::Question,
                        MessageButtons::OkCancel) != MessageResult::Ok)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    view_.load();
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(monitorCopyText(view_.record(), view_.counts(),
                                                       view_.module(), range->first, range->second,
                                                       mca::currentDateTime()));
    QApplication::restoreOverrideCursor();
}

void TMainForm::copyDataFile() {
    const std::string path = clipDataFilePath(controller_.startupFolder());
    // The receiving programs end the file name at "(": such a path cannot be handed over.
    if (path.find('(') != std::string::npos) {
        prompt_.message(QStringLiteral("Can't copy data to Clip Board!\nThe folder name contains "
                                       "\"(\": %1")
                            .arg(QString::fromLocal8Bit(path.c_str())),
                        QStringLiteral("Copied in Clip Board."), MessageIcon::Warning,
                        MessageButtons::Ok);
        return;
    }
    view_.load();
    const mca::SpectrumWrite w = writeModuleSpectrumFile(path, view_.record(), view_.counts());
    if (w.result != mca::kSpectrumWritten) {
        prompt_.message(QStringLiteral("Can't copy data to Clip Board!"),
                        QStringLiteral("Copied in Clip Board."), MessageIcon::Warning,
                        MessageButtons::Ok);
        return;
    }
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(clipDataFileText(w.path));
}

void TMainForm::copyBitmapData() {
    const QMimeData* held = QApplication::clipboard()->mimeData();
    if (held && !held->formats().isEmpty() &&
        prompt_.message(QStringLiteral("Is the content of Clip Board deleted?"),
                        QStringLiteral("Something is copied in Clip Board;"), MessageIcon::Question,
                        MessageButtons::OkCancel) != MessageResult::Ok)
        return;
    QApplication::clipboard()->clear();
    view_.renderer().markLayoutDirty();
    widgets::TClearRoiDlg choice(this);
    choice.setObjectName(QStringLiteral("CopyBitmapDlg"));
    choice.setTexts(QStringLiteral("Copy to clipboard"), QStringLiteral("&Main form"),
                    QStringLiteral("&Spectrum area"));
    if (runDialog_(choice) != QDialog::Accepted) return;
    copyRequest_ = choice.allChosen() ? 'F' : 'S';
}

void TMainForm::colourSet() {
    widgets::TChngVColDlg dialog(
        widgets::ColourDialogTexts{QStringLiteral("Change View Color"),
                                   QStringLiteral("Setting Item"),
                                   QStringLiteral("Default"),
                                   QString(),
                                   {QStringLiteral("Spectrum"), QStringLiteral("Back"),
                                    QStringLiteral("Frame"), QStringLiteral("Cursor"),
                                    QStringLiteral("Marker")}},
        1, this);
    widgets::ColourBytes bytes{};
    std::copy_n(controller_.record(0).colours, bytes.size(), bytes.begin());
    dialog.setColours(bytes);
    if (runDialog_(dialog) != QDialog::Accepted) return;
    const widgets::ColourBytes chosen = dialog.colourBytes();
    std::array<uint8_t, 5> roles{};
    std::copy_n(chosen.begin(), roles.size(), roles.begin());
    view_.setColours(roles);
    refresh();
}

void TMainForm::cursorJump() {
    const std::optional<QString> text = jumpDialog(this, runDialog_);
    if (!text) return;
    view_.load();
    const mca::McaStatus& r = view_.record();
    const std::optional<int64_t> ch =
        render::cursorJumpChannel(*text, r.energyA, r.energyB, r.energyC);
    if (!ch) return;
    view_.moveCursor(*ch);
    refresh();
}

void TMainForm::toggleNaturalChannel() {
    if (natural_ && natural_->isVisible()) {
        natural_->hide();
        return;
    }
    if (!natural_) natural_ = new widgets::TFrmNaturalCh(this, false);
    view_.load();
    const render::SlotView& v = view_.view();
    const std::span<const int32_t> counts = view_.counts();
    natural_->updateView(
        counts.first(std::min(counts.size(), static_cast<std::size_t>(view_.memorySize()))),
        v.cursor, v.start, v.width);
    natural_->show();
}

void TMainForm::fileWrite() {
    const int m = controller_.currentModule;
    if (m < 1 || m > kLastModule) return;
    view_.load();
    widgets::TSetCmntDlg comment(this);
    comment.setTexts(QStringLiteral("Set file comment"),
                     QStringLiteral("File comment (Max 63 char.)"));
    comment.setComment(mca::fromCp932(mca::fieldText(view_.record().comment)));
    if (runDialog_(comment) != QDialog::Accepted) return;
    const std::string text = mca::toCp932(comment.comment(), 63);
    controller_.module(m).write(
        [&text](mca::McaStatus& r, acq::Counts&) { mca::setFieldText(r.comment, text); });

    // Asks before overwriting; the current folder stays as it is.
    const std::optional<QString> chosen =
        prompt_.saveFile(QStringLiteral("Save NUBO format SPC data"), lastDir_,
                         QStringLiteral("Nubo Form(*.dat);;All(*.*)"));
    if (!chosen) return;
    const QString name = *chosen;
    lastDir_ = QFileInfo(name).absolutePath();
    view_.load();
    const bool withImage = view_.record().imageSideFile == '1';
    const QString imageName = render::imageSideFileName(name);
    if (withImage && QFileInfo::exists(imageName) &&
        prompt_.message(QStringLiteral("The same Bitmap file exists.Do you overwrite?"),
                        QStringLiteral("Bitmap File Save"), MessageIcon::Warning,
                        MessageButtons::OkCancel) != MessageResult::Ok)
        return;
    const mca::SpectrumWrite w = writeModuleSpectrumFile(QFile::encodeName(name).toStdString(),
                                                         view_.record(), view_.counts());
    // A file that was not written is told in the status bar (no box: the plot goes on).
    if (w.result != mca::kSpectrumWritten)
        statusBar()->showMessage(QStringLiteral(" Not saved: %1 (%2)")
                                     .arg(name, QString::fromLocal8Bit(std::strerror(w.error))));
    if (withImage && !render::writeImageSideFile(plot_->image, imageName))
        statusBar()->showMessage(QStringLiteral(" Not saved: %1").arg(imageName));
}

QImage TMainForm::plotImage() const {
    return plot_->image;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const int c = view_.view().cursor;
        if (watched == strtChn_) view_.moveCursor(c - 1);
        if (watched == endChn_) view_.moveCursor(c + 1);
        showLabels();
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TMainForm::character(QChar ch) {
    const int c = view_.view().cursor;
    switch (render::plotCharacter(ch)) {
    case render::PlotKey::CursorLeft:
        view_.moveCursor(c - 1);
        break;
    case render::PlotKey::CursorRight:
        view_.moveCursor(c + 1);
        break;
    case render::PlotKey::CursorLeft8:
        view_.moveCursor(c - 8);
        break;
    case render::PlotKey::CursorRight8:
        view_.moveCursor(c + 8);
        break;
    case render::PlotKey::AutoScale:
        view_.toggleAutoScale();
        break;
    default:
        return false;
    }
    refresh();
    return true;
}

void TMainForm::keyPressEvent(QKeyEvent* e) {
    if (edtCmnt_->hasFocus()) return QMainWindow::keyPressEvent(e);
    const int c = view_.view().cursor;
    switch (render::plotKey(e->key(), e->modifiers())) {
    case render::PlotKey::CursorLeft:
        if (c > 0) view_.moveCursor(c - 1);
        showLabels();
        return;
    case render::PlotKey::CursorRight:
        if (c < view_.memorySize() - 1) view_.moveCursor(c + 1);
        showLabels();
        return;
    case render::PlotKey::Up:
        if (view_.listUp()) afterButton();
        return;
    case render::PlotKey::Down:
        if (view_.listDown()) afterButton();
        return;
    default:
        break;
    }
    if (!e->text().isEmpty() && character(e->text().front())) return;
    QMainWindow::keyPressEvent(e);
}

void TMainForm::keyReleaseEvent(QKeyEvent* e) {
    // X11 auto-repeat sends release and press pairs: an action runs once per key.
    if (e->isAutoRepeat() || edtCmnt_->hasFocus()) return QMainWindow::keyReleaseEvent(e);
    switch (render::plotKey(e->key(), e->modifiers())) {
    case render::PlotKey::FullScaleUp:
        view_.fullScaleUp();
        break;
    case render::PlotKey::FullScaleDown:
        view_.fullScaleDown();
        break;
    case render::PlotKey::Insert:
        if (view_.addMarker()) prompt_.beep();
        break;
    case render::PlotKey::Delete:
        clearMarkers();
        return;
    case render::PlotKey::AutoScale:
        view_.toggleAutoScale();
        break;
    case render::PlotKey::ZoomIn:
        view_.zoomIn();
        break;
    case render::PlotKey::ZoomOut:
        view_.zoomOut();
        break;
    case render::PlotKey::LogLinear:
        view_.toggleLogLinear();
        break;
    case render::PlotKey::NaturalChannel:
        toggleNaturalChannel();
        return;
    default:
        if (widgets::isShiftMinus(e)) {
            cursorJump();
            return;
        }
        return QMainWindow::keyReleaseEvent(e);
    }
    afterButton();
}

} // namespace polymon
