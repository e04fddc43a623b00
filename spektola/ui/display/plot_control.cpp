// SPDX-License-Identifier: Apache-2.0
#include "ui/display/plot_control.h"
#include "acquisition/message_ids.h"

#include "acquisition/acquisition_control.h"
#include "acquisition/language_file.h"
#include "common/cp932.h"
#include "platform/prompt.h"
#include "ui/commands/command_table.h"
#include "ui/display/display_dialogs.h"
#include "ui/display/paint_box.h"
#include "ui/display/plot_input.h"
#include "ui/files/file_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>

#include <algorithm>

namespace spektola {
namespace {

// The spectrum selection's buttons and the slot each shows.
using ui::CommandId;
constexpr std::pair<CommandId, int> kSlotButtons[] = {{CommandId::RadioButton1, kWorkSlot},
                                                      {CommandId::RadioButton2, kModuleSlot},
                                                      {CommandId::RadioButton6, kCalcSlot},
                                                      {CommandId::RadioButton7, kMemSlot}};

constexpr int kListBoxTag = 0;

int slotIndex(int slot) {
    return std::clamp(slot, 0, kSlotCount - 1);
}

void setBackground(QWidget* w, QRgb colour) {
    if (!w) return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(colour));
    p.setColor(QPalette::Base, QColor::fromRgb(colour));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

PlotControl::PlotControl(QMainWindow& form, ui::CommandTable& commands,
                         widgets::DialogRunner& dialogs, TComData& data,
                         AcquisitionControl& control, platform::Prompt& prompt,
                         const LanguageTexts& language)
    : QObject(&form), execDialog(dialogs), form_(form), commands_(commands), data_(data),
      control_(control), prompt_(prompt), language_(language),
      moduleCounts_(std::make_unique<SpectrumCounts>()) {
    setObjectName(QStringLiteral("PlotControl"));
    renderer_.setHost(this);
    for (int slot = 0; slot < kSlotCount; ++slot)
        data_.display.initialise(slot, data_.channelCount(slot), data_.setup);
    connect(&data_.display, &DisplayModel::changed, this, &PlotControl::viewChanged);
    bindControls();
    input_ = new PlotInput(*this);
}

PlotControl::~PlotControl() = default;

void PlotControl::setModeHandler(char mode, std::unique_ptr<RightButtonMode> handler) {
    input_->setModeHandler(mode, std::move(handler));
}

QMenu* PlotControl::calcPopupMenu() const {
    return commands_.menu(CommandId::CalcPopupMenu);
}

template <class T> T* PlotControl::child(const char* name) const {
    return form_.findChild<T*>(QString::fromLatin1(name));
}

QAction* PlotControl::action(CommandId id) const {
    return commands_.action(id);
}

QRadioButton* PlotControl::radio(CommandId id) const {
    return qobject_cast<QRadioButton*>(commands_.control(id));
}

render::SlotView& PlotControl::view(int slot) {
    return data_.display.edit(slot);
}

int PlotControl::memorySize() const {
    return data_.channelCount(slotIndex(data_.currentSlot));
}

char PlotControl::rightButtonMode() const {
    return data_.setup.rightButton;
}

std::span<const int32_t> PlotControl::counts(int slot) const {
    if (slot == kModuleSlot) return *moduleCounts_;
    return data_.spectra[std::size_t(slotIndex(slot))];
}

// --- binding ---------------------------------------------------------------------------------

void PlotControl::bindControls() {
    paintBox_ = child<TPaintBox>("SPCPntBox");
    comment_ = child<QLineEdit>("edtCmnt");
    scroll_ = child<QScrollBar>("scrbarYScrol");
    scrollPanel_ = child<QWidget>("pnlVScroll");

    // The small list box that takes the keyboard focus from the plot.
    if (auto* info = child<QWidget>("GroupBox4")) {
        listBox_ = new QListWidget(info);
        listBox_->setObjectName(QStringLiteral("ListBox1"));
        listBox_->setGeometry(304, 16, 49, 9);
        listBox_->setFrameShape(QFrame::NoFrame);
        listBox_->setFocusPolicy(Qt::StrongFocus);
        listBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        listBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        listBox_->setProperty("Tag", kListBoxTag);
        // It lies inside the preset panel: the panel, its bar and its label stay on top.
        if (auto* panel = child<QWidget>("Panel3")) listBox_->stackUnder(panel);
    }

    if (scroll_) {
        scroll_->setSingleStep(1);
        scroll_->setPageStep(5);
        connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
            if (!adjustingScroll_) scrollBarMoved(value);
        });
    }

