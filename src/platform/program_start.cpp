#include "platform/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/outside_text.h"
#include "core/sites_place.h"

extern char** environ;

namespace ps {

namespace {

// In the forked child only what is safe there: no allocation, no lock.
[[noreturn]] void RunInChild(int programFd, char* const* argv, const char* folder, int report) {
    // Detached: a child of its own session whose parent exits at once, so nothing waits for it.
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    int error = 0;
    if (folder && ::chdir(folder) != 0) error = errno;
    // A copy without close-on-exec: a script's interpreter opens the program by this handle.
    const int fd = error ? -1 : ::fcntl(programFd, F_DUPFD, 3);
    if (!error && fd < 0) error = errno;
    if (!error) {
        ::fexecve(fd, argv, environ);
        error = errno;
    }
    [[maybe_unused]] const ssize_t n = ::write(report, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

bool StartJudgedProgram(const SitesPlace& program, const std::vector<std::string>& args,
                        const std::filesystem::path& workingFolder, std::string& why) {
    if (!program.ok()) {
        why = program.why;
        return false;
    }
    const std::string name = program.path().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string folder = workingFolder.string();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        why = "cannot start " + QuotedOutside(name) + ": " + std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        RunInChild(program.fd(), argv.data(), folder.empty() ? nullptr : folder.c_str(), report[1]);
    }
    const int forkError = errno;
    ::close(report[1]);
    int error = pid < 0 ? forkError : 0;
    if (pid > 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        // Nothing comes once the program runs: the pipe closes at its exec.
        ssize_t n;
        while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(sizeof error)) error = 0;
    }
    ::close(report[0]);
    if (error == 0) return true;
    why = "cannot start " + QuotedOutside(name) + ": " + std::strerror(error);
    return false;
}

}  // namespace ps
