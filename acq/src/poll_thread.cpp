#include "acq/poll_thread.h"

#include "acq/mca.h"
#include "acq/module_state.h"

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
    {
        std::lock_guard<std::mutex> guard(module_.lock_);
        // Checked again under the lock: a pause or a close may have happened meanwhile.
        if (module_.pollingEnabled() && mca_.isOpen()) {
            // Status first, then the counts: the poll that first reports the end of a
            // measurement then carries its final counts (a job writes right after it).
            int32_t live = -1, real = -1, dead = 0;
            const int16_t result = mca_.readStatus(live, real, dead);
            mca_.readSpectrum();
            module_.deadPercent = dead;
            if (result == 0 || result == 1) {
                mca::McaStatus& r = module_.record_;
                Counts& counts = module_.counts_;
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
    }
    module_.pollBusy = false;
}

} // namespace acq