    for (CommandId id : {CommandId::Button1, CommandId::Button2, CommandId::Button3,
                         CommandId::Button4, CommandId::Button18, CommandId::Button19}) {
        if (QWidget* b = commands_.control(id)) {
            commands_.bind(id, [this, b] { plotControlButton(b->property("Tag").toInt()); });
        }
    }
    for (const auto& [id, slot] : kSlotButtons) {
        if (auto* r = radio(id)) {
            r->setProperty("Tag", slot);
            const int s = slot;
            commands_.bind(id, [this, s] { selectSpectrum(s); });
        }
    }
    auto onTrigger = [this](CommandId id, auto fn) { commands_.bind(id, fn); };
    onTrigger(CommandId::DisplayMCA1, [this] { displayMca(); });
    onTrigger(CommandId::DisplayMEM1, [this] { displayMem(); });
    onTrigger(CommandId::MCAtoMEM1, [this] { copyToMem(); });
    onTrigger(CommandId::CursJump1, [this] { cursorJump(); });
    onTrigger(CommandId::ColorSet1, [this] { colourSettings(); });
    onTrigger(CommandId::FrameONOFF1, [this] { toggleFrame(); });
    onTrigger(CommandId::VerticalScrollOnOff1, [this] { toggleVerticalScroll(); });
    onTrigger(CommandId::ROISet1, [this] { setRightButtonMode('0'); });
    onTrigger(CommandId::SetMarker1, [this] { setRightButtonMode('1'); });
    onTrigger(CommandId::Spccursmove1, [this] { setRightButtonMode('2'); });
    onTrigger(CommandId::CalcMenu, [this] { setRightButtonMode('3'); });
    onTrigger(CommandId::ClearMarker1, [this] { clearMarkers(); });
    // The pop-up twins (MCA4, MEM2, ReadFile4) run the same commands.
    onTrigger(CommandId::MCA2, [this] { overlapItem(OverlapSource::Mca); });
    onTrigger(CommandId::MEM1, [this] { overlapItem(OverlapSource::Memory); });
    onTrigger(CommandId::ReadFile2, [this] { overlapItem(OverlapSource::File); });
}

void PlotControl::onStartupDone() {
    startupSeen_ = true;
    if (!initialised_) initialise();
    // The comment is the setup record's after start-up.
    refreshPlot();
}

void PlotControl::initialise() {
    initialised_ = true;
    // Every slot's whole memory, as the main window set the module slot's window after loading
    // the setup (remote commands and drops are taken only once start-up has finished).
    for (int slot = 0; slot < kSlotCount; ++slot)
        data_.display.initialise(slot, data_.channelCount(slot), data_.setup);
    renderer_.setFullScaleStep(render::kFirstStep);
    setRightButtonMode(data_.setup.rightButton >= '0' && data_.setup.rightButton <= '3'
                           ? data_.setup.rightButton
                           : '0');
    markers_.clear();

    if (QAction* a = action(CommandId::DisplayMCA1))
        a->setChecked(data_.currentSlot == kModuleSlot);
    if (QAction* a = action(CommandId::DisplayMEM1))
        a->setChecked(data_.currentSlot != kModuleSlot);
    if (comment_) comment_->setReadOnly(false);
    bind();
    applyVerticalScrollLayout();
    emit controlsChanged(); // the plot's commands are ready
}

