// A simulated CF7000 coin changer, as the device behaves on its line. The acceptance frame 0C ...
// (six bytes) switches coin intake on (answer 00 50) or, with no coin enabled, off (00 51); 0D
// asks for the tube status (20 bytes: 13, 00, the full flags, the coins in tubes 0 to 3, padding);
// 01 is the poll; 0E, count × 16 + coin type, the same byte pays coins from a tube. A coin taken
// goes to its tube, or to the cash box once the tube is full, and is reported as 00 10 80 03, the
// coin byte (4x cash box, 5x tube), the coins now in its tube, and a spare byte. Coin types: 0 the
// 5-dollar, 1 the 10-dollar, 2 and 3 the 50-dollar coin. Faults: replies cut in pieces with a
// pause between them, replies held back and joined with the next, and raw bytes on the line.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_line.h"

namespace ps::sim {

class Cf7000Changer {
  public:
    static constexpr int kTubeCapacity = 60;
    static constexpr int kCoinMs = 300;  // time to check a coin and route it

    // On a line of the simulated platform.
    explicit Cf7000Changer(SimSerialDevice& line);
    // On any line, such as a pseudo-terminal.
    explicit Cf7000Changer(DeviceLine& line);

    // The driver drops a coin of a type (0 to 3); false when the changer is not accepting. The
    // changer sends it to the cash box when its tube is full or when told to here.
    bool insert(int coinType, bool toCashBox = false);
    bool accepting() const { return accepting_; }
    // The changer checks one coin at a time, each for kCoinMs: the next goes in no sooner than
    // this, on the line's clock (a driver who feeds faster waits at the slot).
    int64_t nextCoinAtMs() const { return nextCoinAtMs_; }
    // A coin that went in before now and is still being checked as the intake goes off: it goes
    // to the cash box and is reported reportInMs from now (at most kCoinMs). False, and nothing
    // taken, when it could not have gone in at the changer's pace.
    bool tookOnItsWay(int coinType, int64_t reportInMs);
    void setTube(int t, int coins) { tubes_[t] = coins; }
    int tube(int t) const { return tubes_[t]; }
    int cashBox() const { return cashBox_; }

    // Each payout command as received: coin type and count, and the coins it really paid.
    struct Payout {
        int coinType;
        int asked;
        int paid;
    };
    const std::vector<Payout>& payouts() const { return payouts_; }
    // Dollars paid out, counting the 1-dollar step's coins of type 0 as 5 dollars each.
    int amountPaid() const;
    // Called with each payout command as the changer carries it out.
    void onPayout(std::function<void(const Payout&)> fn) { onPayout_ = std::move(fn); }
    // Called when the station switches the coin intake on or off.
    void onAccepting(std::function<void(bool)> fn) { onAccepting_ = std::move(fn); }
    int polls() const { return polls_; }
    int queries() const { return queries_; }

    // Every reply goes out in pieces this many bytes long, gapMs apart (0: whole).
    void setPieces(size_t bytes, int gapMs) {
        pieceBytes_ = bytes;
        pieceGapMs_ = gapMs;
    }
    // The coins of a payout command leave their tube this long after the command: until then
    // the tube status still counts them.
    void setPayoutLag(int ms) { payoutLagMs_ = ms; }
    // A changer that jams: each payout command pays at most this many coins (-1: no limit).
    void setPaysAtMost(int coins) { paysAtMost_ = coins; }
    // Each reply is held back and goes out together with the next one.
    void setJoinReplies(bool on) { join_ = on; }
    // Raw bytes from the changer, such as an anomaly (FC) or noise.
    void sendRaw(const std::string& bytes, int64_t delayMs = 0) { line_.send(bytes, delayMs); }

  private:
    void written(const std::string& bytes);
    void command(const std::string& c);
    void reply(std::string bytes);
    void sendNext();
    void payOut(int type, int asked);

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    std::string heard_;
    bool accepting_ = false;
    std::array<int, 4> tubes_{};
    int cashBox_ = 0;
    std::vector<Payout> payouts_;
    int polls_ = 0;
    int queries_ = 0;
    size_t pieceBytes_ = 0;
    int pieceGapMs_ = 0;
    bool join_ = false;
    int payoutLagMs_ = 0;
    int paysAtMost_ = -1;
    std::string held_;
    std::deque<std::string> out_;
    int64_t nextCoinAtMs_ = INT64_MIN;
    bool sending_ = false;
    std::function<void(const Payout&)> onPayout_;
    std::function<void(bool)> onAccepting_;
};

}  // namespace ps::sim
