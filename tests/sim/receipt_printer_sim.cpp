/*
 * Keeps each write the station makes on the printer's line and scans it byte by byte for the
 * three-byte status request, even when the request arrives split across writes. Each match counts
 * one request and, unless the answers are empty, sends the next scripted byte after kReplyMs.
 */
#include "sim/receipt_printer_sim.h"

namespace ps::sim {

namespace {
constexpr int kReplyMs = 30;
const std::string kPaperStatusRequest("\x10\x04\x04", 3);
}  // namespace

ReceiptPrinter::ReceiptPrinter(SimSerialDevice& line) : ReceiptPrinter(*new SimDeviceLine(line)) {
    ownLine_.reset(&line_);
}

ReceiptPrinter::ReceiptPrinter(DeviceLine& line) : line_(line) {
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

std::string ReceiptPrinter::received() const {
    std::string all;
    for (const auto& w : writes_) all += w;
    return all;
}

void ReceiptPrinter::written(const std::string& bytes) {
    writes_.push_back(bytes);
    for (char c : bytes) {
        tail_ += c;
        if (tail_.size() > 3) tail_.erase(0, tail_.size() - 3);
        if (tail_ != kPaperStatusRequest) continue;
        tail_.clear();
        ++statusRequests_;
        if (answers_.empty()) continue;
        // next_ keeps growing while the index is clamped to the last answer. With {12h, 1Eh},
        // successive requests get 12h, 1Eh, 1Eh, and so on.
        const uint8_t b = answers_[std::min(next_, answers_.size() - 1)];
        ++next_;
        line_.send(std::string(1, static_cast<char>(b)), kReplyMs);
    }
}

}  // namespace ps::sim
