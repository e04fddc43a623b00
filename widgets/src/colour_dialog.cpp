// SPDX-License-Identifier: Apache-2.0
#include "widgets/colour_dialog.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace widgets {

namespace {

// Swatch order of the dialog: palette entries 0..14.
constexpr int kSwatches = 15;

void paintFrame(QFrame* frame, QRgb colour) {
    QPalette p = frame->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(colour));
    frame->setPalette(p);
    frame->update();
}

int roleOfByte(int byteIndex) {
    return byteIndex == 10 ? 5 : byteIndex % 5;
}

} // namespace

TChngVColDlg::TChngVColDlg(const ColourDialogTexts& texts, int columns, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ChngVColDlg"));
    setWindowTitle(texts.caption);
    auto* group = new QGroupBox(texts.group, this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    roles_ = new QButtonGroup(this);
    auto* mcaTitle = new QLabel(QStringLiteral("MCA"), group);
    mcaTitle->move(96, 18);
    auto* memTitle = new QLabel(QStringLiteral("MEM"), group);
    memTitle->move(176, 18);
    memTitle->setVisible(columns > 1);
    for (int r = 0; r < 5; ++r) {
        auto* caption = new QLabel(texts.roles[static_cast<std::size_t>(r)], group);
        caption->setObjectName(QStringLiteral("RoleLabel%1").arg(r));
        caption->move(8, 38 + r * 24);
        for (int column = 0; column < 2; ++column) {
            const int byte = column * 5 + r;
            auto* radio = new QRadioButton(group);
            radio->setObjectName(QStringLiteral("RoleRadio%1").arg(byte));
            radio->move(80 + column * 80, 38 + r * 24);
            roles_->addButton(radio, byte);
            auto* sample = new QFrame(group);
            sample->setObjectName(QStringLiteral("Sample%1").arg(byte));
            sample->setFrameStyle(QFrame::Box | QFrame::Plain);
            sample->setAutoFillBackground(true);
            sample->setGeometry(100 + column * 80, 38 + r * 24, 40, 16);
            sampleFrames_[static_cast<std::size_t>(byte)] = sample;
            // A one-column dialog keeps the MEM bytes as they were given, unseen.
            radio->setVisible(column < columns);
            sample->setVisible(column < columns);
        }
    }
    // The standard deviation row stays hidden; its sample still carries byte 10.
    auto* stdLabel = new QLabel(texts.stdDeviation, group);
    stdLabel->setObjectName(QStringLiteral("StdDevLabel"));
    auto* stdSample = new QFrame(group);
    stdSample->setObjectName(QStringLiteral("Sample10"));
    stdSample->setAutoFillBackground(true);
    sampleFrames_[10] = stdSample;
    stdLabel->hide();
    stdSample->hide();
    // Without the 38-pixel row the group ends below the fifth role.
    group->setGeometry(8, 8, 240, 38 + 5 * 24 + 4);

    const render::Palette& pal = render::standardPalette();
    for (int i = 0; i < kSwatches; ++i) {
        auto* swatch = new QPushButton(group->parentWidget());
        swatch->setObjectName(QStringLiteral("Swatch%1").arg(i));
        swatch->setGeometry(8 + (i % 8) * 30, group->geometry().bottom() + 8 + (i / 8) * 24, 26,
                            20);
        swatch->setFlat(true);
        swatch->setAutoFillBackground(true);
        QPalette p = swatch->palette();
        p.setColor(QPalette::Button, QColor::fromRgb(pal[static_cast<std::size_t>(i)]));
        swatch->setPalette(p);
        swatch->setFocusPolicy(Qt::NoFocus);
        connect(swatch, &QPushButton::clicked, this, [this, i] { chooseSwatch(i); });
    }
    const int buttonsY = group->geometry().bottom() + 64;
    auto* defaults = new QPushButton(texts.defaults, this);
    defaults->setObjectName(QStringLiteral("DefaultButton"));
    defaults->setGeometry(8, buttonsY, 72, 24);
    connect(defaults, &QPushButton::clicked, this, [this] { setDefaults(); });
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setGeometry(96, buttonsY, 72, 24);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setGeometry(176, buttonsY, 72, 24);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(256, buttonsY + 32);
    roles_->button(0)->setChecked(true);
}

void TChngVColDlg::setColours(const ColourBytes& bytes) {
    const render::Palette& pal = render::standardPalette();
    for (int b = 0; b < kColourBytes; ++b) {
        const int slot = b >= 5 && b < 10 ? 0 : 1; // a MEM or an MCA slot
        const auto role = static_cast<render::ColourRole>(roleOfByte(b));
        const QRgb fallback = pal[static_cast<std::size_t>(render::defaultColourIndex(slot, role))];
        samples_[static_cast<std::size_t>(b)] =
            render::paletteColour(pal, bytes[static_cast<std::size_t>(b)], fallback);
        showSample(b);
    }
}

void TChngVColDlg::selectRole(int byteIndex) {
    if (QAbstractButton* b = roles_->button(std::clamp(byteIndex, 0, 9))) b->setChecked(true);
}

int TChngVColDlg::selectedRole() const {
    return roles_->checkedId();
}

void TChngVColDlg::chooseSwatch(int swatch) {
    const int role = selectedRole();
    if (role < 0 || swatch < 0 || swatch >= kSwatches) return;
    samples_[static_cast<std::size_t>(role)] =
        render::standardPalette()[static_cast<std::size_t>(swatch)];
    showSample(role);
}

void TChngVColDlg::setDefaults() {
    const render::Palette& pal = render::standardPalette();
    const std::array<int, 5> roles = {3, 7, 1, 1, 4}; // lime, black, red, red, aqua
    for (int b = 0; b < 10; ++b) samples_[static_cast<std::size_t>(b)] = pal[roles[b % 5]];
    samples_[10] = pal[3];
    for (int b = 0; b < kColourBytes; ++b) showSample(b);
}

ColourBytes TChngVColDlg::colourBytes() const {
    ColourBytes bytes{};
    for (int b = 0; b < kColourBytes; ++b) {
        const int index = render::paletteIndexOf(render::standardPalette(),
                                                 samples_[static_cast<std::size_t>(b)]);
        bytes[static_cast<std::size_t>(b)] = static_cast<uint8_t>(std::max(index, 0));
    }
    return bytes;
}

void TChngVColDlg::showSample(int byteIndex) {
    paintFrame(sampleFrames_[static_cast<std::size_t>(byteIndex)],
               samples_[static_cast<std::size_t>(byteIndex)]);
}

} // namespace widgets
