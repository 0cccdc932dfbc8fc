#include "platform/kiosk.h"

#include <algorithm>

namespace ps {
namespace {

// Counts the handlers running at once for as long as one runs.
class Handling {
  public:
    Handling(int& running, int& deepest) : running_(running) {
        deepest = std::max(deepest, ++running_);
    }
    ~Handling() { --running_; }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

  private:
    int& running_;
};

}  // namespace

int32_t Kiosk::callWindowProcedure(const WindowMessage& msg) {
    Handling h(handling_, counts_.deepest);
    auto proc = windowProcedure();  // the procedure may be replaced while it runs
    return proc ? proc(msg) : 0;
}

void Kiosk::notifyActivated() {
    Handling h(handling_, counts_.deepest);
    if (activated_) activated_();
}

void Kiosk::mainActivationChanged(bool active, bool fromStation) {
    if (active) {
        gainPending_ = true;
        raisePending_ = raisePending_ || fromStation;
    } else {
        lossPending_ = true;
    }
    if (deliveryPosted_ || delivering_) return;
    deliveryPosted_ = true;
    postActivationDelivery();
}

void Kiosk::deliverActivation() {
    deliveryPosted_ = false;
    // Called again from inside a handler's wait: the running delivery takes the change up when
    // the handler returns.
    if (delivering_) return;
    delivering_ = true;
    while (gainPending_ || lossPending_) {
        const bool active = isForeground(StationWindow::Main);
        const bool gained = gainPending_;
        const bool lost = lossPending_;
        const bool raise = raisePending_;
        gainPending_ = lossPending_ = raisePending_ = false;
        if (active && gained) {
            ++counts_.gained;
            callWindowProcedure({kWmActivate, 1, 0});
            if (raise) {
                ++counts_.activated;
                notifyActivated();
            }
        } else if (!active && lost) {
            ++counts_.lost;
            callWindowProcedure({kWmActivate, 0, 0});
        }
    }
    delivering_ = false;
}

}  // namespace ps
