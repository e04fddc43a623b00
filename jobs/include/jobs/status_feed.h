// SPDX-License-Identifier: Apache-2.0
// What a job window's status bar shows after a view change: the job log's last line when it
// changed, else a row's own text (view().statusBar) when that changed and is not empty.
#pragma once

#include "jobs/job_engine.h"

#include <optional>
#include <string>

namespace jobs {

class StatusBarFeed {
public:
    // The new text of the status bar, nothing when it stays as it is.
    std::optional<std::string> next(const JobView& view) {
        std::optional<std::string> text;
        if (view.lastLogLine != lastLog_) {
            lastLog_ = view.lastLogLine;
            text = lastLog_;
        } else if (view.statusBar != lastStatus_ && !view.statusBar.empty()) {
            text = view.statusBar;
        }
        lastStatus_ = view.statusBar;
        return text;
    }

private:
    std::string lastLog_;
    std::string lastStatus_;
};

} // namespace jobs
