// SPDX-License-Identifier: Apache-2.0
#include "jobs/process_program.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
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
    started_.insert(pid);
    std::thread([ended = ended_, pid] {
        int status = 0;
        pid_t rc = 0;
        do {
            rc = ::waitpid(pid, &status, 0);
        } while (rc < 0 && errno == EINTR);
        const std::lock_guard<std::mutex> guard(ended->lock);
        ended->status[pid] = rc == pid ? status : -1;
    }).detach();
    return pid;
}

bool DetachedProgramPort::finished(long long pid) {
    if (pid <= 0) return true;
    if (started_.count(pid)) {
        const std::lock_guard<std::mutex> guard(ended_->lock);
        return ended_->status.count(pid) != 0;
    }
    // Not started here: it has ended once no such process is left.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string DetachedProgramPort::endText(long long pid) {
    int status = -1;
    {
        const std::lock_guard<std::mutex> guard(ended_->lock);
        const auto it = ended_->status.find(pid);
        if (it == ended_->status.end()) return {};
        status = it->second;
        ended_->status.erase(it);
    }
    started_.erase(pid);
    if (status == -1) return {};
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
