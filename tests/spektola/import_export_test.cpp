// SPDX-License-Identifier: Apache-2.0
// File > Import... and File > Export... of the main window, and dropped exchange files, under the
// offscreen platform against the simulated module, with a scripted operator.
#include "ui/main_form.h"

#include "formats/spectrum_io.h"
#include "formats/suite_record.h"
#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/qt_app.h"
#include "ui/files/import_export.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace spektola;
using testutil::waitUntil;

namespace {

// 16 channels (channels 0 and 1 hold the times in the program's slots, so they count 0 here).
const std::vector<uint64_t> kCounts = {0,   0,  5, 17, 250, 1200, 3300, 1190,
                                       260, 40, 9, 4,  2,   1,    0,    7};

formats::Spectrum sample() {
    formats::Spectrum s;
    s.counts = kCounts;
    s.liveTime = 100.5;
    s.realTime = 101.25;
    s.start = formats::DateTime{2024, 5, 1, 13, 45, 10};
    s.calibration = formats::Calibration::quadratic(0.0005, 2.5, -1.25);
    return s;
}

std::string speText(const formats::Spectrum& s) {
    std::string text = "$SPEC_ID:\nimported\n$DATE_MEA:\n05/01/2024 13:45:10\n$MEAS_TIM:\n" +
                       formats::shortestText(s.liveTime) + " " + formats::shortestText(s.realTime) +
                       "\n$DATA:\n0 " + std::to_string(s.counts.size() - 1) + "\n";
    for (uint64_t c : s.counts) text += std::to_string(c) + "\n";
    text += "$MCA_CAL:\n3\n-1.25 2.5 0.0005 keV\n";
    return text;
}

// Two detectors of one measurement, as a portal writes them (N42 2011).
std::string twoDetectorN42() {
    return R"(<?xml version="1.0"?>
<RadInstrumentData xmlns="http://physics.nist.gov/N42/2011/N42">
 <RadDetectorInformation id="Panel-A"><RadDetectorCategoryCode>Gamma</RadDetectorCategoryCode></RadDetectorInformation>
 <RadDetectorInformation id="Panel-B"><RadDetectorCategoryCode>Gamma</RadDetectorCategoryCode></RadDetectorInformation>
 <EnergyCalibration id="cal"><CoefficientValues>0 3 0</CoefficientValues></EnergyCalibration>
 <RadMeasurement id="m0">
  <MeasurementClassCode>Background</MeasurementClassCode>
  <StartDateTime>2024-05-02T07:00:00</StartDateTime>
  <RealTimeDuration>PT600S</RealTimeDuration>
  <Spectrum id="BG" radDetectorInformationReference="Panel-A" energyCalibrationReference="cal">
   <LiveTimeDuration>PT590S</LiveTimeDuration>
   <ChannelData>0 0 3 3 3 3 3 3 3 3 3 3 3 3 3 3</ChannelData>
  </Spectrum>
 </RadMeasurement>
 <RadMeasurement id="m1">
  <MeasurementClassCode>Foreground</MeasurementClassCode>
  <StartDateTime>2024-05-02T08:00:00</StartDateTime>
  <RealTimeDuration>PT60S</RealTimeDuration>
  <Spectrum id="A" radDetectorInformationReference="Panel-A" energyCalibrationReference="cal">
   <LiveTimeDuration>PT59S</LiveTimeDuration>
   <ChannelData>0 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14</ChannelData>
  </Spectrum>
  <Spectrum id="B" radDetectorInformationReference="Panel-B" energyCalibrationReference="cal">
   <LiveTimeDuration>PT58S</LiveTimeDuration>
   <ChannelData>0 0 100 200 300 400 500 600 700 800 900 1000 1100 1200 1300 1400</ChannelData>
  </Spectrum>
 </RadMeasurement>
</RadInstrumentData>
)";
}

class ImportExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        testutil::widgetApp();
        saved_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir_.path().string()));
        form_ = std::make_unique<TMainForm>(QStringLiteral("1"), QStringList{"Spektola", "NONE"},
                                            prompt_);
        form_->show();
        ASSERT_TRUE(waitUntil([&] { return form_->startupFinished(); }, 10000));
    }
    void TearDown() override {
        form_.reset();
        QDir::setCurrent(saved_);
    }
    QString write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_.file(name), std::ios::binary) << bytes;
        return QString::fromStdString(dir_.file(name));
    }
    void trigger(const char* name) {
        QAction* a = form_->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    // The work slot as a spectrum.
    formats::Spectrum workSlot() {
        const auto& record = form_->data().status[kWorkSlot];
        const auto s = formats::fromSuiteRecord(record, form_->data().spectra[kWorkSlot],
                                                record.phaMemorySize);
        EXPECT_TRUE(s.ok) << s.error;
        return s.spectrum;
    }
    // Answers the next list dialog with `row` (nothing: cancel) and keeps its items.
    void answerList(std::optional<int> row) {
        form_->execDialog = [this, row](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ChoiceList"));
            listItems_.clear();
            for (int i = 0; list && i < list->count(); ++i) listItems_ << list->item(i)->text();
            firstRow_ = list ? list->currentRow() : -1;
            if (!row || !list) return int(QDialog::Rejected);
            list->setCurrentRow(*row);
            return int(QDialog::Accepted);
        };
    }

    testutil::SimModules sim_;
    testutil::TempDir dir_;
    testutil::FakePrompt prompt_;
    std::unique_ptr<TMainForm> form_;
    QStringList listItems_;
    int firstRow_ = -1;
    QString saved_;
};

void expectSameSpectrum(const formats::Spectrum& want, const formats::Spectrum& got) {
    ASSERT_GE(got.counts.size(), want.counts.size());
    for (std::size_t i = 0; i < got.counts.size(); ++i)
        EXPECT_EQ(got.counts[i], i < want.counts.size() ? want.counts[i] : 0) << "channel " << i;
    EXPECT_NEAR(got.liveTime, want.liveTime, 0.005);
    EXPECT_NEAR(got.realTime, want.realTime, 0.005);
    EXPECT_EQ(got.start, want.start);
    ASSERT_TRUE(got.calibration);
    for (double ch : {0.0, 7.0, 15.0})
        EXPECT_NEAR(got.calibration->energy(ch), want.calibration->energy(ch), 1e-3);
}

TEST_F(ImportExportTest, ImportReadsAnExchangeFileIntoTheWorkSlotWithTimesStartAndCalibration) {
    const QString path = write("sample.spe", speText(sample()));
    form_->data().currentSlot = 1;
    prompt_.fileAnswers = {path};
    trigger("Import1");
    EXPECT_TRUE(prompt_.fileFilters.back().contains("*.spe"));
    EXPECT_TRUE(prompt_.fileFilters.back().contains("*.n42"));
    EXPECT_EQ(form_->data().currentSlot, kWorkSlot);
    expectSameSpectrum(sample(), workSlot());
    EXPECT_EQ(form_->data().slotNames[kWorkSlot], path);

    // A file the formats refuse leaves the slot as it was and says why.
    const auto before = form_->data().spectra[kWorkSlot];
    prompt_.fileAnswers = {write("broken.spe", "$DATA:\n0 3\n1\n2\nx\n")};
    prompt_.messages.clear();
    trigger("Import1");
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].icon, platform::MessageIcon::Error);
    EXPECT_TRUE(prompt_.messages[0].text.startsWith("broken.spe: "))
        << prompt_.messages[0].text.toStdString();
    EXPECT_EQ(form_->data().spectra[kWorkSlot], before);
}

TEST_F(ImportExportTest, SeveralSpectraInOneFileAreOfferedWithDetectorAndTimes) {
    const QString path = write("portal.n42", twoDetectorN42());
    prompt_.fileAnswers = {path};
    answerList(2);
    trigger("Import1");
    ASSERT_EQ(listItems_.size(), 3);
    EXPECT_EQ(firstRow_, 1); // the first gamma foreground, as a plain read takes it
    EXPECT_TRUE(listItems_[0].contains("background")) << listItems_[0].toStdString();
    EXPECT_TRUE(listItems_[1].contains("A") && listItems_[1].contains("live 59 s") &&
                listItems_[1].contains("real 60 s"))
        << listItems_[1].toStdString();
    EXPECT_TRUE(listItems_[2].contains("live 58 s")) << listItems_[2].toStdString();
    const formats::Spectrum got = workSlot();
    EXPECT_EQ(got.counts[2], 100u);
    EXPECT_NEAR(got.liveTime, 58.0, 0.005);

    // Cancelling the list leaves the slot as it was.
    const auto before = form_->data().spectra[kWorkSlot];
    prompt_.fileAnswers = {path};
    answerList(std::nullopt);
    trigger("Import1");
    EXPECT_EQ(form_->data().spectra[kWorkSlot], before);
}

