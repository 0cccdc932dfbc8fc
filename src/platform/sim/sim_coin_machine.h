// The simulated coin-machine library of the NRI coin validator: records the calls into the kiosk
// journal and, once started, reports coins to the window it was given, as the library does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/coin_machine_library.h"
#include "platform/sim/sim_kiosk.h"

namespace ps {

class SimCoinMachine : public CoinMachineLibrary {
  public:
    explicit SimCoinMachine(SimKiosk& kiosk) : kiosk_(kiosk) {}

    int32_t openpaymentmanagerex(int32_t mode) override {
        kiosk_.note("openpaymentmanagerex " + std::to_string(mode));
        opened_ = openResult_ == 0;
        return openResult_;
    }
    int32_t startpaymentmanager(int32_t window, int32_t message, int32_t a, int32_t b,
                                int32_t c) override {
        kiosk_.note("startpaymentmanager " + std::to_string(window) + " " +
                    std::to_string(message) + " " + std::to_string(a) + " " + std::to_string(b) +
                    " " + std::to_string(c));
        if (!opened_) return 0;
        if (startResult_ != 1) return startResult_;
        window_ = window;
        message_ = static_cast<uint32_t>(message);
        return 1;
    }
    int32_t closepaymentmanager() override {
        kiosk_.note("closepaymentmanager");
        opened_ = false;
        window_ = 0;
        return 0;
    }

    void setOpenResult(int32_t r) { openResult_ = r; }
    void setStartResult(int32_t r) { startResult_ = r; }
    bool started() const { return window_ != 0; }
    // The validator took a coin: the library posts its message (wParam 17, lParam in cents).
    void insertCoin(int32_t cents) { post(17, cents); }
    // Any message of the library, as it would post it.
    void post(int32_t wParam, int32_t lParam) {
        if (window_ != 0) kiosk_.postMessage(window_, {message_, wParam, lParam});
    }

  private:
    SimKiosk& kiosk_;
    int32_t openResult_ = 0;
    int32_t startResult_ = 1;
    bool opened_ = false;
    int32_t window_ = 0;
    uint32_t message_ = 0;
};

}  // namespace ps
