#include "jobs/process_program.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

namespace jobs {

long long DetachedProgramPort::start(const std::string& path, const std::string& workingFolder,
                                     std::string& error) {
    qint64 pid = 0;
    const QString program = QFile::decodeName(path.c_str());
    if (!QProcess::startDetached(program, {}, QFile::decodeName(workingFolder.c_str()), &pid) ||
        pid <= 0) {
        error = "the system refused to start it";
        return -1;
    }
    return pid;
}

bool DetachedProgramPort::finished(long long pid) {
    if (pid <= 0) return true;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    // A detached process belongs to whichever process reaps orphans; where that one does not
    // reap, an ended program stays a zombie, which has ended all the same.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t paren = text.rfind(')');
    if (paren != std::string::npos && paren + 2 < text.size()) {
        const char state = text[paren + 2];
        return state == 'Z' || state == 'X';
    }
    return !stat.is_open();
}

} // namespace jobs
