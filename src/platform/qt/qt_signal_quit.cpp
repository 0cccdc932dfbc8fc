#include "platform/qt/qt_signal_quit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <utility>

#include "platform/qt/qt_console.h"

namespace ps {
namespace {

int gSignalWriteFd = -1;

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

void OnStopSignal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (gSignalWriteFd >= 0) (void)!::write(gSignalWriteFd, &byte, 1);
    errno = saved;
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::string said) : said_(std::move(said)) {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ConsoleLine("cannot watch for stop signals: no pipe");
        return;
    }
    gSignalWriteFd = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { arrived(); });
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // The handler is taken down by its first signal: a second Ctrl-C kills a stuck program.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
    gSignalWriteFd = -1;
    notifier_.reset();
    for (int fd : fds_) {
        if (fd >= 0) ::close(fd);
    }
}

void QuitOnSignals::arrived() {
    unsigned char byte = 0;
    while (::read(fds_[0], &byte, 1) == 1) signal_ = byte;
    if (signal_ == 0) return;
    // A stop comes as Ctrl-C or as the TERM that a script or a service manager sends for it: the
    // console says only that the program stops, never a signal the operator did not send.
    ConsoleLine(said_);
    if (stop_) {
        // Once: a second signal finds the default action back and ends the program.
        auto stop = std::move(stop_);
        stop_ = nullptr;
        stop();
        return;
    }
    QCoreApplication::quit();
}

}  // namespace ps