void PlotControl::bind() {
    const int slot = slotIndex(data_.currentSlot);
    if (slot == kModuleSlot) syncModuleSnapshot();
    render::PlotSource src;
    src.slot = slot;
    src.counts = counts(slot);
    src.record = slot == kModuleSlot ? &moduleRecord_ : &data_.status[std::size_t(slot)];
    src.setup = &data_.setup;
    src.view = &view(slot);
    if (overlapShown()) src.overlap = data_.spectra[kOverlapSlot];
    src.roiStartPending = roiStartPending_;
    src.markers = rightButtonMode() == '1' ? &markers_.table : nullptr;
    renderer_.setSource(src);
    boundSlot_ = slot;
    updateTimeTextX();
}

void PlotControl::syncModuleSnapshot() {
    // The plot draws the module's snapshot of the display tick (the same poll the tick showed),
    // never waiting for a poll. What a poll does not write comes from the window thread's own
    // record, so that the plot never draws with, or writes back, fields changed since.
    const acq::Snapshot module = control_.moduleSnapshot();
    *moduleCounts_ = module->counts;
    moduleRecord_ = acq::withPolledFields(data_.status[kModuleSlot], *module);
}

void PlotControl::writeBack() {
    // What the renderer changes in a record goes back into the module slot's own record (fields
    // the polling thread never writes).
    if (boundSlot_ != kModuleSlot) return;
    mca::McaStatus& r = data_.status[kModuleSlot];
    r.autoScale = moduleRecord_.autoScale;
    r.frameDisplay = moduleRecord_.frameDisplay;
    r.roiDisplay = moduleRecord_.roiDisplay;
}

void PlotControl::viewChanged(int slot) {
    // Another part of the program (a remote command, a dropped file) changed a slot's window:
    // the shown slot is drawn with it, held to the slot's memory.
    if (!initialised_ || slotIndex(slot) != slotIndex(data_.currentSlot)) return;
    render::SlotView& v = currentView();
    const int n = memorySize();
    v.width = std::clamp(v.width, 1, n);
    v.start = std::clamp(v.start, 0, n - v.width);
    v.cursor = std::clamp(v.cursor, 0, n - 1);
    renderer_.markLayoutDirty();
    refreshPlot();
}

// --- drawing ---------------------------------------------------------------------------------

void PlotControl::refreshPlot() {
    if (!initialised_) return;
    if (boundSlot_ != slotIndex(data_.currentSlot)) bind();
    // Only the module slot is drawn from the module's snapshot.
    if (boundSlot_ == kModuleSlot) syncModuleSnapshot();
    // Automatic full scale raises the step once per refresh and ends the pass there: the next
    // refresh draws with the new scale.
    render::RefreshResult result = renderer_.refresh();
    // A resize ends the pass before its first channel: the frame is drawn again at once.
    if (result.pass == render::PassResult::Abandoned) result = renderer_.refresh();
    writeBack();
    data_.display.setPlotGeometry(renderer_.image().size(), renderer_.timeTextX());
    showImage();
    if (auto* l = child<QLabel>("lblStartTime"))
        l->setText(render::startTimeText(*renderer_.source().record));
    if (result.beep) prompt_.beep();
}

void PlotControl::timerRefresh() {
    if (!initialised_) {
        if (!control_.dispTimer.isActive() && !startupSeen_) return;
        initialise();
    }
    refreshPlot();
}

void PlotControl::showImage() {
    if (!paintBox_) return;
    paintBox_->image = renderer_.image();
    paintBox_->update();
}

