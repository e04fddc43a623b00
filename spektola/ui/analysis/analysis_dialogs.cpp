// SPDX-License-Identifier: Apache-2.0
#include "ui/analysis/analysis_dialogs.h"

#include "platform/prompt.h"
#include "widgets/enter_moves_on.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace spektola::ui {

namespace {

std::string local8(const QString& text) {
    return text.toLocal8Bit().toStdString();
}
QString fromLocal8(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

QLineEdit* lineEdit(QWidget* parent, const char* name, int maxLength = 0) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0) e->setMaxLength(maxLength);
    return e;
}

QLabel* namedLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
}

QPushButton* namedButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QString coefficientsText(const mca::EnergyCalibration& c) {
    const std::array<float, 3> abc = analysis::recordABC(c);
    return QString::fromStdString(
        analysis::format("A=%.6e  B=%.6e  C=%.6e", double(abc[0]), double(abc[1]), double(abc[2])));
}

} // namespace

// ---- Numeric fields ----

AnalysisNumericEdit::AnalysisNumericEdit(QLineEdit* edit, analysis::NumericField kind)
    : QObject(edit), edit_(edit), kind_(kind) {}

AnalysisNumericEdit* AnalysisNumericEdit::install(QLineEdit* edit, analysis::NumericField kind,
                                                  int maxLength) {
    auto* filter = new AnalysisNumericEdit(edit, kind);
    filter->setObjectName(QStringLiteral("numericRule"));
    if (maxLength > 0) edit->setMaxLength(maxLength);
    edit->installEventFilter(filter);
    connect(edit, &QLineEdit::textEdited, filter, &AnalysisNumericEdit::edited);
    filter->lastValid_ = edit->text().trimmed();
    return filter;
}

void AnalysisNumericEdit::setNumericText(QLineEdit* edit, const QString& text) {
    edit->setText(text.trimmed());
    if (auto* rule = edit->findChild<AnalysisNumericEdit*>(QStringLiteral("numericRule"),
                                                           Qt::FindDirectChildrenOnly))
        rule->lastValid_ = edit->text();
}

bool AnalysisNumericEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::FocusIn) {
        lastValid_ = edit_->text().trimmed();
    } else if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (widgets::isEnterKey(key->key())) {
            widgets::focusNextControl(edit_);
            return true;
        }
        const QString text = key->text();
        if (text.size() == 1 && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const QChar c = text.at(0);
            if (c.unicode() > 0x7F || !analysis::acceptsKey(char(c.unicode()), kind_)) {
                QApplication::beep();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void AnalysisNumericEdit::edited(const QString& text) {
    const std::string last = lastValid_.toStdString();
    const analysis::TypedChange change =
        analysis::typedChange(last, text.toLatin1().toStdString(), kind_);
    const QString shown = QString::fromLatin1(change.text.c_str());
    if (shown != text) {
        const int caret = edit_->cursorPosition();
        edit_->setText(shown);
        edit_->setCursorPosition(std::clamp(caret - change.caretBack, 0, int(shown.size())));
    }
    lastValid_ = shown;
}

QString qtFilter(const char* filter) {
    const QStringList parts = QString::fromLatin1(filter).split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) continue;
        // Qt reads the patterns between the parentheses of each name.
        out << (parts[i].contains(QLatin1Char('('))
                    ? parts[i]
                    : QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]));
    }
    return out.join(QStringLiteral(";;"));
}

// ---- TfrmPeakFind ----

