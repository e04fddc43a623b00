// SPDX-License-Identifier: Apache-2.0
#include "acq/poll_thread.h"

#include "acq/mca.h"
#include "acq/module_state.h"
#include "acq/recovery.h"

#include <algorithm>

namespace acq {

uint32_t TMyThread::clampInterval(uint32_t ms) {
    return std::clamp<uint32_t>(ms, 100, 3600000);
}

TMyThread::TMyThread(ModuleState& module, TMCA& mca, uint32_t readIntervalMs)
    : module_(module), mca_(mca), interval_(clampInterval(readIntervalMs)),
      thread_([this] { return interval_; }, [this] { pollOnce(); }) {}

void TMyThread::terminate() {
    thread_.terminate();
}

void TMyThread::pollOnce() {
    if (!module_.pollingEnabled() || !mca_.isOpen()) return;
    module_.pollBusy = true;
    std::shared_ptr<Checkpointer> checkpoint;
    bool due = false;
    const Snapshot polled = module_.poll([&](mca::McaStatus& record, Counts& counts) {
        // Checked again under the lock: a pause or a close may have happened meanwhile.
        if (!module_.pollingEnabled() || !mca_.isOpen()) return false;
        switch (module_.polledLink()) {
        case ModuleState::Link::Online:
            readModule(record, counts);
            if (record.stopped == 0 && module_.stopCondition_ &&
                (*module_.stopCondition_)(record, counts)) {
                // A stop like a preset's: the checkpoint keeps the final counts.
                if (mca_.stopCall() >= 0) record.stopped = 1;
            }
            break;
        case ModuleState::Link::Lost:
            switch (link_.tryReopen(module_, mca_)) {
            case LinkWatch::Return::Kept:
                readModule(record, counts);
                break;
            case LinkWatch::Return::Reset:
                // The measurement in the module is gone: the slot keeps what was read and says
                // stopped.
                record.stopped = 1;
                break;
            case LinkWatch::Return::None:
                break;
            }
            break;
        case ModuleState::Link::Held:
            break;
        }
        checkpoint = module_.checkpointer_;
        due = checkpoint && module_.polledLink() == ModuleState::Link::Online &&
              checkpoint->due(record.stopped == 0);
        return true;
    });
    // The checkpoint is the snapshot just published, taken and written outside the lock: the
    // window thread never waits for the disk.
    if (due && polled) {
        RecoveryImage image;
        checkpoint->take(polled->record, polled->counts, checkpointChannels(polled->record),
                         &image);
        checkpoint->write(image);
    }
    module_.pollBusy = false;
}

void TMyThread::readModule(mca::McaStatus& r, Counts& counts) {
    // Status first, then the counts: the poll that first reports the end of a measurement then
    // carries its final counts (a job writes right after it). The counts land in a scratch copy
    // first: a module that comes back reset must not write over what was read before.
    int32_t live = -1, real = -1, dead = 0;
    const int16_t result = mca_.readStatus(live, real, dead);
    Counts& fresh = *scratch_;
    const int16_t read = mca_.readSpectrumInto(fresh);
    link_.polled(module_, result >= 0 || read >= 0);
    if (result < 0 && read < 0) return;
    const LinkWatch::Reading reading{result >= 0, live, real, read >= 0 ? &fresh : nullptr};
    if (!link_.continues(module_, reading)) {
        // Reset since the last poll: the counts and times read before stay, and it is stopped.
        r.stopped = 1;
        return;
    }
    if (read >= 0) {
        const int count = std::clamp<int>(r.phaMemorySize, 1, kChannels);
        std::copy_n(fresh.begin(), count, counts.begin());
    }
    module_.deadPercent_ = dead;
    if (result == 0 || result == 1) {
        r.stopped = result;
        if (live != -1) {
            r.liveTime = static_cast<uint32_t>(live);
            if (r.mode == mca::kModePha) counts[0] = live;
        }
        if (real != -1) {
            r.realTime = static_cast<uint32_t>(real);
            if (r.mode == mca::kModePha) counts[1] = real;
        }
    }
}

} // namespace acq
