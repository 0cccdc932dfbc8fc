#include "sim/pty/pty_device_line.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

namespace ps::sim {

PtyDeviceLine::PtyDeviceLine() {
    // Raw: no echo of what the device sends, no line editing, every byte as it comes.
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        std::cerr << "paystation-sim: cannot open a pseudo-terminal: " << std::strerror(errno)
                  << std::endl;
        master_ = slave_ = -1;
        return;
    }
    slavePath_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_,
                     [this] { readable(); });
}

PtyDeviceLine::~PtyDeviceLine() {
    notifier_.reset();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

void PtyDeviceLine::readable() {
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            if (onWrite_) onWrite_(std::string(buf, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // drained (EAGAIN), or nothing more to read
    }
}

void PtyDeviceLine::writeNow(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            std::cerr << "paystation-sim: write to " << slavePath_ << " failed" << std::endl;
            return;
        }
    }
}

void PtyDeviceLine::send(std::string bytes, int64_t delayMs) {
    if (!ok()) return;
    if (delayMs <= 0) {
        writeNow(bytes);
        return;
    }
    after(delayMs, [this, b = std::move(bytes)] { writeNow(b); });
}

void PtyDeviceLine::after(int64_t ms, std::function<void()> fn) {
    // Precise: Qt's default for 2 s and more is a coarse timer, up to 5 % early or late, which
    // would send a line's timed bytes closer together than the device itself can.
    QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, &context_, std::move(fn));
}

int64_t PtyDeviceLine::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace ps::sim