TfrmPeakFind::TfrmPeakFind(analysis::PeakFindMode mode, const analysis::PeakFindForm& form,
                           platform::Prompt& prompt, QWidget* parent)
    : QDialog(parent), mode_(mode), prompt_(prompt) {
    setObjectName(QStringLiteral("frmPeakFind"));
    const bool calibration = mode == analysis::PeakFindMode::AutoCalibration;
    setWindowTitle(calibration ? QStringLiteral("Auto Energy Calib")
                               : QStringLiteral("frmPeakFind"));
    auto* outer = new QHBoxLayout(this);
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("Panel1"));
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    outer->addWidget(frame, 1);

    using analysis::NumericField;
    struct Numeric {
        const char* name;
        const char* label;
        NumericField kind;
        int maxLength;
    };
    const Numeric top[] = {{"Edit1", "Low Ch", NumericField::Digits, 4},
                           {"Edit2", "High Ch", NumericField::Digits, 4},
                           {"Edit3", "Sensitivity", NumericField::UnsignedDecimal, 8},
                           {"Edit4", "Estimate FWHM", NumericField::Digits, 4},
                           {"Edit5", "Filter Width", NumericField::Digits, 2},
                           {"Edit6", "Recognized Ch", NumericField::Digits, 4}};
    for (int i = 0; i < 6; ++i) {
        const Numeric& n = top[i];
        QLineEdit* e = lineEdit(frame, n.name);
        e->setFixedWidth(64);
        AnalysisNumericEdit::install(e, n.kind, n.maxLength);
        const int row = i / 2;
        const int column = (i % 2) * 2;
        grid->addWidget(namedLabel(frame, nullptr, QString::fromLatin1(n.label)), row, column);
        grid->addWidget(e, row, column + 1, Qt::AlignLeft);
    }
    int row = 3;
    // A labelled control on a row of its own; hidden together in calibration mode.
    auto addRow = [&](QWidget* w, const QString& text, bool hide) {
        QLabel* l = namedLabel(frame, nullptr, text);
        grid->addWidget(l, row, 0, 1, 2);
        grid->addWidget(w, row, 2, 1, 2);
        if (hide) {
            l->hide();
            w->hide();
        }
        ++row;
    };
    calibSwitch_ = new QComboBox(frame);
    calibSwitch_->setObjectName(QStringLiteral("ComboBox1"));
    calibSwitch_->addItems({QStringLiteral("0:No"), QStringLiteral("1:Yes")});
    addRow(calibSwitch_, QStringLiteral("Eng. Calib Sw (No, Yes: Sens.=10.0 fixed)"), calibration);
    // The table names are whole paths: the calculation library's 64-byte name fields are
    // bridged where the search runs, so the dialog neither cuts nor limits them.
    engName_ = lineEdit(frame, "editEngFName");
    addRow(engName_, QStringLiteral("･Energy Table File Name (*:File Select)"), false);
    QLineEdit* e7 = lineEdit(frame, "Edit7");
    AnalysisNumericEdit::install(e7, NumericField::UnsignedDecimal, 0);
    addRow(e7, QStringLiteral("･Diff. Energy from Eng. Tabel (2.0:Standard)"), false);
    calibType_ = new QComboBox(frame);
    calibType_->setObjectName(QStringLiteral("ComboBox2"));
    calibType_->addItems({QStringLiteral("1:1次Fit serch2次曲線近似"),
                          QStringLiteral("2:1点入力2次Fit serch2次曲線近似")});
    addRow(calibType_, QStringLiteral("･Auto Eng. Calib. Type (1 or 2)"), false);
    QLineEdit* e8 = lineEdit(frame, "Edit8");
    AnalysisNumericEdit::install(e8, NumericField::UnsignedDecimal, 0);
    addRow(e8, QStringLiteral("･Known Peak Ch - effect Type2 (0.00: Nothing)"), false);
    QLineEdit* e9 = lineEdit(frame, "Edit9");
    AnalysisNumericEdit::install(e9, NumericField::UnsignedDecimal, 0);
    addRow(e9, QStringLiteral("･Known Standard Energy - effect Type2"), false);
    printSwitch_ = new QComboBox(frame);
    printSwitch_->setObjectName(QStringLiteral("ComboBox3"));
    printSwitch_->addItems({QStringLiteral("0:NONE"), QStringLiteral("1:Print to Printer"),
                            QStringLiteral("2:Copy to Clipboard")});
    addRow(printSwitch_, QStringLiteral("Print Out SW (0:No, 1:Printer, 2:Clipboard)"),
           calibration);
    isoName_ = lineEdit(frame, "editIsoFName");
    addRow(isoName_, QStringLiteral("･Isotope Table File Name (*:File Select)"), calibration);
    QLineEdit* e10 = lineEdit(frame, "Edit10");
    AnalysisNumericEdit::install(e10, NumericField::UnsignedDecimal, 0);
    addRow(e10, QStringLiteral("･Diff. Energy from Isotope Table"), calibration);
    for (QComboBox* list : {calibSwitch_, calibType_, printSwitch_})
        widgets::moveFocusOnEnter(list);
    for (QLineEdit* name : {engName_, isoName_}) {
        widgets::moveFocusOnEnter(name);
        // The full name as hint.
        connect(name, &QLineEdit::textChanged, name, [name](const QString& t) {
            name->setToolTip(t);
            name->setStatusTip(t);
        });
    }

    auto* buttons = new QVBoxLayout();
    QPushButton* ok = namedButton(this, "OKBtn", QStringLiteral("OK(&O)"));
    QPushButton* cancel = namedButton(this, "CancelBtn", QStringLiteral("ｷｬﾝｾﾙ(&C)"));
    QPushButton* load = namedButton(this, "LoadBtn", QStringLiteral("(&L)oad Par..."));
    QPushButton* save = namedButton(this, "SaveBtn", QStringLiteral("(&S)ave Par..."));
    QPushButton* refer = namedButton(this, "ReferBtn", QStringLiteral("(&R)efer..."));
    ok->setDefault(false);
    for (QPushButton* b : {ok, cancel, load, save, refer}) {
        b->setMinimumWidth(96);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    outer->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(load, &QPushButton::clicked, this, &TfrmPeakFind::loadParameters);
    connect(save, &QPushButton::clicked, this, &TfrmPeakFind::saveParameters);
    connect(refer, &QPushButton::clicked, this, &TfrmPeakFind::refer);
    // "(&R)efer..." acts on the field that last had the focus: the buttons do not count.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { rememberFocus(now); });
    setForm(form);
}