void PlotControl::layoutRecomputed(QRgb background, QRgb stripText) {
    // The window, the plot's panels and the list box take the background colour. The panels
    // that hold the window's controls, the menu bar and the status bar keep the standard colours
    // (every role fixed, so that they no longer follow the window), so their texts stay readable.
    if (!controlPanelsKept_) {
        controlPanelsKept_ = true;
        QList<QWidget*> kept = {form_.menuBar(), form_.statusBar()};
        for (const char* name : {"Panel2", "Panel6"}) kept << child<QWidget>(name);
        for (QWidget* w : kept) {
            if (!w) continue;
            QPalette p = QApplication::palette(w);
            for (int g = 0; g < QPalette::NColorGroups; ++g)
                for (int r = 0; r < QPalette::NColorRoles; ++r) {
                    const auto group = QPalette::ColorGroup(g);
                    const auto role = QPalette::ColorRole(r);
                    p.setBrush(group, role, p.brush(group, role));
                }
            w->setPalette(p);
            w->setAutoFillBackground(true);
        }
    }
    setBackground(&form_, background);
    for (const char* name : {"Panel8", "Panel5", "ListBox1"})
        setBackground(child<QWidget>(name), background);
    if (auto* strip = child<QWidget>("pnlDispChn")) {
        setBackground(strip, background);
        QPalette p = strip->palette();
        p.setColor(QPalette::WindowText, QColor::fromRgb(stripText));
        strip->setPalette(p);
        for (QLabel* l : strip->findChildren<QLabel*>()) l->setPalette(p);
    }
    if (port_) port_->refreshRoiInformation();
}

void PlotControl::labelsUpdated(int kind) {
    const render::PlotLabels& t = renderer_.labels();
    auto set = [this](const char* name, const QString& text) {
        if (auto* l = child<QLabel>(name)) l->setText(text);
    };
    switch (kind) {
    case 0:
        set("StrtChnLbl", t.startChannel);
        set("EndChnLbl", t.endChannel);
        break;
    case 1:
        set("ChnLbl", t.channel);
        set("CntLbl", t.count);
        set("EgnLbl", t.energy);
        break;
    case 4:
        set("KEV", t.unit);
        break;
    case 6:
        if (port_) port_->updateNetGross();
        break;
    case 7:
        set("Label8", t.mode);
        break;
    case 8:
        set("Label9", t.memorySize);
        break;
    case 9:
        set("Label17", t.preset);
        break;
    default:
        break;
    }
}

void PlotControl::scrollBarAdjusted(const render::ScrollBarState& state) {
    if (!scroll_) return;
    adjustingScroll_ = true;
    scroll_->setRange(0, state.maximum);
    scroll_->setValue(state.position);
    scroll_->setEnabled(state.enabled && data_.setup.verticalScrollBar == '1');
    adjustingScroll_ = false;
}

void PlotControl::updateTimeTextX() {
    auto* count = child<QLabel>("CntLbl");
    if (!count || !paintBox_) return;
    const int right = count->mapTo(&form_, QPoint(count->width(), 0)).x() -
                      paintBox_->mapTo(&form_, QPoint(0, 0)).x();
    renderer_.setTimeTextX(std::clamp(right, 60, std::max(60, renderer_.width() - 100)));
}

// --- commands --------------------------------------------------------------------------------

void PlotControl::plotControlButton(int tag) {
    if (!initialised_) return;
    bind();
    switch (tag) {
    case 0:
        renderer_.toggleLinesDots();
        break;
    case 1:
        renderer_.toggleLogLinear();
        applyVerticalScrollLayout();
        break;
    case 2:
        renderer_.fullScaleUp();
        break;
    case 3:
        renderer_.fullScaleDown();
        break;
    case 4:
        renderer_.zoomIn();
        break;
    case 5:
        renderer_.zoomOut();
        break;
    default:
        return;
    }
    renderer_.markLayoutDirty();
    refreshPlot();
}

void PlotControl::afterCursorMove(bool windowMoved) {
    if (windowMoved) {
        renderer_.markLayoutDirty();
        refreshPlot();
    } else {
        renderer_.updateLabels(1);
        renderer_.drawCursor();
    }
    if (port_) port_->selectRoiAtCursor();
    showImage();
}

void PlotControl::moveCursorLeft(int64_t channel) {
    if (!initialised_) return;
    afterCursorMove(ui::moveCursorLeft(currentView(), channel, memorySize()));
}

void PlotControl::moveCursorRight(int64_t channel) {
    if (!initialised_) return;
    afterCursorMove(ui::moveCursorRight(currentView(), channel, memorySize()));
}

void PlotControl::moveCursor(int channel) {
    if (channel < currentView().start)
        moveCursorLeft(channel);
    else
        moveCursorRight(channel);
}

