#include "platform/qt/qt_event_loop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>

#include "platform/qt/qt_callback_guard.h"

namespace ps {
namespace {

class QtTimer : public Timer {
  public:
    explicit QtTimer(std::string name) : Timer(std::move(name)) {
        timer_.setTimerType(Qt::PreciseTimer);
        // Qt never delivers a timer's timeout inside its own timeout handler, but a tick that
        // waits must see its own next tick come round, as every other event: so each interval
        // is a single shot, armed afresh just before the tick.
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            restart();
            RunCallback(this->name(), [this] { fire(); });
        });
    }

    void setInterval(int ms) override {
        interval_ = ms;
        if (enabled_) restart();
    }
    int interval() const override { return interval_; }
    void setEnabled(bool on) override {
        if (on == enabled_) return;
        enabled_ = on;
        if (on) {
            restart();
        } else {
            timer_.stop();
        }
    }
    bool enabled() const override { return enabled_; }

  private:
    // A timer with no interval stays quiet, like a form timer set to 0.
    void restart() {
        if (interval_ > 0) {
            timer_.start(interval_);
        } else {
            timer_.stop();
        }
    }

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = false;
};

}  // namespace

QtEventLoop::QtEventLoop() : context_(std::make_unique<QObject>()) {}

QtEventLoop::~QtEventLoop() = default;

DateTime QtEventLoop::now() const {
    const QDateTime t = QDateTime::currentDateTime();
    const QDate d = t.date();
    const QTime h = t.time();
    return DateTime{d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second(), h.msec()};
}

int64_t QtSteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t QtEventLoop::monotonicMs() const {
    return QtSteadyMs();
}

std::unique_ptr<Timer> QtEventLoop::createTimer(std::string name) {
    return std::make_unique<QtTimer>(std::move(name));
}

void QtEventLoop::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        context_.get(), [fn = std::move(fn)] { RunCallback("deferred call", fn); },
        Qt::QueuedConnection);
}

void QtEventLoop::processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventLoop::waitUntil(int64_t deadlineMs) {
    // The wake-up timer ends the sleep at the deadline when nothing else arrives; each pass
    // blocks in the event dispatcher until an event comes, so the wait costs no processor time.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (int64_t left; (left = deadlineMs - monotonicMs()) > 0;) {
        wake.start(static_cast<int>(std::min<int64_t>(left, 24LL * 3600 * 1000)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace ps
