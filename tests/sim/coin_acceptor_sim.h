// A simulated serial coin acceptor, as the device behaves on its line: it takes coins only while
// switched on (02 "91" 03; 02 "92" 03 switches it off), checks each coin for a short while, and
// reports the coins it counted within its reporting window as one short text: two lead
// characters, the count as one digit, a carriage return. The station reads only the third
// character. Faults: the report reaches the port in pieces, and coins already being checked
// when the "off" arrives are still taken and reported (they are in the cash box). Like the real
// device it sends one report in each 50 ms at most, whatever the coins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_line.h"

namespace ps::sim {

class CoinAcceptor {
  public:
    // On a line of the simulated platform (the loop is the line's own clock).
    CoinAcceptor(SimSerialDevice& line, SimEventLoop& loop, int coinValue);
    // On any line, such as a pseudo-terminal.
    CoinAcceptor(DeviceLine& line, int coinValue);

    // The driver drops coins; those taken are reported after checkMs. Returns the coins taken
    // (none while the acceptor is off: they fall through to the return tray).
    int insert(int coins);
    // Coins the acceptor took that each got a report of their own, sent at its top pace, one a
    // gap apart, while the station is busy: from as the first report was sent, before it reached
    // the port, until the last is there, when one read takes them all. The read comes delayMs
    // from now at the earliest. Also while the acceptor is off (coins already being checked when
    // the "off" came).
    void takeWithReportsTogether(int coins, int64_t delayMs);
    // When the last of the reports the last takeWithReportsTogether made goes out, on the line's
    // clock (the read that takes them all comes at it or after).
    int64_t lastTogetherSentMs() const { return lastTogetherSentMs_; }
    // When the last report it sent reaches the port, on the line's clock: until then it is on
    // the wire, one of the coins in the acceptor's path.
    int64_t lastReportAtPortMs() const { return lastReportAtPortMs_; }

    // The acceptor checks one coin at a time, each for checkMs: the next goes in no sooner than
    // this, on the line's clock (a driver who feeds faster waits at the slot).
    int64_t nextCoinAtMs() const { return nextCoinAtMs_; }
    // The driver drops a coin now and the next as the acceptor has checked it (unless it is off
    // by then); while the station is busy, the two reports reach the port together, one read.
    // False when the acceptor takes no coin now.
    bool insertTwoWithReportsTogether();
    // A coin that went in before now and is still being checked as the "off" goes out: reported
    // reportInMs from now (at most checkMs). False, and nothing taken, when it could not have
    // gone in at the acceptor's pace.
    bool tookOnItsWay(int64_t reportInMs);
    bool accepting() const { return accepting_; }
    // The acceptor lost its power and has it back: it wakes up taking coins or not, as set here,
    // whatever it was told before.
    void powerCycle(bool acceptingAtPowerUp) {
        accepting_ = acceptingAtPowerUp;
        heard_.clear();
    }
    // Money that went into the cash box.
    int amountTaken() const { return coinsTaken_ * coinValue_; }
    int coinsTaken() const { return coinsTaken_; }

    // Cuts each report into pieces; each piece goes out after the given delay (below the
    // station's quiet gap). Default: the report in one piece at once.
    using Chunker = std::function<std::vector<std::pair<std::string, int>>(const std::string&)>;
    void setChunker(Chunker c) { chunker_ = std::move(c); }
    void setCheckMs(int ms) { checkMs_ = ms; }
    // How long after the acceptor sent it each report reaches the port: what a USB adapter and
    // the system of a loaded machine hold back. Default: at once.
    void setHandOn(std::function<int64_t()> ms) { handOn_ = std::move(ms); }
    // Called when the station switches the acceptor on or off.
    void onAccepting(std::function<void(bool)> fn) { onAccepting_ = std::move(fn); }
    // Called with every "on" (true) or "off" the station sends, also one that changes nothing.
    void onCommand(std::function<void(bool)> fn) { onCommand_ = std::move(fn); }

  private:
    void written(const std::string& bytes);
    // Reports of coins taken, the first delayMs from now at the earliest, each next gapMs later,
    // reaching the port together while the station is busy.
    void reportTogether(int coins, int64_t delayMs, int64_t gapMs);
    void report();
    // Sends text as the acceptor's next report at the earliest delayMs from now, in its pieces.
    void sendReport(const std::string& text, int64_t delayMs);

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    int coinValue_;
    bool accepting_ = false;
    int coinsTaken_ = 0;
    int pending_ = 0;  // coins checked and not yet reported
    int checkMs_ = 120;
    // The earliest its next report can go out, on the line's clock.
    int64_t nextReportMs_ = INT64_MIN;
    int64_t nextCoinAtMs_ = INT64_MIN;
    int64_t lastTogetherSentMs_ = INT64_MIN;
    int64_t lastReportAtPortMs_ = INT64_MIN;
    std::string heard_;
    Chunker chunker_;
    std::function<int64_t()> handOn_;
    std::function<void(bool)> onAccepting_;
    std::function<void(bool)> onCommand_;
};

}  // namespace ps::sim
