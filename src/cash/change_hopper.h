// A change hopper on its own port: one-byte orders out, one-byte replies back. Each byte the
// hopper sends is a whole reply, however the port groups them: "02" answers the status request
// (ready), "3E" ends a payout. A payout order is 81, the count byte, 10, each followed by 0.1 s.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace ps {

class Station;

inline constexpr uint8_t kHopperStatusCmd = 0x80;  // status request
inline constexpr uint8_t kHopperStartCmd = 0x81;   // start of a payout order
inline constexpr uint8_t kHopperGoCmd = 0x10;      // end of a payout order
inline constexpr uint8_t kHopperReady = 0x02;      // reply: ready
inline constexpr uint8_t kHopperPaid = 0x3E;       // reply: payout finished
// Count bytes by number of coins: 40 pays one coin, 49 ten (the station orders nine at most).
inline constexpr uint8_t kHopperCountBytes[] = {0x40, 0x41, 0x42, 0x43, 0x44,
                                                0x45, 0x46, 0x47, 0x48, 0x49};
inline constexpr int kHopperMaxCoins = 9;
// So the hoppers pay at most nine ten-dollar coins (and one five-dollar coin) at a time.
inline constexpr int kHopperTenCap = kHopperMaxCoins * 10;

class ChangeHopper {
  public:
    // name is the port's name ("MSComm7"); lastReply is the program-wide text where the last
    // reply byte is kept as two hex digits (gPayCoinReS).
    ChangeHopper(Station& station, std::string name, std::string& lastReply);
    ~ChangeHopper();

    SerialPort& port() { return *port_; }

    // Status request and up to polls waits of 0.1 s for "02".
    bool checkReady(int polls);
    // A payout order for 1 to 9 coins and up to 50 waits of 0.1 s for "3E": paid, out and not
    // confirmed in that wait (the coins may have gone out), or not ordered (a count out of range).
    enum class Payout { Paid, Unconfirmed, NotOrdered };
    Payout payOut(int coins);
    // The order last made went unconfirmed: a "3E" that comes after its wait and before the
    // hopper's next exchange is its confirmation, written down once with what (its coins, whose).
    void awaitLateConfirmation(std::string what) { unconfirmed_ = std::move(what); }

  private:
    void received();
    void lateConfirmation();
    // Forgets earlier replies, so a wait only sees what answers the next order.
    void startExchange();
    bool waitFor(uint8_t reply, int polls);
    void write(uint8_t byte);

    Station& station_;
    std::string name_;
    std::string& lastReply_;
    std::unique_ptr<SerialPort> port_;
    std::vector<uint8_t> replies_;
    std::string unconfirmed_;
};

}  // namespace ps
