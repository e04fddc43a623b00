// SPDX-License-Identifier: Apache-2.0
#include "core/net_thread.h"

#include "core/controller.h"

#include <algorithm>

namespace polymon {

TNetThread::TNetThread(Controller& controller)
    : controller_(controller),
      // The interval is read at every pass, so a new one from the refresh dialog applies from
      // the next sleep.
      thread_([this] { return std::max<uint32_t>(controller_.pollInterval(), 10); },
              [this] {
                  if (!controller_.saving.load() && controller_.pollingEnabled.load())
                      controller_.pollOnce();
              }) {}

void TNetThread::terminate() {
    thread_.terminate();
}

} // namespace polymon