TEST_F(ImportExportTest, ExportWritesTheShownSlotReadsItBackAndSaysSo) {
    prompt_.fileAnswers = {write("sample.spe", speText(sample()))};
    trigger("Import1");
    // Every writable exchange format is offered; each written file reads back equal.
    for (const auto& [row, ext] :
         {std::pair{0, "spe"}, std::pair{1, "n42"}, std::pair{2, "n42"}, std::pair{3, "csv"}}) {
        answerList(row);
        const std::string out = dir_.file("out" + std::to_string(row) + "." + ext);
        prompt_.fileAnswers = {QString::fromStdString(out)};
        prompt_.messages.clear();
        trigger("Export1");
        ASSERT_EQ(listItems_.size(), 4);
        ASSERT_EQ(prompt_.messages.size(), 1u);
        EXPECT_EQ(prompt_.messages[0].icon, platform::MessageIcon::Information)
            << prompt_.messages[0].text.toStdString();
        EXPECT_TRUE(prompt_.messages[0].text.contains("round trip checked"))
            << prompt_.messages[0].text.toStdString();
        const formats::ReadResult back = formats::readSpectrumFile(out);
        ASSERT_TRUE(back.ok) << back.error;
        formats::Spectrum want = sample();
        if (row == 3) { // CSV holds neither times nor start
            want.liveTime = want.realTime = 0.0;
            want.start.reset();
        }
        expectSameSpectrum(want, back.spectrum);
    }
    EXPECT_TRUE(listItems_[0].contains("SPE"));
    EXPECT_TRUE(listItems_[1].contains("2006"));
    EXPECT_TRUE(listItems_[2].contains("2011"));

    // A write that fails is said, not passed over.
    answerList(0);
    prompt_.fileAnswers = {QString::fromStdString(dir_.file("no/such/folder/x.spe"))};
    prompt_.messages.clear();
    trigger("Export1");
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].icon, platform::MessageIcon::Error);
    EXPECT_TRUE(prompt_.messages[0].text.contains("not written"));
}

// The module's spectrum from a serial-port spectrometer, which reports no dead time: the exported
// file's remarks say that its live time is estimated; a simulated module's file says nothing.
TEST_F(ImportExportTest, ExportOfASerialModuleSaysItsLiveTimeIsEstimated) {
    std::ofstream(dir_.file("tessmux.conf"))
        << "[module 5E1]\nbackend = serial\ndevice = /dev/ttyNONE\ndead_time_us = 5\n"
           "[module *]\n";
    setenv("TESSMUX_CONFIG", dir_.file("tessmux.conf").c_str(), 1);
    struct Case {
        const char* serial;
        bool noted;
    };
    for (const Case c : {Case{"5E1", true}, Case{"0000", false}}) {
        SCOPED_TRACE(c.serial);
        auto& record = form_->data().status[kModuleSlot];
        mca::setFieldText(record.serial, c.serial);
        form_->data().currentSlot = kModuleSlot;
        answerList(0); // IAEA SPE
        const std::string out = dir_.file(std::string("module-") + c.serial + ".spe");
        prompt_.fileAnswers = {QString::fromStdString(out)};
        trigger("Export1");
        const formats::ReadResult back = formats::readSpectrumFile(out);
        ASSERT_TRUE(back.ok) << back.error;
        const bool noted = back.spectrum.remarks.find(
                               "Live time is estimated: real time less 5 \xC2\xB5s per "
                               "event (the detector reports no dead time)") != std::string::npos;
        EXPECT_EQ(noted, c.noted) << back.spectrum.remarks;
    }
    unsetenv("TESSMUX_CONFIG");
}

TEST_F(ImportExportTest, ADroppedExchangeFileIsImportedIntoTheWorkSlot) {
    EXPECT_TRUE(ui::importsOnDrop("a.SPE") && ui::importsOnDrop("b.n42") &&
                ui::importsOnDrop("c.Chn") && ui::importsOnDrop("d.cnf") &&
                ui::importsOnDrop("e.xml"));
    EXPECT_FALSE(ui::importsOnDrop("f.dat") || ui::importsOnDrop("g.asc"));
    const QString path = write("dropped.spe", speText(sample()));
    form_->data().currentSlot = 1;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop);
    EXPECT_EQ(form_->data().currentSlot, kWorkSlot);
    expectSameSpectrum(sample(), workSlot());

    // While a job runs a drop is refused, an exchange file as a .dat file.
    const auto before = form_->data().spectra[kWorkSlot];
    form_->data().jobRunning = true;
    formats::Spectrum flat;
    flat.counts = {0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(write("other.spe", speText(flat)))});
    QDragEnterEvent enter2(QPoint(50, 50), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter2);
    QDropEvent drop2(QPointF(50, 50), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop2);
    form_->data().jobRunning = false;
    EXPECT_EQ(form_->data().spectra[kWorkSlot], before);
}

} // namespace
