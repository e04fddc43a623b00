#include "jobs/process_program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace jobs {

long long DetachedProgramPort::start(const std::string& path, const std::string& workingFolder,
                                     std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // Its own process group: a terminal's Ctrl-C to this program does not reach it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0 || pid <= 0) {
        error = "the system refused to start it (" + std::string(std::strerror(rc)) + ")";
        return -1;
    }
    return pid;
}

bool DetachedProgramPort::finished(long long pid) {
    if (pid <= 0) return true;
    if (ended_.count(pid)) return true;
    int status = 0;
    const pid_t rc = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (rc == static_cast<pid_t>(pid)) {
        ended_[pid] = status;
        return true;
    }
    if (rc == 0) return false;
    // Not a child of this program (or already reaped): it has ended once no such process is left.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string DetachedProgramPort::endText(long long pid) {
    const auto it = ended_.find(pid);
    if (it == ended_.end()) return {};
    const int status = it->second;
    ended_.erase(it);
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::strsignal(sig);
        return "ended by signal " + std::to_string(sig) +
               (name ? " (" + std::string(name) + ")" : "");
    }
    return {};
}

} // namespace jobs