void PlotControl::addMarker() {
    const int32_t ch = currentView().cursor;
    if (markers_.add(ch)) prompt_.beep();
    renderer_.drawMarker(ch);
}

void PlotControl::clearMarkers() {
    control_.pause();
    if (prompt_.message(QStringLiteral("全てのマークを消去しますか？"),
                        QStringLiteral("マークの消去"), platform::MessageIcon::Question,
                        platform::MessageButtons::OkCancel) == platform::MessageResult::Ok) {
        markers_.clear();
        renderer_.markLayoutDirty();
        refreshPlot();
    }
    control_.resume();
}

void PlotControl::setRightButtonMode(char mode) {
    data_.setup.rightButton = mode;
    data_.status[std::size_t(slotIndex(data_.currentSlot))].rightButton = mode;
    const std::pair<CommandId, char> items[] = {{CommandId::ROISet1, '0'},
                                                {CommandId::SetMarker1, '1'},
                                                {CommandId::Spccursmove1, '2'},
                                                {CommandId::CalcMenu, '3'}};
    for (const auto& [id, m] : items) {
        if (QAction* a = action(id)) {
            a->setCheckable(true);
            a->setChecked(m == mode);
        }
    }
    if (initialised_) {
        bind();
        refreshPlot();
    }
}

void PlotControl::toggleAutoScale() {
    const int16_t on = data_.setup.autoScale == 1 ? 0 : 1;
    data_.setup.autoScale = on;
    data_.status[std::size_t(slotIndex(data_.currentSlot))].autoScale = on;
    if (boundSlot_ == kModuleSlot) moduleRecord_.autoScale = on;
    renderer_.markLayoutDirty();
    refreshPlot();
}

void PlotControl::cursorJump() {
    if (!initialised_) return;
    control_.pause();
    // The range dialog of the text copy as a one-field box of at most ten characters, digits
    // and one ".".
    ui::TOKRightDlg1 dialog(&form_);
    dialog.setTexts(language_.message(msg::kCursorJumpCaption),
                    language_.message(msg::kCursorJumpLabel), QString());
    dialog.useCursorJumpLayout();
    if (execDialog(dialog) == QDialog::Accepted) {
        const mca::McaStatus& r = data_.status[std::size_t(slotIndex(data_.currentSlot))];
        const std::optional<int64_t> ch =
            ui::cursorJumpChannel(dialog.lowerEdit->text(), r.energyA, r.energyB, r.energyC);
        if (ch) moveCursor(static_cast<int>(std::clamp<int64_t>(*ch, -1, kChannels)));
    }
    control_.resume();
}

void PlotControl::toggleNaturalChannel() {
    if (natural_ && natural_->isVisible()) {
        natural_->hide();
        return;
    }
    if (!natural_) natural_ = new TFrmNaturalCh(&form_);
    updateNaturalChannel();
    natural_->show();
}

void PlotControl::updateNaturalChannel() {
    if (!natural_) return;
    const render::SlotView& v = currentView();
    natural_->updateView(counts(slotIndex(data_.currentSlot)), v.cursor, v.start, v.width);
}

void PlotControl::applyVerticalScrollLayout() {
    const bool on = data_.setup.verticalScrollBar == '1';
    if (scrollPanel_) scrollPanel_->setVisible(on);
    if (QAction* a = action(CommandId::VerticalScrollOnOff1)) {
        a->setCheckable(true);
        a->setChecked(on);
    }
    if (!on) {
        currentView().verticalOffset = 0;
        if (scroll_) scroll_->setEnabled(false);
    } else {
        bind();
        renderer_.adjustVerticalScroll();
        if (scroll_) scroll_->setEnabled(currentView().linear != 0);
    }
}

void PlotControl::toggleVerticalScroll() {
    const char on = data_.setup.verticalScrollBar == '1' ? '0' : '1';
    data_.setup.verticalScrollBar = on;
    data_.status[kModuleSlot].verticalScrollBar = on;
    applyVerticalScrollLayout();
    renderer_.markLayoutDirty();
    refreshPlot();
}

