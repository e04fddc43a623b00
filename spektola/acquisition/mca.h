// SPDX-License-Identifier: Apache-2.0
// Spektola's device wrapper: the module wrapper of the acquisition layer over the data store's
// module slot and setup record, with the module control every part of the program commands the
// module through (start, stop, clear, presets, ADC settings). Starting also stamps the start time
// of slot 1 and of the setup record, as every start of the program does.
#pragma once

#include "acq/mca.h"
#include "acq/module_control.h"
#include "acq/poll_thread.h"
#include "acquisition/com_data.h"

#include <QString>

namespace spektola {

using acq::TMyThread;

class TMCA : public acq::TMCA {
public:
    explicit TMCA(TComData& data)
        : acq::TMCA(data.module, data.setup), control_(data.module, *this, &data.setup),
          data_(data) {}

    int moduleNumber = 1; // 1..16

    acq::ModuleControl& control() { return control_; }
    // Starts the module (ModuleControl::start) with the start time of slot 1 and of the setup
    // record stamped under the module's lock.
    int16_t startModule() {
        return control_.start([this](mca::McaStatus& r) { data_.stampStartTime(r); });
    }
    static QString libraryVersion() { return QString::fromStdString(acq::TMCA::libraryVersion()); }

private:
    acq::ModuleControl control_;
    TComData& data_;
};

} // namespace spektola
