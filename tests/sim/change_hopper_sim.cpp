#include "sim/change_hopper_sim.h"

namespace ps::sim {
namespace {
constexpr int kReplyMs = 20;      // time to answer a byte
constexpr int kCoinMs = 150;      // time to pay one coin
constexpr uint8_t kSpare = 0x00;  // the byte a joined reply carries after it
}  // namespace

ChangeHopper::ChangeHopper(SimSerialDevice& line, SimEventLoop& loop, int coinValue, int stock)
    : ChangeHopper(*new SimDeviceLine(line), coinValue, stock) {
    ownLine_.reset(&line_);
    (void)loop;  // the line delivers on its own clock, the same loop
}

ChangeHopper::ChangeHopper(DeviceLine& line, int coinValue, int stock)
    : line_(line), coinValue_(coinValue), stock_(stock) {
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

void ChangeHopper::written(const std::string& bytes) {
    for (char c : bytes) byte(static_cast<uint8_t>(c));
}

void ChangeHopper::reply(uint8_t b, int delayMs) {
    std::string out(1, static_cast<char>(b));
    if (join_) out += static_cast<char>(kSpare);
    line_.send(out, delayMs);
}

void ChangeHopper::byte(uint8_t b) {
    if (fault_ == Fault::Silent) return;
    if (b == 0x80) {
        ++statusRequests_;
        order_ = Order::Idle;
        reply(0x02, kReplyMs);
        return;
    }
    if (b == 0x81) {
        order_ = Order::Started;
        return;
    }
    if (order_ == Order::Started && b >= 0x40 && b <= 0x48) {
        ordered_ = b - 0x40 + 1;
        order_ = Order::Counted;
        return;
    }
    if (order_ == Order::Counted && b == 0x10) {
        order_ = Order::Idle;
        orders_.push_back(ordered_);
        if (onOrder_) onOrder_(ordered_);
        if (fault_ == Fault::Jammed) return;
        const int pay = ordered_ < stock_ ? ordered_ : stock_;
        stock_ -= pay;
        coinsPaid_ += pay;
        // Empty before the order is done: the hopper stops without a confirmation.
        if (pay == ordered_) {
            coinsPaidInFull_ += pay;
            reply(0x3E, confirmAfterMs_ > 0 ? confirmAfterMs_ : kCoinMs * pay);
        }
        if (onPaid_) {
            line_.after(kCoinMs * pay, [this, pay] { onPaid_(pay); });
        }
        return;
    }
    order_ = Order::Idle;
}

}  // namespace ps::sim
