// The integrated coin machine on MSComm14, with its power line on the RTS output of MSComm15. It
// takes 1-, 5-, 10- and 50-dollar coins and pays the same coins back out. Its reports run from AA
// to the trailer AA ED ED ED and carry a status byte; its commands are four bytes: the start
// AA BF BF BF, written at once, and payouts AA 0B d n, which the machine needs three seconds
// apart and which therefore wait their turn in a queue.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/serial_port.h"

namespace ps {

class Station;

// The machine's start and status query.
inline constexpr std::array<uint8_t, 4> kNewCoinStartCmd = {0xAA, 0xBF, 0xBF, 0xBF};

class IntegratedCoinMachine {
  public:
    explicit IntegratedCoinMachine(Station& station);
    ~IntegratedCoinMachine();

    SerialPort& port() { return *port_; }        // MSComm14
    SerialPort& powerPort() { return *power_; }  // MSComm15
    Timer& Timer11() { return *timer11_; }       // the queued payout commands, one every 3 s
    // Writes mNewCoinCmd to the machine at once (the start command).
    void WriteCommand();
    // The start command into mNewCoinCmd and to the machine at once: the machine takes coins and
    // answers with its status (the start-up, a payment's fee, its line back during a payment).
    void Start();

    // Pays amount in coins, largest first, skipping the denominations the machine has flagged;
    // returns what it asked the machine to pay.
    int PayChangeByNewCoin(int16_t amount);
    // Reads the status byte (two hex digits) into gNewCoinFlags and shows the normal or the
    // no-coin state; returns the flags as eight "0"/"1", also shown in Label65.
    std::string ParseNewCoinStatus(const std::string& status);

    std::array<uint8_t, 4> mNewCoinCmd{};  // the last command written
    std::array<bool, 8> gNewCoinFlags{};   // the last status byte, bits 3 2 1 0 7 6 5 4

  private:
    void MSComm14_OnComm();
    void Report(const std::string& report);
    void CoinInPayment(int value, const std::string& status);
    // Queues a payout command; returns its place, which sent_ reaches once it has gone out.
    // change is the dollars it pays of a payment's change (0 for a refund).
    uint64_t Queue(const std::array<uint8_t, 4>& command, int change = 0);
    void Timer11_Timer();

    Station& station_;
    std::unique_ptr<SerialPort> port_, power_;
    std::unique_ptr<Timer> timer11_;
    std::string buffer_;  // bytes of a report still waiting for its trailer
    struct Queued {
        std::array<uint8_t, 4> bytes;
        int change;
    };
    std::deque<Queued> queue_;
    int changeWritten_ = 0;  // change of the payout under way that has gone out
    uint64_t queued_ = 0;
    uint64_t sent_ = 0;
};

}  // namespace ps
