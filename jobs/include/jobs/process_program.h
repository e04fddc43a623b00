// PROGRAM rows over detached processes: the program is started without a shell and without
// arguments, and the engine only asks, tick by tick, whether it still runs. The process is not
// a child of a QProcess object, so neither Stop nor the end of the program kills it.
#pragma once

#include "jobs/ports.h"

namespace jobs {

class DetachedProgramPort : public ProgramPort {
public:
    // The path must be an executable regular file (checked by the engine before); a start
    // failure (exec refused) gives -1 and the system's reason.
    long long start(const std::string& path, const std::string& workingFolder,
                    std::string& error) override;
    // True once no process with that id exists any more.
    bool finished(long long pid) override;
};

} // namespace jobs
