// SPDX-License-Identifier: Apache-2.0
#include "ui/main_layout.h"

#include "ui/setup/numeric_edit.h"

#include "ui/display/paint_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include <string_view>

namespace spektola::ui {

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int w = -1,
              int h = -1) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->move(x, y);
    if (w > 0) l->resize(w, h);
    return l;
}

QLabel* whiteBox(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                 int h) {
    QLabel* l = label(parent, name, text, x, y, w, h);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    QFont f = l->font();
    f.setPixelSize(11);
    l->setFont(f);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                    int h) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, w, h);
    return b;
}

QFrame* bar(QWidget* parent, const char* name, const QColor& colour) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, colour);
    f->setPalette(p);
    f->setGeometry(1, 1, 1, 12);
    return f;
}

} // namespace

MainWindowControls buildMainWindowLayout(QMainWindow& window) {
    MainWindowControls c;

    auto* central = new QWidget(&window);
    central->setObjectName(QStringLiteral("MainPanel"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top panel: spectrum selection and measurement information.
    auto* top = new QFrame(central);
    top->setObjectName(QStringLiteral("Panel2"));
    top->setFixedHeight(57);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(0);
    auto* spectrumGroup = new QGroupBox(QStringLiteral("表示ｽﾍﾟｸﾄﾙ番号"), top);
    spectrumGroup->setObjectName(QStringLiteral("GroupBox1"));
    spectrumGroup->setFixedWidth(113);
    struct Radio {
        const char* name;
        const char* caption;
        const char* hint;
        int x, y;
    } radios[] = {{"RadioButton2", "&1", "MCAボードﾃﾞｰﾀ", 12, 12},
                  {"RadioButton1", "&WK", "読み込み保存ﾃﾞｰﾀ", 64, 12},
                  {"RadioButton6", "Cal(&x)", "演算ﾃﾞｰﾀ", 12, 32},
                  {"RadioButton7", "&Mem", "MEMﾃﾞｰﾀ", 64, 32}};
    for (const Radio& r : radios) {
        auto* b = new QRadioButton(QString::fromUtf8(r.caption), spectrumGroup);
        b->setObjectName(QString::fromLatin1(r.name));
        b->setStatusTip(QString::fromUtf8(r.hint));
        b->setToolTip(b->statusTip());
        b->move(r.x, r.y);
        b->setChecked(std::string_view(r.name) == "RadioButton2");
        if (std::string_view(r.name) == "RadioButton1") c.workSlotButton = b;
    }
    topRow->addWidget(spectrumGroup);
    topRow->addStretch(1);

    auto* info = new QGroupBox(QStringLiteral("測定条件情報"), top);
    info->setObjectName(QStringLiteral("GroupBox4"));
    info->setFixedWidth(485);
    label(info, "Label6", QStringLiteral("測定ﾓｰﾄﾞ"), 8, 16);
    c.modeLabel = whiteBox(info, "Label8", QString(), 64, 16, 33, 12);
    label(info, "Label7", QStringLiteral("ﾒﾓﾘｰｻｲｽﾞ"), 8, 36);
    c.memoryLabel = whiteBox(info, "Label9", QString(), 64, 36, 33, 12);
    label(info, "Label10", QStringLiteral("Start :"), 104, 16);
    c.startTimeLabel =
        whiteBox(info, "lblStartTime", QStringLiteral("0000/00/00 00:00:00"), 144, 16, 117, 12);
    label(info, "Label11", QStringLiteral("Comment"), 112, 36);
    c.commentEdit = new QLineEdit(info);
    c.commentEdit->setObjectName(QStringLiteral("edtCmnt"));
    c.commentEdit->setGeometry(164, 32, 313, 20);
    // The record holds 63 bytes of code page 932: a Japanese character takes two.
    setup::limitTyping(c.commentEdit, 63, setup::cp932Length);
    // The comment is set through the file comment dialog of the spectrum files.
    c.commentEdit->setReadOnly(true);
    label(info, "Label12", QStringLiteral("PT:"), 270, 14);
    c.presetPanel = new QFrame(info);
    c.presetPanel->setObjectName(QStringLiteral("Panel3"));
    c.presetPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    c.presetPanel->setGeometry(291, 14, 78, 14);
    // Opaque: the keyboard list box ListBox1 lies under it and must not show through.
    c.presetPanel->setAutoFillBackground(true);
    c.presetBar = bar(c.presetPanel, "Shape2", QColor(0x00, 0x80, 0x00));
    c.presetLabel = label(c.presetPanel, "Label17", QString(), 0, 0, 78, 14);
    c.presetLabel->setAlignment(Qt::AlignCenter);
    c.presetLabel->setStatusTip(QStringLiteral("Preset time"));
    label(info, "Label13", QStringLiteral("DT:"), 376, 14);
    c.deadPanel = new QFrame(info);
    c.deadPanel->setObjectName(QStringLiteral("Panel4"));
    c.deadPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    c.deadPanel->setGeometry(396, 14, 81, 14);
    c.deadBar = bar(c.deadPanel, "Shape1", QColor(0xFF, 0x00, 0x00));
    c.deadLabel = label(c.deadPanel, "lblDead", QStringLiteral("0%"), 0, 0, 81, 14);
    c.deadLabel->setAlignment(Qt::AlignCenter);
    for (QLabel* l : {c.presetLabel, c.deadLabel}) {
        QFont f = l->font();
        f.setPixelSize(10);
        l->setFont(f);
    }
    topRow->addWidget(info);
    column->addWidget(top);

    // Middle: left margin, plot, right panel.
    auto* middle = new QHBoxLayout();
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    auto* margin = new QWidget(central);
    margin->setObjectName(QStringLiteral("Panel5"));
    margin->setFixedWidth(9);
    middle->addWidget(margin);

    auto* plot = new QFrame(central);
    plot->setObjectName(QStringLiteral("Panel1"));
    plot->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* plotColumn = new QVBoxLayout(plot);
    plotColumn->setContentsMargins(1, 1, 1, 1);
    plotColumn->setSpacing(0);
    auto* plotHolder = new QWidget(plot);
    plotHolder->setObjectName(QStringLiteral("Panel8"));
    auto* holderLayout = new QVBoxLayout(plotHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    c.paintBox = new TPaintBox(plotHolder);
    c.paintBox->setMinimumSize(16, 16);
    holderLayout->addWidget(c.paintBox);
    plotColumn->addWidget(plotHolder, 1);

    auto* strip = new QWidget(plot);
    strip->setObjectName(QStringLiteral("pnlDispChn"));
    strip->setFixedHeight(16);
    strip->setAutoFillBackground(true);
    {
        QPalette p = strip->palette();
        p.setColor(QPalette::Window, Qt::black);
        p.setColor(QPalette::WindowText, Qt::white);
        strip->setPalette(p);
    }
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(2, 0, 2, 0);
    stripRow->setSpacing(4);
    auto stripLabel = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, strip);
        l->setObjectName(QString::fromLatin1(name));
        QFont f = l->font();
        f.setPixelSize(12);
        l->setFont(f);
        stripRow->addWidget(l);
        return l;
    };
    stripLabel("StrtChnLbl", QStringLiteral("0"));
    stripRow->addStretch(1);
    stripLabel("Label1", QStringLiteral("Curs :"));
    stripLabel("ChnLbl", QString());
    stripLabel("Label2", QStringLiteral("["));
    stripLabel("EgnLbl", QString());
    stripLabel("KEV", QStringLiteral("keV"));
    stripLabel("Label3", QStringLiteral("]"));
    QLabel* counts = stripLabel("CntLbl", QString());
    counts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counts->setMinimumWidth(
        counts->fontMetrics().horizontalAdvance(QStringLiteral("12345678 Cnt")));
    stripRow->addStretch(1);
    stripLabel("EndChnLbl", QString())->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    plotColumn->addWidget(strip);
    middle->addWidget(plot, 1);

    auto* right = new QWidget(central);
    right->setObjectName(QStringLiteral("Panel6"));
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(0);
    c.verticalScrollPanel = new QWidget(right);
    c.verticalScrollPanel->setObjectName(QStringLiteral("pnlVScroll"));
    // The right panel is 137 pixels wide with the scroll bar, 117 without.
    c.verticalScrollPanel->setFixedWidth(20);
    auto* scrollLayout = new QVBoxLayout(c.verticalScrollPanel);
    scrollLayout->setContentsMargins(0, 0, 0, 0);
    c.verticalScroll = new QScrollBar(Qt::Vertical, c.verticalScrollPanel);
    c.verticalScroll->setObjectName(QStringLiteral("scrbarYScrol"));
    c.verticalScroll->setRange(0, 100);
    c.verticalScroll->setEnabled(false);
    scrollLayout->addWidget(c.verticalScroll);
    c.verticalScrollPanel->hide();
    rightRow->addWidget(c.verticalScrollPanel);

    auto* buttons = new QWidget(right);
    buttons->setObjectName(QStringLiteral("Panel7"));
    buttons->setFixedWidth(117);
    buttons->setMinimumHeight(295);
    rightRow->addWidget(buttons);
    middle->addWidget(right);
    column->addLayout(middle, 1);

    auto* measure = new QGroupBox(buttons);
    measure->setObjectName(QStringLiteral("GroupBox2"));
    measure->setGeometry(9, 2, 102, 64);
    // The measurement and plot control buttons are the command table's (built with the menus).
    auto* plotControl = new QGroupBox(buttons);
    plotControl->setObjectName(QStringLiteral("GroupBox5"));
    plotControl->setGeometry(8, 68, 102, 78);

    auto* roi = new QGroupBox(QStringLiteral("ﾛｲ情報"), buttons);
    roi->setObjectName(QStringLiteral("GroupBox6"));
    roi->setGeometry(1, 148, 113, 145);
    label(roi, "Label15", QStringLiteral("ROI#"), 6, 20);
    c.roiList = new QComboBox(roi);
    c.roiList->setObjectName(QStringLiteral("ComboBox1"));
    c.roiList->setGeometry(44, 16, 62, 20);
    for (int n = 1; n <= 99; ++n) c.roiList->addItem(QString::number(n));
    c.roiList->setToolTip(QStringLiteral("ﾛｲ番号選択"));
    c.roiList->setStatusTip(QStringLiteral("ﾛｲ番号選択"));
    auto* autoRoi = new QCheckBox(QStringLiteral("自動連番設定"), roi);
    autoRoi->setObjectName(QStringLiteral("AutoRoiCheck"));
    autoRoi->setChecked(true);
    autoRoi->move(6, 40);
    label(roi, "Label5", QStringLiteral("L="), 6, 62);
    auto* left = new QLineEdit(roi);
    left->setObjectName(QStringLiteral("DispLchEdit"));
    left->setGeometry(22, 62, 25, 12);
    left->setFrame(false);
    left->setMaxLength(4);
    label(roi, "Label4", QStringLiteral("R="), 58, 62);
    auto* rightEdit = new QLineEdit(roi);
    rightEdit->setObjectName(QStringLiteral("DispRchEdit"));
    rightEdit->setGeometry(74, 62, 25, 12);
    rightEdit->setFrame(false);
    rightEdit->setMaxLength(4);
    label(roi, "Label16", QStringLiteral("ﾈｯﾄ="), 6, 80);
    whiteBox(roi, "NETLbl", QString(), 50, 80, 54, 12);
    label(roi, "Label18", QStringLiteral("ｸﾞﾛｽ="), 6, 96);
    whiteBox(roi, "GRSLbl", QString(), 50, 96, 54, 12);
    // Set and Clear (Button5, Button6) are the command table's.

    auto* adc = new QGroupBox(QStringLiteral("ADC設定"), buttons);
    adc->setObjectName(QStringLiteral("ADCSetupGrp"));
    adc->setGeometry(1, 68, 113, 225);
    // The panel lies over the scale buttons: it paints its own background, so they do not
    // show through.
    adc->setAutoFillBackground(true);
    const char* adcNames[3][3] = {{"LLDScroll", "LLDMask", "LLD"},
                                  {"ULDScroll", "ULDMask", "ULD"},
                                  {"ZEROScroll", "ZEROMask", "ZERO"}};
    for (int i = 0; i < 3; ++i) {
        label(adc, nullptr, QString::fromLatin1(adcNames[i][2]), 6, 18 + i * 48);
        auto* scroll = new QScrollBar(Qt::Horizontal, adc);
        scroll->setObjectName(QString::fromLatin1(adcNames[i][0]));
        scroll->setRange(0, 4095);
        scroll->setGeometry(6, 34 + i * 48, 100, 14);
        auto* mask = new QLineEdit(adc);
        mask->setObjectName(QString::fromLatin1(adcNames[i][1]));
        mask->setGeometry(56, 16 + i * 48, 50, 16);
        mask->setMaxLength(4);
        mask->setStatusTip(QStringLiteral("Hit ENTER Key and Fixation of value"));
    }
    label(adc, "Label14", QStringLiteral("ｽﾃｯﾌﾟ変更"), 6, 170);
    auto* step = new QLineEdit(adc);
    step->setObjectName(QStringLiteral("ChngMask"));
    step->setGeometry(66, 168, 40, 16);
    step->setMaxLength(3);
    button(adc, "Button7", QStringLiteral("閉じる(&o)"), 6, 196, 100, 22);
    adc->setEnabled(false);
    adc->hide();

    window.setCentralWidget(central);
    window.statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    window.statusBar()->setFixedHeight(19);
    window.statusBar()->setSizeGripEnabled(false);
    return c;
}

} // namespace spektola::ui
