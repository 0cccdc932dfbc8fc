// A simulated integrated coin machine, as the device behaves on its line: it takes 1-, 5-, 10-
// and 50-dollar coins and reports each as AA tt ss AA ED ED ED (tt 01 = 10, 02 = 1, 03 = 5,
// 04 = 50; ss its status byte); it answers the start command AA BF BF BF with a status report
// AA B8 ss AA ED ED ED and pays AA 0B d n (d the coin, n the count in binary-coded decimal).
// Faults: reports cut into pieces, two reports in one piece, noise before a report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_line.h"

namespace ps::sim {

class IntegratedCoinMachine {
  public:
    explicit IntegratedCoinMachine(SimSerialDevice& line);
    explicit IntegratedCoinMachine(DeviceLine& line);

    struct Payout {
        int coin;
        int count;
    };
    // The driver drops a coin; it is reported after a short check.
    void insert(int coin);
    // A status report of its own.
    void sendStatus();
    void setStatus(uint8_t status) { status_ = status; }
    // Cuts each report into pieces sent this far apart.
    void setSplit(int pieces, int gapMs) {
        pieces_ = pieces;
        gapMs_ = gapMs;
    }
    // The next report waits and goes out together with the one after it.
    void holdNext() { hold_ = true; }
    void setNoise(std::string bytes) { noise_ = std::move(bytes); }

    // The report the machine sends for a coin (tt by the coin's value).
    static std::string CoinReport(int coin, uint8_t status = 0);

    const std::vector<Payout>& payouts() const { return payouts_; }
    int amountPaidOut() const;
    int starts() const { return starts_; }

  private:
    void written(const std::string& bytes);
    void report(const std::string& bytes);

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    std::string heard_;
    uint8_t status_ = 0;
    int pieces_ = 1;
    int gapMs_ = 5;
    bool hold_ = false;
    std::string held_;
    std::string noise_;
    std::vector<Payout> payouts_;
    int starts_ = 0;
};

}  // namespace ps::sim
