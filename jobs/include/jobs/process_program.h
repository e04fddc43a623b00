// SPDX-License-Identifier: Apache-2.0
// PROGRAM rows over processes of their own: the program is started without a shell and without
// arguments, and the engine asks, tick by tick, whether it still runs, and then how it ended.
// The process is not a child of a QProcess object, so neither Stop nor the end of the program
// kills it; it is this program's child only so that its exit status can be read.
#pragma once

#include "jobs/ports.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace jobs {

class DetachedProgramPort : public ProgramPort {
public:
    // The path must be an executable regular file (checked by the engine before); a start
    // failure (exec refused) gives -1 and the system's reason.
    long long start(const std::string& path, const std::string& workingFolder,
                    std::string& error) override;
    // True once the process has ended.
    bool finished(long long pid) override;
    std::string endText(long long pid) override;

private:
    // A thread per started process waits for its end, so that a program whose job was stopped
    // is reaped all the same; the wait status is kept here until endText() takes it.
    struct Ended {
        std::mutex lock;
        std::map<long long, int> status;
    };
    std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
    std::set<long long> started_;
};

} // namespace jobs