void PlotControl::scrollBarMoved(int position) {
    if (!initialised_) return;
    renderer_.scrollTo(position);
    // Automatic full scale goes off in the slot's record too.
    data_.status[std::size_t(slotIndex(data_.currentSlot))].autoScale = 0;
    renderer_.markLayoutDirty();
    refreshPlot();
}

void PlotControl::toggleFrame() {
    if (!initialised_) return;
    renderer_.toggleFrame();
    writeBack();
    if (QAction* a = action(CommandId::FrameONOFF1))
        a->setChecked(renderer_.source().record->frameDisplay == 1);
    refreshPlot();
}

void PlotControl::selectSpectrum(int slot) {
    if (!initialised_) return;
    slot = slotIndex(slot);
    if (slot == kOverlapSlot) return;
    const int previousWidth = currentView().width;
    data_.module.resetDeadTime();
    emit deadTimeReset();

    data_.currentSlot = slot;
    const bool module = slot == kModuleSlot;
    if (QAction* a = action(CommandId::DisplayMCA1)) a->setChecked(module);
    if (QAction* a = action(CommandId::DisplayMEM1)) a->setChecked(!module);
    // Start, stop and the module's setup only for the module's own slot.
    emit controlsChanged();
    data_.status[std::size_t(slot)].mcaNumber = static_cast<int16_t>(slot);
    data_.setup.mcaNumber = static_cast<int16_t>(slot);

    render::SlotView& v = view(slot);
    const int n = data_.channelCount(slot);
    if (ui::selectionResetsWindow(v, n, previousWidth)) ui::resetWindow(v, n);
    v.cursor = std::clamp(v.cursor, v.start, v.start + v.width - 1);
    bind();
    if (QAction* a = action(CommandId::ROIONOFF1))
        a->setChecked(data_.status[std::size_t(slot)].roiDisplay == 1);
    // The title text brings its own " , " separator.
    const QString hint =
        QStringLiteral("|") + data_.slotNames[std::size_t(slot)] + data_.slotNames[kOverlapSlot];
    if (paintBox_) {
        paintBox_->setToolTip(hint);
        paintBox_->setStatusTip(hint);
    }
    if (port_) port_->refreshRoiInformation();
    refreshPlot();
    if (comment_) {
        const mca::McaStatus& r = data_.status[std::size_t(slot)];
        const QString text = mca::fromCp932(mca::fieldText(r.comment, sizeof r.comment));
        comment_->setText(text);
        comment_->setToolTip(text);
    }
}

void PlotControl::chooseSpectrum(int slot) {
    for (const auto& [id, s] : kSlotButtons) {
        if (s != slot) continue;
        auto* r = radio(id);
        if (r && r->isEnabled() && !r->isChecked()) r->click();
    }
}

void PlotControl::showSpectrum(int slot) {
    for (const auto& [id, s] : kSlotButtons)
        if (s == slot)
            if (auto* r = radio(id)) r->setChecked(true);
    selectSpectrum(slot);
}

void PlotControl::displayMca() {
    if (auto* r = radio(CommandId::RadioButton2)) {
        r->setChecked(true);
        r->setFocus();
    }
    selectSpectrum(kModuleSlot);
}

void PlotControl::displayMem() {
    if (auto* r = radio(CommandId::RadioButton7)) {
        r->setChecked(true);
        r->setFocus();
    }
    selectSpectrum(kMemSlot);
}

