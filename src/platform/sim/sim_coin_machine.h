// The simulated coin-machine library of the NRI coin validator: records the calls into the kiosk
// journal and, once started, reports coins to the window it was given, as the library does. It
// keeps tube counts, pays change out of them (the payout's result is the cents paid) and can be
// told to fail its switch calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/coin_machine_library.h"
#include "platform/sim/sim_kiosk.h"

namespace ps {

class SimCoinMachine : public CoinMachineLibrary {
  public:
    explicit SimCoinMachine(SimKiosk& kiosk) : kiosk_(kiosk) {}

    int32_t openpaymentmanagerex(int32_t mode) override {
        kiosk_.note("openpaymentmanagerex " + std::to_string(mode));
        if (gone_) return -1;
        opened_ = openResult_ == 0;
        return openResult_;
    }
    int32_t startpaymentmanager(int32_t window, int32_t message, int32_t a, int32_t b,
                                int32_t c) override {
        kiosk_.note("startpaymentmanager " + std::to_string(window) + " " +
                    std::to_string(message) + " " + std::to_string(a) + " " + std::to_string(b) +
                    " " + std::to_string(c));
        if (gone_ || !opened_) return 0;
        if (startResult_ != 1) return startResult_;
        window_ = window;
        message_ = static_cast<uint32_t>(message);
        return 1;
    }
    int32_t setpaymentmanager(int32_t a, int32_t b, int32_t c, int32_t d) override {
        kiosk_.note("setpaymentmanager " + std::to_string(a) + " " + std::to_string(b) + " " +
                    std::to_string(c) + " " + std::to_string(d));
        if (gone_ || !opened_) return -1;
        if (a == 0 && b == 0) {
            if (switchResult_ == 0) accepting_ = true;
            return switchResult_;
        }
        if (a == 0 && b == 1) {
            if (switchResult_ == 0) accepting_ = false;
            return switchResult_;
        }
        if (a == 6 && b == 8) return tubes_[c];
        if (a == 6 && b == 9) {
            tubes_[c] = 0;
            return 0;
        }
        if (a == 1 && b == 0) return payout(c);
        return 0;
    }
    int32_t closepaymentmanager() override {
        kiosk_.note("closepaymentmanager");
        opened_ = false;
        window_ = 0;
        return 0;
    }

    // The process that loaded the library was killed: the library went with it (the validator
    // keeps what it was last told), and the code a killed process would still run drives nothing.
    // A new process loads it afresh.
    void processGone() {
        kiosk_.dropPostedMessages();
        gone_ = true;
        opened_ = false;
        window_ = 0;
    }
    void processStarts() { gone_ = false; }

    bool fitted() const override { return fitted_; }
    // A machine without the library: its calls are still recorded and do nothing.
    void setFitted(bool on) { fitted_ = on; }
    void setOpenResult(int32_t r) { openResult_ = r; }
    // The result of the acceptance on and off calls (0: done).
    void setSwitchResult(int32_t r) { switchResult_ = r; }
    // Coins in the library's tube n (5: 5 dollars, 3 and 6: 10 dollars, 1: 50 dollars).
    void setTube(int32_t n, int32_t coins) { tubes_[n] = coins; }
    int32_t tube(int32_t n) const {
        auto it = tubes_.find(n);
        return it == tubes_.end() ? 0 : it->second;
    }
    // A payout pays only what the tubes hold when this is on; off (the default) pays in full.
    void setPayFromTubes(bool on) { payFromTubes_ = on; }
    bool accepting() const { return accepting_; }
    // Cents asked for by each payout call.
    const std::vector<int32_t>& payouts() const { return payouts_; }
    // Called inside each payout, while the library holds the caller (a test's kill goes there).
    void onPayout(std::function<void()> f) { onPayout_ = std::move(f); }
    void setStartResult(int32_t r) { startResult_ = r; }
    bool started() const { return window_ != 0; }
    // The validator took a coin: the library posts its message (wParam 17, lParam in cents).
    void insertCoin(int32_t cents) { post(17, cents); }
    // Any message of the library, as it would post it: kept by the station's keeper inside the
    // call, then queued.
    void post(int32_t wParam, int32_t lParam) {
        if (window_ == 0) return;
        WindowMessage msg{message_, wParam, lParam};
        if (keeper_) msg.kept = keeper_(msg);
        kiosk_.postMessage(window_, msg);
        if (onPosted_) onPosted_();
    }
    void keepPosts(PostKeeper keeper) override { keeper_ = std::move(keeper); }
    // Called as each post returns, before the loop takes its message: a kill there is a kill in
    // the same moment as the library's post.
    void onPosted(std::function<void()> f) { onPosted_ = std::move(f); }

  private:
    int32_t payout(int32_t cents) {
        payouts_.push_back(cents);
        if (onPayout_) onPayout_();
        if (!payFromTubes_) return cents;
        int32_t left = cents / 100, paid = 0;
        for (auto [tube, value] : {std::pair{1, 50}, {3, 10}, {6, 10}, {5, 5}}) {
            const int32_t n = std::min(left / value, tubes_[tube]);
            tubes_[tube] -= n;
            left -= n * value;
            paid += n * value;
        }
        return paid * 100;
    }

    SimKiosk& kiosk_;
    int32_t switchResult_ = 0;
    bool accepting_ = false;
    bool payFromTubes_ = false;
    std::map<int32_t, int32_t> tubes_;
    std::vector<int32_t> payouts_;
    int32_t openResult_ = 0;
    int32_t startResult_ = 1;
    bool opened_ = false;
    bool gone_ = false;
    int32_t window_ = 0;
    uint32_t message_ = 0;
    bool fitted_ = true;
    std::function<void()> onPayout_;
    std::function<void()> onPosted_;
    PostKeeper keeper_;
};

}  // namespace ps
