/*
 * Plays the changer's side of the serial line. Bytes the station writes are gathered, cut into
 * commands by their lead byte, and each command switches the intake, reports tube status, counts a
 * poll or pays coins. Coins the driver drops are timed on the line's clock, one per kCoinMs, and
 * reported once checked. Every reply passes through one queue: reply may hold one back to join the
 * next, and sendNext spaces out a reply's pieces before it starts the next reply.
 */
#include "sim/cf7000_changer_sim.h"

#include <algorithm>
#include <utility>

namespace ps::sim {
namespace {

constexpr int kReplyMs = 20;  // time to answer a command
// Dollars per coin type, indexed by coin type; amountPaid sums paid × value, e.g. 3 paid coins of
// type 2 give 150.
constexpr int kCoinValues[4] = {5, 10, 50, 50};

// Full command length by lead byte, the lead included; 0 marks a byte that starts no known
// command.
size_t CommandLength(uint8_t lead) {
    switch (lead) {
        case 0x0C:
            return 6;
        case 0x0E:
            return 3;
        case 0x0D:
        case 0x01:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

// The line built here is passed by reference to the other constructor; ownLine_ then takes it so
// it is deleted with the changer.
Cf7000Changer::Cf7000Changer(SimSerialDevice& line) : Cf7000Changer(*new SimDeviceLine(line)) {
    ownLine_.reset(&line_);
}

Cf7000Changer::Cf7000Changer(DeviceLine& line) : line_(line) {
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

int Cf7000Changer::amountPaid() const {
    int total = 0;
    for (const auto& p : payouts_) total += p.paid * kCoinValues[p.coinType];
    return total;
}

bool Cf7000Changer::insert(int coinType, bool toCashBox) {
    if (!accepting_ || coinType < 0 || coinType > 3) return false;
    // The next check starts at the later of now and the end of the last one; e.g. now 1000 and
    // nextCoinAtMs_ 1200 give 1500.
    nextCoinAtMs_ = std::max(nextCoinAtMs_, line_.nowMs()) + kCoinMs;
    line_.after(kCoinMs, [this, coinType, toCashBox] {
        // Tube or cash box is decided only when the check ends, so a tube filled meanwhile sends
        // the coin to the cash box.
        const bool toTube = !toCashBox && tubes_[coinType] < kTubeCapacity;
        if (toTube) {
            ++tubes_[coinType];
        } else {
            ++cashBox_;
        }
        // e.g. a type-1 coin routed to its tube gives 0x51, and to the cash box 0x41.
        const auto coin = static_cast<char>((toTube ? 0x50 : 0x40) | coinType);
        reply(std::string("\x00\x10\x80\x03", 4) + coin +
              static_cast<char>(std::min(tubes_[coinType], 255)) + '\x00');
    });
    return true;
}

bool Cf7000Changer::tookOnItsWay(int coinType, int64_t reportInMs) {
    // It went in kCoinMs before its report.
    const int64_t wentIn = line_.nowMs() + reportInMs - kCoinMs;
    if (coinType < 0 || coinType > 3 || reportInMs > kCoinMs || wentIn < nextCoinAtMs_)
        return false;
    nextCoinAtMs_ = wentIn + kCoinMs;
    ++cashBox_;
    const auto coin = static_cast<char>(0x40 | coinType);
    // Sent straight on the line at the asked delay, outside the reply queue.
    sendRaw(std::string("\x00\x10\x80\x03", 4) + coin +
                static_cast<char>(std::min(tubes_[coinType], 255)) + '\x00',
            reportInMs);
    return true;
}

void Cf7000Changer::written(const std::string& bytes) {
    heard_ += bytes;
    // A partial command stays in heard_ for the next write.
    while (!heard_.empty()) {
        const size_t len = CommandLength(static_cast<uint8_t>(heard_[0]));
        if (len == 0) {
            heard_.erase(0, 1);  // a byte the changer does not know
            continue;
        }
        if (heard_.size() < len) return;
        command(heard_.substr(0, len));
        heard_.erase(0, len);
    }
}

void Cf7000Changer::command(const std::string& c) {
    switch (static_cast<uint8_t>(c[0])) {
        case 0x0C: {
            // Bytes 2 and 3 enable coins; none enabled stops the intake.
            const bool was = accepting_;
            accepting_ = c[1] != 0 || c[2] != 0;
            // Fires only on a change, not on a repeated frame.
            if (was != accepting_ && onAccepting_) onAccepting_(accepting_);
            reply(accepting_ ? std::string("\x00\x50", 2) : std::string("\x00\x51", 2));
            break;
        }
        case 0x0D: {
            ++queries_;
            std::string status(20, '\0');
            status[0] = 0x13;
            int full = 0;
            for (int t = 0; t < 4; ++t) {
                // Bit t flags tube t as full; e.g. tubes 0 and 2 full give 0x05.
                if (tubes_[t] >= kTubeCapacity) full |= 1 << t;
                status[3 + t] = static_cast<char>(std::min(tubes_[t], 255));
            }
            status[2] = static_cast<char>(full);
            reply(status);
            break;
        }
        case 0x01:
            ++polls_;
            break;
        case 0x0E: {
            if (c[1] != c[2]) break;  // a damaged command pays nothing
            const auto b = static_cast<uint8_t>(c[1]);
            // e.g. 0x32 asks for three coins of type 2.
            const int type = b & 0x0F, asked = b >> 4;
            if (type > 3) break;
            if (payoutLagMs_ > 0) {
                line_.after(payoutLagMs_, [this, type, asked] { payOut(type, asked); });
            } else {
                payOut(type, asked);
            }
            break;
        }
    }
}

void Cf7000Changer::payOut(int type, int asked) {
    // The record keeps both what was asked and what was paid.
    int paid = std::min(asked, tubes_[type]);
    if (paysAtMost_ >= 0) paid = std::min(paid, paysAtMost_);
    tubes_[type] -= paid;
    payouts_.push_back({type, asked, paid});
    if (onPayout_) onPayout_(payouts_.back());
}

void Cf7000Changer::reply(std::string bytes) {
    // The first reply waits in held_; the next goes out with it in front, and held_ is empty
    // again.
    if (join_ && held_.empty()) {
        held_ = std::move(bytes);
        return;
    }
    out_.push_back(std::exchange(held_, std::string()) + bytes);
    if (!sending_) sendNext();
}

// One reply at a time on the line: the next one starts once the last piece of this one is out.
void Cf7000Changer::sendNext() {
    if (out_.empty()) {
        sending_ = false;
        return;
    }
    sending_ = true;
    const std::string bytes = std::move(out_.front());
    out_.pop_front();
    const size_t piece = pieceBytes_ == 0 ? bytes.size() : pieceBytes_;
    // e.g. 20 bytes in pieces of 8 with a 5 ms gap go out at 20, 25 and 30 ms, and the next reply
    // starts at 35 ms.
    int64_t at = kReplyMs;
    for (size_t i = 0; i < bytes.size(); i += piece, at += pieceGapMs_)
        line_.send(bytes.substr(i, piece), at);
    line_.after(at, [this] { sendNext(); });
}

}  // namespace ps::sim