TfrmPeakFind::~TfrmPeakFind() {
    // The widgets' destruction moves the focus: the dialog no longer hears of it.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TfrmPeakFind::rememberFocus(QWidget* now) {
    if (!now || !isAncestorOf(now) || qobject_cast<QPushButton*>(now)) return;
    lastField_ = now;
}

QLineEdit* TfrmPeakFind::edit(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

analysis::PeakFindForm TfrmPeakFind::form() const {
    auto text = [this](const char* name) { return local8(edit(name)->text()); };
    analysis::PeakFindForm f;
    f.lowCh = text("Edit1");
    f.highCh = text("Edit2");
    f.sensitivity = text("Edit3");
    f.estimateFwhm = text("Edit4");
    f.filterWidth = text("Edit5");
    f.recognizedCh = text("Edit6");
    f.calibSwitch = calibSwitch_->currentIndex();
    f.engFileName = local8(engName_->text());
    f.engTolerance = text("Edit7");
    f.calibTypeIndex = calibType_->currentIndex();
    f.knownPeakCh = text("Edit8");
    f.knownEnergy = text("Edit9");
    f.printSwitch = printSwitch_->currentIndex();
    f.isoFileName = local8(isoName_->text());
    f.isoTolerance = text("Edit10");
    return f;
}

void TfrmPeakFind::setForm(const analysis::PeakFindForm& f) {
    auto set = [this](const char* name, const std::string& t) {
        AnalysisNumericEdit::setNumericText(edit(name), QString::fromLatin1(t.c_str()));
    };
    set("Edit1", f.lowCh);
    set("Edit2", f.highCh);
    set("Edit3", f.sensitivity);
    set("Edit4", f.estimateFwhm);
    set("Edit5", f.filterWidth);
    set("Edit6", f.recognizedCh);
    calibSwitch_->setCurrentIndex(std::clamp(f.calibSwitch, 0, analysis::kCalibSwitchItems - 1));
    engName_->setText(fromLocal8(f.engFileName));
    set("Edit7", f.engTolerance);
    calibType_->setCurrentIndex(std::clamp(f.calibTypeIndex, 0, analysis::kCalibTypeItems - 1));
    set("Edit8", f.knownPeakCh);
    set("Edit9", f.knownEnergy);
    printSwitch_->setCurrentIndex(std::clamp(f.printSwitch, 0, analysis::kPrintSwitchItems - 1));
    isoName_->setText(fromLocal8(f.isoFileName));
    set("Edit10", f.isoTolerance);
}

void TfrmPeakFind::saveParameters() {
    const std::optional<QString> name =
        prompt_.saveFile(QStringLiteral("Write Peak Find Parameter File"), QString(),
                         qtFilter(analysis::kPfdFilter));
    if (!name) return;
    if (!analysis::savePfdFile(local8(*name), form()).ok) {
        prompt_.message(QStringLiteral("The error occurred!"),
                        QStringLiteral("Pead Find parameter file save"),
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
    }
}

void TfrmPeakFind::loadParameters() {
    const std::optional<QString> name = prompt_.openFile(
        QStringLiteral("Read Peak Find Parameter File"), QString(), qtFilter(analysis::kPfdFilter));
    if (!name) return;
    analysis::PeakFindForm f = form();
    if (!analysis::loadPfdFile(local8(*name), f)) {
        prompt_.message(QStringLiteral("The error occurred!"),
                        QStringLiteral("Pead Find parameter file load"),
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return;
    }
    setForm(f);
}

void TfrmPeakFind::refer() {
    QLineEdit* target = nullptr;
    QString title;
    const char* filter = nullptr;
    if (lastField_ == engName_) {
        target = engName_;
        title = QStringLiteral("Read Energy Table File");
        filter = analysis::kEngFilter;
    } else if (lastField_ == isoName_) {
        target = isoName_;
        title = QStringLiteral("Read Isotope Table File");
        filter = analysis::kIsoFilter;
    }
    if (!target) {
        loadParameters();
        return;
    }
    const QString folder = QFileInfo(target->text()).path();
    if (const std::optional<QString> name = prompt_.openFile(title, folder, qtFilter(filter)))
        target->setText(*name);
}

// ---- TOKBottomDlg4 ----

TOKBottomDlg4::TOKBottomDlg4(AnalysisDialogOwner* owner, QWidget* parent)
    : QDialog(parent), owner_(owner) {
    setObjectName(QStringLiteral("OKBottomDlg4"));
    setWindowTitle(QStringLiteral("ｴﾈﾙｷﾞｰ校正 (2ﾎﾟｲﾝﾄ)"));
    setWindowFlag(Qt::Tool); // stays above the main window, which stays usable
    setModal(false);
    auto* grid = new QGridLayout(this);
    const char* labelNames[] = {"Label1", "Label2", "Label3", "Label4"};
    const char* labelTexts[] = {"下位ﾋﾟｰｸｴﾈﾙｷﾞｰ", "ﾋﾟｰｸﾁｬﾝﾈﾙ番号", "上位ﾋﾟｰｸｴﾈﾙｷﾞｰ",
                                "ﾋﾟｰｸﾁｬﾝﾈﾙ番号"};
    const char* editNames[] = {"Edit1", "Edit2", "Edit3", "Edit4"};
    for (int i = 0; i < 4; ++i) {
        labels_[i] = namedLabel(this, labelNames[i], QString::fromUtf8(labelTexts[i]));
        const bool energy = i % 2 == 0;
        edits_[i] = lineEdit(this, editNames[i]);
        edits_[i]->setFixedWidth(88);
        AnalysisNumericEdit::install(edits_[i],
                                     energy ? analysis::NumericField::SignedDecimal
                                            : analysis::NumericField::Digits,
                                     energy ? 10 : 4);
        grid->addWidget(labels_[i], i, 0);
        grid->addWidget(edits_[i], i, 1);
    }
    for (int i : {1, 3}) {
        QPushButton* set =
            namedButton(this, i == 1 ? "Button1" : "Button2", QStringLiteral("Chn Set"));
        grid->addWidget(set, i, 2);
        connect(set, &QPushButton::clicked, this, [this, i] {
            if (owner_)
                AnalysisNumericEdit::setNumericText(edits_[i],
                                                    QString::number(owner_->cursorChannel()));
        });
    }
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QPushButton* ok = namedButton(this, "OKBtn", QStringLiteral("OK"));
    QPushButton* cancel = namedButton(this, "CancelBtn", QStringLiteral("Cancel"));
    row->addWidget(ok);
    row->addWidget(cancel);
    grid->addLayout(row, 4, 0, 1, 3);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TOKBottomDlg4::setTexts(const QString& caption, const QString& lowLabel,
                             const QString& highLabel, const QString& channelLabel) {
    if (!caption.isEmpty()) setWindowTitle(caption);
    if (!lowLabel.isEmpty()) labels_[0]->setText(lowLabel);
    if (!highLabel.isEmpty()) labels_[2]->setText(highLabel);
    if (!channelLabel.isEmpty()) {
        labels_[1]->setText(channelLabel);
        labels_[3]->setText(channelLabel);
    }
}

analysis::TwoPointForm TOKBottomDlg4::form() const {
    return {local8(edits_[0]->text()), local8(edits_[1]->text()), local8(edits_[2]->text()),
            local8(edits_[3]->text())};
}

void TOKBottomDlg4::setForm(const analysis::TwoPointForm& f) {
    const std::string* texts[] = {&f.lowEnergy, &f.lowChannel, &f.highEnergy, &f.highChannel};
    for (int i = 0; i < 4; ++i)
        AnalysisNumericEdit::setNumericText(edits_[i], QString::fromLatin1(texts[i]->c_str()));
}

void TOKBottomDlg4::propose(const analysis::TwoPointProposal& p) {
    if (p.lowChannel)
        AnalysisNumericEdit::setNumericText(edits_[1], QString::fromLatin1(p.lowChannel->c_str()));
    if (p.highChannel)
        AnalysisNumericEdit::setNumericText(edits_[3], QString::fromLatin1(p.highChannel->c_str()));
}

// ---- TOKBottomDlg5 ----

namespace {

// Enter in the energy column moves to the channel of the same row, in the channel column to the
// energy of the next row (a beep in the last row), whether or not a cell is being edited.
class CalibrationGridWidget : public QTableWidget {
public:
    CalibrationGridWidget(int rows, int columns, QWidget* parent)
        : QTableWidget(rows, columns, parent) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && state() != EditingState) {
            advance();
            return;
        }
        QTableWidget::keyPressEvent(e);
    }
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        QTableWidget::closeEditor(editor, hint);
        if (hint == QAbstractItemDelegate::SubmitModelCache) advance();
    }

private:
    void advance() {
        const int row = std::max(currentRow(), 1);
        if (currentColumn() <= 1) {
            setCurrentCell(row, 2);
        } else if (row >= analysis::kGridRows) {
            QApplication::beep();
        } else {
            setCurrentCell(row + 1, 1);
        }
    }
};

} // namespace

TOKBottomDlg5::TOKBottomDlg5(AnalysisDialogOwner* owner, QWidget* parent)
    : QDialog(parent), owner_(owner) {
    setObjectName(QStringLiteral("OKBottomDlg5"));
    setWindowTitle(QStringLiteral("ｴﾈﾙｷﾞｰ校正 (20 Point)"));
    setWindowFlag(Qt::Tool);
    setModal(false);
    auto* column = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MainMenu1"));
    fileMenu_ = bar->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
    fileMenu_->setObjectName(QStringLiteral("File1"));
    openItem_ = fileMenu_->addAction(QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ開く(&R)..."));
    openItem_->setObjectName(QStringLiteral("ReadText1"));
    saveItem_ = fileMenu_->addAction(QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ保存(&W)..."));
    saveItem_->setObjectName(QStringLiteral("WriteText1"));
    newItem_ = fileMenu_->addAction(QStringLiteral("新規作成(&N)..."));
    newItem_->setObjectName(QStringLiteral("NewTable1"));
    column->setMenuBar(bar);
    connect(openItem_, &QAction::triggered, this, [this] {
        if (owner_) owner_->readGridText(*this);
    });
    connect(saveItem_, &QAction::triggered, this, [this] {
        if (owner_) owner_->writeGridText(*this);
    });
    connect(newItem_, &QAction::triggered, this, [this] {
        if (owner_) owner_->newGrid(*this);
    });

    grid_ = new CalibrationGridWidget(analysis::kGridRows + 1, 3, this);
    grid_->setObjectName(QStringLiteral("StringGrid1"));
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setColumnWidth(0, 30);
    grid_->setColumnWidth(1, 66);
    grid_->setColumnWidth(2, 66);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    for (int r = 0; r <= analysis::kGridRows; ++r) {
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem();
            if (r == 0 || c == 0) {
                // The fixed row and column.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
            }
            grid_->setItem(r, c, item);
        }
    }
    grid_->item(0, 1)->setText(QStringLiteral("Energy"));
    grid_->item(0, 2)->setText(QStringLiteral("Channel"));
    grid_->setFixedWidth(30 + 66 + 66 + grid_->verticalScrollBar()->sizeHint().width() +
                         2 * grid_->frameWidth() + 2);
    // Compact rows, so that most of the 20 are seen at once.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    grid_->setMinimumHeight(13 * grid_->verticalHeader()->defaultSectionSize());

    auto* row = new QHBoxLayout();
    row->addWidget(grid_);
    auto* buttons = new QVBoxLayout();
    QPushButton* ok = namedButton(this, "OKBtn", QStringLiteral("OK"));
    QPushButton* cancel = namedButton(this, "CancelBtn", QStringLiteral("Cancel"));
    QPushButton* set = namedButton(this, "Button1", QStringLiteral("Chn Set"));
    print_ = new QCheckBox(QStringLiteral("印刷"), this);
    print_->setObjectName(QStringLiteral("CheckBox1"));
    print_->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{ok, cancel, set, print_})
        buttons->addWidget(w);
    buttons->addStretch(1);
    row->addLayout(buttons);
    column->addLayout(row);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (!owner_ || owner_->acceptGrid(*this)) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(set, &QPushButton::clicked, this, [this] {
        if (!owner_) return;
        const int r = grid_->currentRow();
        if (r >= 1) grid_->item(r, 2)->setText(QString::number(owner_->cursorChannel()));
    });
}

void TOKBottomDlg5::setTexts(const std::array<QString, 8>& t) {
    if (!t[0].isEmpty()) setWindowTitle(t[0]);
    if (!t[1].isEmpty()) grid_->item(0, 1)->setText(t[1]);
    if (!t[2].isEmpty()) grid_->item(0, 2)->setText(t[2]);
    if (!t[3].isEmpty()) fileMenu_->setTitle(t[3]);
    if (!t[4].isEmpty()) openItem_->setText(t[4]);
    if (!t[5].isEmpty()) saveItem_->setText(t[5]);
    if (!t[6].isEmpty()) newItem_->setText(t[6]);
    if (!t[7].isEmpty()) print_->setText(t[7]);
}

analysis::CalibrationGrid TOKBottomDlg5::grid() const {
    analysis::CalibrationGrid g;
    for (int r = 0; r < analysis::kGridRows; ++r) {
        g[std::size_t(r)].energy = local8(grid_->item(r + 1, 1)->text());
        g[std::size_t(r)].channel = local8(grid_->item(r + 1, 2)->text());
    }
    return g;
}

void TOKBottomDlg5::setGrid(const analysis::CalibrationGrid& g) {
    for (int r = 0; r < analysis::kGridRows; ++r) {
        grid_->item(r + 1, 1)->setText(fromLocal8(g[std::size_t(r)].energy));
        grid_->item(r + 1, 2)->setText(fromLocal8(g[std::size_t(r)].channel));
    }
}

void TOKBottomDlg5::selectFirstRow() {
    for (int r = 1; r <= analysis::kGridRows; ++r) grid_->item(r, 0)->setText(QString::number(r));
    grid_->setCurrentCell(1, 1);
}

// ---- TUserEngForm ----

TUserEngForm::TUserEngForm(AnalysisDialogOwner* owner, QWidget* parent)
    : QDialog(parent), owner_(owner) {
    setObjectName(QStringLiteral("UserEngForm"));
    setWindowTitle(QStringLiteral("Edit User Energy Table"));
    auto* column = new QVBoxLayout(this);
    auto* head = new QGridLayout();
    head->addWidget(namedLabel(this, "Label1", QStringLiteral("ENG File Name (*:File Select)")), 0,
                    0);
    path_ = lineEdit(this, "PathEdit"); // a whole path, written as given
    path_->setStatusTip(QStringLiteral("Save energy file name"));
    path_->setToolTip(path_->statusTip());
    path_->setMinimumWidth(260);
    head->addWidget(path_, 0, 1);
    QPushButton* refer = namedButton(this, "ReferBtn", QStringLiteral("Refer..."));
    refer->setToolTip(QStringLiteral("Select load energy file"));
    head->addWidget(refer, 0, 2);
    head->addWidget(namedLabel(this, "Label2", QStringLiteral("Last Check Date       :")), 1, 0);
    date_ = namedLabel(this, "DateLbl", QString());
    head->addWidget(date_, 1, 1, 1, 2);
    head->addWidget(namedLabel(this, "Label3", QStringLiteral("Eng=A*ch^2+B*ch+C  :")), 2, 0);
    coef_ = namedLabel(this, "CoefLbl", QString());
    head->addWidget(coef_, 2, 1, 1, 2);
    column->addLayout(head);

    auto* fields = new QGridLayout();
    for (int i = 0; i < analysis::kEnergyTableEntries; ++i) {
        const QByteArray name = "Edit" + QByteArray::number(i + 1);
        fields_[std::size_t(i)] = lineEdit(this, name.constData());
        fields_[std::size_t(i)]->setFixedWidth(80);
        AnalysisNumericEdit::install(fields_[std::size_t(i)], analysis::NumericField::SignedDecimal,
                                     9);
        const int r = i % 10;
        const int c = (i / 10) * 2;
        fields->addWidget(namedLabel(this, nullptr, QString::asprintf("STD Energy # %2d", i + 1)),
                          r, c);
        fields->addWidget(fields_[std::size_t(i)], r, c + 1);
    }
    column->addLayout(fields);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QPushButton* ok = namedButton(this, "OKBtn", QStringLiteral("OK"));
    ok->setToolTip(QStringLiteral("Write energy table to file."));
    QPushButton* cancel = namedButton(this, "CancelBtn", QStringLiteral("Cancel"));
    row->addWidget(ok);
    row->addWidget(cancel);
    column->addLayout(row);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (!owner_ || owner_->acceptEnergyTable(*this)) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(refer, &QPushButton::clicked, this, [this] {
        if (owner_) owner_->referEnergyTable(*this);
    });
    connect(path_, &QLineEdit::textChanged, path_, [this](const QString& t) {
        path_->setToolTip(t);
        path_->setStatusTip(t);
    });
}

analysis::EnergyTableEditor TUserEngForm::editor() const {
    analysis::EnergyTableEditor e;
    e.path = local8(path_->text());
    e.dateText = local8(date_->text());
    e.coefText = local8(coef_->text());
    for (std::size_t i = 0; i < fields_.size(); ++i) e.fields[i] = local8(fields_[i]->text());
    return e;
}

void TUserEngForm::setEditor(const analysis::EnergyTableEditor& e) {
    path_->setText(fromLocal8(e.path));
    date_->setText(fromLocal8(e.dateText));
    coef_->setText(fromLocal8(e.coefText));
    for (std::size_t i = 0; i < fields_.size(); ++i)
        AnalysisNumericEdit::setNumericText(fields_[i], fromLocal8(e.fields[i]));
}

// ---- Arithmetic dialogs ----

ArithmeticDialog::ArithmeticDialog(QWidget* parent) : QDialog(parent) {
    operators_ = new QComboBox(this);
    operators_->setObjectName(QStringLiteral("ComboBox1"));
    operators_->addItems(
        {QStringLiteral("＋"), QStringLiteral("－"), QStringLiteral("×"), QStringLiteral("÷")});
    operators_->setCurrentIndex(0);
    widgets::moveFocusOnEnter(operators_);
    value_ = lineEdit(this, "MaskEdit1");
    value_->setFixedWidth(80);
    AnalysisNumericEdit::install(value_, analysis::NumericField::SignedDecimal, 8);
}

int ArithmeticDialog::operatorIndex() const {
    return operators_->currentIndex();
}

QString ArithmeticDialog::valueText() const {
    return value_->text();
}

namespace {

QHBoxLayout* okCancelRow(QDialog* dialog) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QPushButton* ok = namedButton(dialog, "OKBtn", QStringLiteral("OK"));
    QPushButton* cancel = namedButton(dialog, "CancelBtn", QStringLiteral("ｷｬﾝｾﾙ"));
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

} // namespace

TAddMEMDlg::TAddMEMDlg(QWidget* parent) : ArithmeticDialog(parent) {
    setObjectName(QStringLiteral("AddMEMDlg"));
    setWindowTitle(QStringLiteral("定数演算"));
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    row->addWidget(namedLabel(this, "Label1", QStringLiteral("Calc = Mem")));
    row->addWidget(operators_);
    row->addWidget(value_);
    row->addStretch(1);
    column->addLayout(row);
    column->addLayout(okCancelRow(this));
    value_->setFocus();
}

TMemClcMcaDlg::TMemClcMcaDlg(QWidget* parent) : ArithmeticDialog(parent) {
    setObjectName(QStringLiteral("MemClcMcaDlg"));
    setWindowTitle(QStringLiteral("乗MCA演算"));
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    row->addWidget(namedLabel(this, "Label1", QStringLiteral("Calc = Mem")));
    row->addWidget(operators_);
    row->addWidget(namedLabel(this, "Label2", QStringLiteral("（")));
    row->addWidget(value_);
    closing_ = namedLabel(this, "Label3", QStringLiteral("× MCA ）"));
    row->addWidget(closing_);
    row->addStretch(1);
    column->addLayout(row);
    column->addLayout(okCancelRow(this));
}

void TMemClcMcaDlg::setFileOperand() {
    closing_->setText(QStringLiteral("× FILE）"));
}

// ---- TfrmCalibCheck ----

TfrmCalibCheck::TfrmCalibCheck(const analysis::CalibrationCheck& check, int cursorChannel,
                               const QString& unit, bool readOnly, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmCalibCheck"));
    setWindowTitle(QStringLiteral("Energy Calibration Check"));
    auto* column = new QVBoxLayout(this);
    const QString u = unit.isEmpty() ? QStringLiteral("keV") : unit;

    auto* head =
        new QLabel(readOnly ? QStringLiteral("Points used by the calibration and their residuals.")
                            : QStringLiteral("Peaks matched to the energy table. OK stores the new "
                                             "calibration, Cancel keeps the old one."),
                   this);
    head->setObjectName(QStringLiteral("HeadLbl"));
    head->setWordWrap(true);
    column->addWidget(head);

    // Each pair beside its peak: channel, net area and its energy under the old calibration,
    // so that a chance match (the lower-level step, a weak bump) shows even when the new fit
    // passes through every pair.
    enum Column { Channel, Net, Old, Table, New, Residual, Note, Columns };
    pairs_ = new QTableWidget(int(check.pairs.size()), Columns, this);
    pairs_->setObjectName(QStringLiteral("PairGrid"));
    pairs_->setHorizontalHeaderLabels(
        {QStringLiteral("Peak [ch]"), QStringLiteral("Net [cts]"),
         QStringLiteral("Old [%1]").arg(u), QStringLiteral("Table [%1]").arg(u),
         QStringLiteral("New [%1]").arg(u), QStringLiteral("Residual [%1]").arg(u),
         QStringLiteral("Note")});
    pairs_->verticalHeader()->setDefaultSectionSize(pairs_->fontMetrics().height() + 4);
    pairs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pairs_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The residuals as shown; the colour follows them, so a residual shown as 0.00 (a "-0.00"
    // of an exact fit) is never marked.
    std::vector<QString> residuals;
    double worst = 0.0;
    for (const analysis::CalibrationPair& p : check.pairs) {
        residuals.push_back(QString::fromStdString(analysis::format("%+.2f", p.residual)));
        worst = std::max(worst, std::abs(residuals.back().toDouble()));
    }
    const QColor alarm(0xC0, 0x00, 0x00);
    for (int i = 0; i < int(check.pairs.size()); ++i) {
        const analysis::CalibrationPair& p = check.pairs[std::size_t(i)];
        QString net = QStringLiteral("-");
        if (p.fromPeak)
            net = p.netMeasured ? QString::fromStdString(analysis::format(
                                      "%.0f \u00b1 %.0f", p.netArea, p.netUncertainty))
                                : QStringLiteral("not measured");
        QStringList notes;
        if (p.atLowerEdge) notes << QStringLiteral("lower-level edge");
        if (p.weak) notes << (p.netMeasured ? QStringLiteral("weak") : QStringLiteral("no area"));
        if (p.multiplet) notes << QStringLiteral("multiplet");
        const QString cells[Columns] = {
            QString::fromStdString(analysis::format("%.2f", double(p.channel))),
            net,
            QString::fromStdString(analysis::format("%.2f", p.oldEnergy)),
            QString::fromStdString(analysis::format("%.2f", double(p.tableEnergy))),
            QString::fromStdString(analysis::format("%.2f", p.fittedEnergy)),
            residuals[std::size_t(i)],
            notes.join(QStringLiteral(", "))};
        const bool flagged = p.atLowerEdge || p.weak;
        for (int c = 0; c < Columns; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment((c == Note ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            // The worst pair stands out, so that a chance match is seen first.
            if (c == Residual && worst > 0.0 && std::abs(cells[c].toDouble()) == worst)
                item->setForeground(alarm);
            if (flagged && (c == Channel || c == Net || c == Note)) item->setForeground(alarm);
            pairs_->setItem(i, c, item);
        }
    }
    pairs_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    pairs_->setMinimumWidth(pairs_->horizontalHeader()->length() +
                            pairs_->verticalHeader()->sizeHint().width() + 40);
    pairs_->setMinimumHeight(std::min(12, std::max(3, int(check.pairs.size()))) *
                                 pairs_->verticalHeader()->defaultSectionSize() +
                             pairs_->horizontalHeader()->sizeHint().height() + 6);
    column->addWidget(pairs_, 1);

    auto* info = new QGridLayout();
    int row = 0;
    auto line = [&](const char* name, const QString& label, const QString& value) {
        info->addWidget(new QLabel(label, this), row, 0);
        QLabel* v = namedLabel(this, name, value);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        info->addWidget(v, row, 1);
        ++row;
    };
    line("ResidualLbl", QStringLiteral("Residuals:"),
         check.pairs.empty() ? QStringLiteral("no pairs")
                             : QString::fromStdString(analysis::format(
                                   "%d pairs, largest %.2f, rms %.2f ", int(check.pairs.size()),
                                   check.maxAbsResidual(), check.rmsResidual())) +
                                   u);
    line("OldCoefLbl", QStringLiteral("Old:"), coefficientsText(check.oldCoef));
    line("NewCoefLbl", QStringLiteral("New:"), coefficientsText(check.newCoef));
    line("CursorLbl", QStringLiteral("Cursor %1 ch:").arg(cursorChannel),
         QString::fromStdString(analysis::format("old %.2f  new %.2f ",
                                                 check.oldEnergy(cursorChannel),
                                                 check.newEnergy(cursorChannel))) +
             u);
    if (!check.pairsExact && !check.pairs.empty()) {
        line("NoteLbl", QString(),
             QStringLiteral("The pairs are found again from the spectrum and may differ from "
                            "those of the fit."));
    }
    column->addLayout(info);

    // What the residuals cannot tell: too few pairs to check the fit, pairs on weak peaks or on
    // the lower-level step. The operator then has to choose OK on purpose.
    const std::vector<std::string> warnings = check.warnings();
    if (!warnings.empty()) {
        QStringList lines;
        for (const std::string& w : warnings)
            lines << QStringLiteral("\u2022 ") + QString::fromStdString(w);
        auto* warn = namedLabel(this, "WarningLbl", lines.join(QLatin1Char('\n')));
        warn->setWordWrap(true);
        warn->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette pal = warn->palette();
        pal.setColor(QPalette::WindowText, alarm);
        warn->setPalette(pal);
        column->addWidget(warn);
    }

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton* ok = namedButton(this, "OKBtn", QStringLiteral("OK"));
    buttons->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    if (!readOnly) {
        QPushButton* cancel = namedButton(this, "CancelBtn", QStringLiteral("Cancel"));
        buttons->addWidget(cancel);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        if (!warnings.empty()) {
            // Enter keeps the old calibration.
            ok->setAutoDefault(false);
            cancel->setDefault(true);
            cancel->setFocus();
        } else {
            ok->setDefault(true);
        }
    } else {
        ok->setDefault(true);
    }
    column->addLayout(buttons);
}

} // namespace spektola::ui
