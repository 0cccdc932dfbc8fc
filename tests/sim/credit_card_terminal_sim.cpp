/*
 * Simulates a card terminal that parses the station's writes into texts, answers each sale request
 * with 06 06 and, after the tap delay, sends a 147-byte result; the fault set by setNextResult
 * applies to the next request only.
 */
#include "sim/credit_card_terminal_sim.h"

#include <cstdio>

namespace ps::sim {
namespace {
constexpr int kReplyMs = 30;
constexpr int kSplitGapMs = 40;
}  // namespace

CreditCardTerminal::CreditCardTerminal(SimSerialDevice& line)
    : CreditCardTerminal(*new SimDeviceLine(line)) {
    ownLine_.reset(&line_);
}

CreditCardTerminal::CreditCardTerminal(DeviceLine& line) : line_(line) {
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

void CreditCardTerminal::written(const std::string& bytes) {
    for (const auto& t : frames_in_.feed(bytes)) {
        if (t.kind == CreditCardText::Kind::Ack) {
            ++acks_;
            continue;
        }
        if (t.kind != CreditCardText::Kind::Result) continue;
        frames_.push_back(t.bytes);
        const int64_t amount = t.amount();
        requested_.push_back(amount);
        if (onRequest_) onRequest_(amount);
        if (silent_) continue;
        line_.send(std::string("\x06\x06", 2), kReplyMs);
        if (!approving_) continue;
        // The fault is copied and cleared here, so a later setNextResult cannot change a charge
        // already scheduled.
        const Result r = next_;
        next_ = {};
        line_.after(tapMs_, [this, amount, r] {
            ++charges_;
            if (r.lost) return;
            sendResult(amount + r.amountDelta, r);
            if (r.twice)
                line_.after(300, [this, amount, r] { sendResult(amount + r.amountDelta, r); });
        });
    }
}

void CreditCardTerminal::sendResult(int64_t amount) {
    sendResult(amount, Result{});
}

void CreditCardTerminal::sendResult(int64_t amount, Result r) {
    // Layout: 144 '0' characters, "01" at 0, the reference at 10, the amount as ten digits at 33
    // (1500 gives 0000001500); STX, body and ETX make 146 bytes, the LRC the 147th.
    std::string body(144, '0');
    body.replace(0, 2, "01");
    body.replace(10, 16, kReference);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(amount));
    body.replace(33, 10, digits);
    std::string frame = "\x02" + body + "\x03";
    // The LRC covers body and ETX but not the STX; XOR with 0x5A always changes it.
    uint8_t lrc = CalLRC(frame.substr(1));
    if (r.badCheck) lrc ^= 0x5A;
    frame += static_cast<char>(lrc);
    if (r.split) {
        // Split: 60 bytes at once, the other 87 bytes kSplitGapMs later.
        line_.send(frame.substr(0, 60), 0);
        line_.send(frame.substr(60), kSplitGapMs);
    } else {
        line_.send(frame, 0);
    }
}

}  // namespace ps::sim
