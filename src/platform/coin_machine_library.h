// The coin-machine library of the NRI coin validator, as the station calls it. Once started with
// a window and a message number, the library reports every coin as that message to that window
// (wParam 17, lParam the coin's value in cents). Where no such library exists on the machine the
// platform gives one that is not fitted: it never opens, so the station runs without its coins.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/kiosk.h"

namespace ps {

class CoinMachineLibrary {
  public:
    virtual ~CoinMachineLibrary() = default;

    // False for a machine without the library, whose calls do nothing.
    virtual bool fitted() const { return true; }
    // 0 when the library opened.
    virtual int32_t openpaymentmanagerex(int32_t mode) = 0;
    // 1 when the library started reporting to the window.
    virtual int32_t startpaymentmanager(int32_t window, int32_t message, int32_t a, int32_t b,
                                        int32_t c) = 0;
    // The one switch of the running library: acceptance on (0, 0, 1, 0) and off (0, 1, 1, 0),
    // 0 when done; a tube's coin count (6, 8, tube, 0); a payout (1, 0, cents, 0), the cents
    // paid.
    virtual int32_t setpaymentmanager(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual int32_t closepaymentmanager() = 0;

    // Called with each message the library posts, in the thread that posts it and before it is
    // queued: the keeper puts it on disk and gives its number (0: not kept), touching nothing of
    // the station's. None (the default) keeps nothing; once replaced or cleared, the old keeper
    // is no longer called.
    using PostKeeper = std::function<uint64_t(const WindowMessage&)>;
    virtual void keepPosts(PostKeeper keeper) { (void)keeper; }
};

// The library of a machine without the coin validator.
class NotFittedCoinMachine : public CoinMachineLibrary {
  public:
    bool fitted() const override { return false; }
    int32_t openpaymentmanagerex(int32_t) override { return -1; }
    int32_t startpaymentmanager(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t setpaymentmanager(int32_t, int32_t, int32_t, int32_t) override { return -1; }
    int32_t closepaymentmanager() override { return 0; }
};

}  // namespace ps
