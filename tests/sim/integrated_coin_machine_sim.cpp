/*
 * Plays the coin machine's side of the line. written() scans the station's bytes for four-byte
 * commands starting with 0xAA, counting start commands and recording payouts. insert() and
 * sendStatus() build seven-byte reports and pass them to report(), which applies the scripted
 * faults in order. A held report waits for the next one, queued noise and the held report are put
 * in front, and the result is cut into pieces_ chunks sent gapMs_ apart.
 */
#include "sim/integrated_coin_machine_sim.h"

#include <algorithm>

namespace ps::sim {
namespace {

constexpr int kCheckMs = 150;
const std::string kTrailer("\xAA\xED\xED\xED", 4);

// Coin values other than 1, 5, 10 and 50 map to 0x0F.
uint8_t ReportType(int coin) {
    switch (coin) {
        case 10:
            return 0x01;
        case 1:
            return 0x02;
        case 5:
            return 0x03;
        case 50:
            return 0x04;
        default:
            return 0x0F;
    }
}

// Reads a packed decimal byte: 0x25 gives 2 * 10 + 5 = 25.
int FromBcd(uint8_t b) {
    return (b >> 4) * 10 + (b & 0x0F);
}

}  // namespace

IntegratedCoinMachine::IntegratedCoinMachine(SimSerialDevice& line)
    : IntegratedCoinMachine(*new SimDeviceLine(line)) {
    ownLine_.reset(&line_);
}

IntegratedCoinMachine::IntegratedCoinMachine(DeviceLine& line) : line_(line) {
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

std::string IntegratedCoinMachine::CoinReport(int coin, uint8_t status) {
    return std::string{'\xAA', static_cast<char>(ReportType(coin)), static_cast<char>(status)} +
           kTrailer;
}

void IntegratedCoinMachine::insert(int coin) {
    // The report carries status_ as it is when the check delay ends, not at insertion.
    line_.after(kCheckMs, [this, coin] { report(CoinReport(coin, status_)); });
}

void IntegratedCoinMachine::sendStatus() {
    report(std::string{'\xAA', '\xB8', static_cast<char>(status_)} + kTrailer);
}

void IntegratedCoinMachine::report(const std::string& bytes) {
    // Holding covers one report: the flag clears as that report is stored.
    if (hold_) {
        hold_ = false;
        held_ = bytes;
        return;
    }
    const std::string out = noise_ + held_ + bytes;
    noise_.clear();
    held_.clear();
    // Ceiling division: a 7-byte report in 2 pieces gives size 4, so 4 bytes go at 0 ms and 3 at
    // gapMs_.
    const size_t size = (out.size() + pieces_ - 1) / std::max(pieces_, 1);
    int at = 0;
    for (size_t i = 0; i < out.size(); i += size) {
        line_.send(out.substr(i, size), at);
        at += gapMs_;
    }
}

void IntegratedCoinMachine::written(const std::string& bytes) {
    heard_ += bytes;
    while (heard_.size() >= 4) {
        // Bytes before an 0xAA are dropped one at a time, so the scan finds the next command after
        // noise.
        if (heard_[0] != '\xAA') {
            heard_.erase(0, 1);
            continue;
        }
        const std::string command = heard_.substr(0, 4);
        heard_.erase(0, 4);
        if (command == std::string("\xAA\xBF\xBF\xBF", 4)) {
            ++starts_;
            // The status report follows the start command after 50 ms.
            line_.after(50, [this] { sendStatus(); });
        } else if (command[1] == '\x0B') {
            payouts_.push_back({FromBcd(static_cast<uint8_t>(command[2])),
                                FromBcd(static_cast<uint8_t>(command[3]))});
        }
    }
}

int IntegratedCoinMachine::amountPaidOut() const {
    int total = 0;
    for (const auto& p : payouts_) total += p.coin * p.count;
    return total;
}

}  // namespace ps::sim