void PlotControl::copyToMem() {
    if (!initialised_) return;
    const int from = slotIndex(data_.currentSlot);
    if (from != kMemSlot) {
        if (from == kModuleSlot) {
            const acq::Snapshot module = control_.moduleSnapshot();
            data_.status[kMemSlot] = acq::withPolledFields(data_.status[kModuleSlot], *module);
            data_.spectra[kMemSlot] = module->counts;
        } else {
            data_.status[kMemSlot] = data_.status[std::size_t(from)];
            data_.spectra[kMemSlot] = data_.spectra[std::size_t(from)];
        }
        data_.slotNames[kMemSlot] = data_.slotNames[std::size_t(from)];
    }
    if (QAction* a = action(CommandId::DisplayMEM1)) a->setChecked(true);
    if (QAction* a = action(CommandId::DisplayMCA1)) a->setChecked(false);
    if (auto* r = radio(CommandId::RadioButton7)) {
        r->setChecked(true);
        r->setFocus();
    }
    data_.currentSlot = kMemSlot;
    emit controlsChanged();
    // The memory slot shows its PHA memory from the start.
    render::SlotView& v = view(kMemSlot);
    ui::resetWindow(v, std::clamp<int>(data_.status[kMemSlot].phaMemorySize, 1, kChannels));
    v.linear = view(from).linear;
    v.fullScale = view(from).fullScale;
    v.fullScaleF = view(from).fullScaleF;
    bind();
    refreshPlot();
}

void PlotControl::setOverlapChecks() {
    // The items and their pop-up twins (MCA4, MEM2, ReadFile4).
    const std::pair<CommandId, OverlapSource> items[] = {
        {CommandId::MCA2, OverlapSource::Mca},
        {CommandId::MEM1, OverlapSource::Memory},
        {CommandId::ReadFile2, OverlapSource::File}};
    for (const auto& [id, source] : items)
        for (QAction* a : {action(id), commands_.twinAction(id)})
            if (a) a->setChecked(overlap_ == source);
}

void PlotControl::overlapItem(OverlapSource source) {
    if (!initialised_ || source == OverlapSource::None) return;
    control_.pause();
    if (overlap_ == source) {
        overlap_ = OverlapSource::None;
    } else if (source == OverlapSource::Mca) {
        data_.spectra[kOverlapSlot] = control_.moduleSnapshot()->counts;
        overlap_ = source;
    } else if (source == OverlapSource::Memory) {
        data_.spectra[kOverlapSlot] = data_.spectra[kMemSlot];
        overlap_ = source;
    } else if (port_ && port_->readOverlapFile()) {
        // Only a successful read replaces the overlap slot and switches the overlap on.
        overlap_ = source;
    }
    setOverlapChecks();
    bind();
    refreshPlot();
    control_.resume();
}

void PlotControl::colourSettings() {
    if (!initialised_) return;
    control_.pause();
    TChngVColDlg dialog(&language_, &form_);
    const int slot = slotIndex(data_.currentSlot);
    ColourBytes current{};
    std::copy_n(data_.status[std::size_t(slot)].colours, kColourBytes, current.begin());
    dialog.setColours(current);
    if (execDialog(dialog) == QDialog::Accepted) {
        const ColourBytes bytes = dialog.colourBytes();
        std::copy(bytes.begin(), bytes.end(), data_.setup.colours);
        std::copy(bytes.begin(), bytes.end(), data_.status[std::size_t(slot)].colours);
        for (int s : {kWorkSlot, kCalcSlot, kMemSlot})
            std::copy(bytes.begin(), bytes.end(), data_.status[std::size_t(s)].colours);
        renderer_.markLayoutDirty();
        refreshPlot();
    }
    control_.resume();
}

void PlotControl::commentEdited() {
    if (!comment_) return;
    const QString text = comment_->text();
    comment_->setToolTip(text);
    const std::string bytes = mca::toCp932(text, sizeof data_.setup.comment - 1);
    mca::setFieldText(data_.status[std::size_t(slotIndex(data_.currentSlot))].comment, bytes);
    mca::setFieldText(data_.setup.comment, bytes);
}

void PlotControl::resetView(int slot, int width) {
    render::SlotView& v = view(slot);
    // A window wider than the slot (the PHA size of an MCS file) is drawn narrowed to the slot:
    // the cursor goes to the middle of what is drawn, never past the slot's last channel.
    ui::resetWindow(v, std::min(width, data_.channelCount(slotIndex(slot))));
    renderer_.markLayoutDirty();
}

void PlotControl::setRoiStartPending(bool on) {
    roiStartPending_ = on;
    if (initialised_) bind();
}

} // namespace spektola
