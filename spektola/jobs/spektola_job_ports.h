// SPDX-License-Identifier: Apache-2.0
// The job engine's ports in Spektola: the module port over the data store's module slot and the
// device wrapper, and the window port over hooks that the job window fills with what the main
// window offers (the display, the plot, sounds and messages).
#pragma once

#include "acquisition/com_data.h"
#include "acquisition/mca.h"
#include "jobs/ports.h"

#include <QImage>
#include <QString>

#include <functional>

namespace spektola::jobcon {

// Slot 1 is the module's slot; the polling thread writes it, so it is read through the module's
// latest snapshot and commanded through the module control (acq::ModuleControl).
class SpektolaModulePort : public ::jobs::ModulePort {
public:
    SpektolaModulePort(TComData& data, TMCA& mca) : data_(data), mca_(mca) {}

    std::vector<int> connectedModules() const override;
    void setPreset(uint32_t preset) override;
    int start() override;
    void markAcquiring() override;
    int stop() override;
    int clear() override;
    std::vector<::jobs::ModuleState> states() const override;
    bool snapshot(int number, ::jobs::ModuleSnapshot& out) override;
    // READ goes into the work slot (slot 0), which only the window thread uses.
    void readTarget(mca::McaStatus& record,
                    std::span<int32_t, mca::kMaxChannels> counts) const override;
    void storeRead(const mca::McaStatus& record,
                   std::span<const int32_t, mca::kMaxChannels> counts) override;

private:
    TComData& data_;
    TMCA& mca_;
};

// What the window port needs of the windows (the job window implements it).
class JobWindow {
public:
    virtual ~JobWindow() = default;
    virtual void beep() = 0;
    virtual void pauseDisplay(bool paused) = 0;
    virtual void showModuleSpectrum(bool module) = 0; // true: "&1", false: "&WK"
    virtual void redraw() = 0;
    virtual QImage plotImage() = 0; // null when there is no plot
    virtual void minimise(bool minimise) = 0;
    // Shown without waiting (never a modal box: the engine calls from inside a timer tick).
    virtual void message(const QString& text) = 0;
};

class SpektolaWindowPort : public ::jobs::WindowPort {
public:
    explicit SpektolaWindowPort(JobWindow& window) : window_(window) {}

    // "&Auto Change Disp": the display follows ACQUIRE and READ only while it is set.
    bool autoChangeDisplay = false;

    void beep() override;
    void pauseDisplay(bool paused) override;
    void selectDisplay(::jobs::DisplayChoice choice) override;
    void requestRedraw() override;
    bool writeImage(const std::string& path, std::string& error) override;
    void programRunning(bool running) override;
    void showMessage(const std::string& utf8Text) override;

private:
    JobWindow& window_;
};

} // namespace spektola::jobcon
