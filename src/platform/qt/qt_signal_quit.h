// Stops a Qt program cleanly on SIGINT or SIGTERM. The signal handler only writes the signal's
// number into a pipe; the event loop reads it and quits the application, so nothing unsafe runs
// inside the handler. A second signal ends the program at once, for a program that hangs.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace ps {

class QuitOnSignals {
  public:
    // said: the console's line at a stop ("stopping" for the station; a program beside it names
    // itself, so that two programs on one console are not read as one stopping twice).
    explicit QuitOnSignals(std::string said = "stopping");
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // True once a signal came: a signal before the application's loop runs cannot quit it, so
    // the program asks here before it enters the loop.
    bool stopRequested() const { return signal_ != 0; }
    int signal() const { return signal_; }
    // From now on a signal asks the program to stop in its own way (the station finishes the
    // payment under way first, then quits the loop) instead of quitting the loop at once.
    void onStop(std::function<void()> stop) { stop_ = std::move(stop); }

  private:
    void arrived();

    std::string said_;
    int fds_[2] = {-1, -1};
    int signal_ = 0;
    std::function<void()> stop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace ps
