// A simulated change hopper, as the device behaves on its line: the status request 80 is answered
// 02 when it is ready; a payout order 81, count byte (40 = one coin ... 48 = nine), 10 pays the
// coins one at a time and answers 3E when all are out. It pays only what it holds: a hopper that
// runs empty stops and never answers 3E. Faults: silent (answers nothing), jammed (answers the
// status request, pays nothing and never confirms), and replies joined with a further byte in
// one piece.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_line.h"

namespace ps::sim {

class ChangeHopper {
  public:
    enum class Fault { None, Silent, Jammed };

    // On a line of the simulated platform (the loop is the line's own clock).
    ChangeHopper(SimSerialDevice& line, SimEventLoop& loop, int coinValue, int stock = 500);
    // On any line, such as a pseudo-terminal.
    ChangeHopper(DeviceLine& line, int coinValue, int stock = 500);

    void setFault(Fault f) { fault_ = f; }
    void setStock(int coins) { stock_ = coins; }
    // Each reply goes out together with a spare status byte, in one piece.
    void setJoinReplies(bool on) { join_ = on; }
    // Pays as usual but confirms 3E this long after the order (0: as its last coin goes out).
    void setConfirmAfter(int ms) { confirmAfterMs_ = ms; }

    int coinsPaid() const { return coinsPaid_; }
    int amountPaid() const { return coinsPaid_ * coinValue_; }
    // Money of the orders paid whole (each one answered 3E, heard or not).
    int amountPaidInFull() const { return coinsPaidInFull_ * coinValue_; }
    // The coin counts of every complete payout order received.
    const std::vector<int>& orders() const { return orders_; }
    int statusRequests() const { return statusRequests_; }
    // Called with the coins of each payout as the hopper finishes it.
    void onPaid(std::function<void(int coins)> fn) { onPaid_ = std::move(fn); }
    // Called with the coins of each payout order as its last byte arrives, before any coin.
    void onOrder(std::function<void(int coins)> fn) { onOrder_ = std::move(fn); }

  private:
    void written(const std::string& bytes);
    void byte(uint8_t b);
    void reply(uint8_t b, int delayMs);

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    int coinValue_;
    int stock_;
    Fault fault_ = Fault::None;
    bool join_ = false;
    int confirmAfterMs_ = 0;
    int coinsPaid_ = 0;
    int coinsPaidInFull_ = 0;
    int statusRequests_ = 0;
    std::vector<int> orders_;
    enum class Order { Idle, Started, Counted } order_ = Order::Idle;
    int ordered_ = 0;
    std::function<void(int)> onPaid_;
    std::function<void(int)> onOrder_;
};

}  // namespace ps::sim
