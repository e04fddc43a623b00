// Spektola's device wrapper: the module wrapper of the acquisition layer over the data store's
// module slot and setup record. Starting also stamps the start time of the given slot and of the
// setup record, as every start of the program does.
#pragma once

#include "acq/mca.h"
#include "acq/poll_thread.h"
#include "acquisition/com_data.h"

#include <QString>

namespace spektola {

using acq::TMyThread;

class TMCA : public acq::TMCA {
public:
    explicit TMCA(TComData& data) : acq::TMCA(data.module, data.setup), data_(data) {}

    int moduleNumber = 1; // 1..16

    // Stamps the slot's record and the setup record, then starts the module (caller holds the
    // acquisition lock).
    int16_t start(int slot) {
        data_.stampStartTime(slot);
        return acq::TMCA::start();
    }
    static QString libraryVersion() { return QString::fromStdString(acq::TMCA::libraryVersion()); }

private:
    TComData& data_;
};

} // namespace spektola
