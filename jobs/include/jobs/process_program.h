// PROGRAM rows over processes of their own: the program is started without a shell and without
// arguments, and the engine asks, tick by tick, whether it still runs, and then how it ended.
// The process is not a child of a QProcess object, so neither Stop nor the end of the program
// kills it; it is this program's child only so that its exit status can be read.
#pragma once

#include "jobs/ports.h"

#include <map>
#include <string>

namespace jobs {

class DetachedProgramPort : public ProgramPort {
public:
    // The path must be an executable regular file (checked by the engine before); a start
    // failure (exec refused) gives -1 and the system's reason.
    long long start(const std::string& path, const std::string& workingFolder,
                    std::string& error) override;
    // True once the process has ended (it is reaped then).
    bool finished(long long pid) override;
    std::string endText(long long pid) override;

private:
    std::map<long long, int> ended_; // wait status of the ended processes
};

} // namespace jobs
