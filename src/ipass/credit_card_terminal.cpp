/*
 * Builds the terminal's sale frame and splits its byte stream into texts. CreditCardRequest puts a
 * 144-character body between STX and ETX and appends the XOR of all that follows STX.
 * CreditCardFrames::feed keeps unfinished bytes in held_ across calls and returns each whole text
 * found so far; dropHeld hands back what is left.
 */
#include "ipass/credit_card_terminal.h"

#include <cstdio>

#include "core/conversions.h"

namespace ps {
namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kAck = 0x06;
constexpr std::string_view kBodyHead = "010000000000000000000000000000000";
constexpr std::string_view kBodyTail = "00000000000N0000000";

}  // namespace

// XOR ignores order, so the same call checks a received frame: over the bytes between STX and the
// check byte, a good frame gives its last byte.
uint8_t CalLRC(std::string_view bytes) {
    uint8_t x = 0;
    for (char c : bytes) x = static_cast<uint8_t>(x ^ static_cast<uint8_t>(c));
    return x;
}

std::string CreditCardRequest(int64_t amount, std::string_view reference) {
    char digits[24];
    // Zero-padded to 12 digits, then cut to the last 10: 150 becomes 0000000150, and a longer
    // amount keeps only its low 10 digits.
    std::snprintf(digits, sizeof digits, "%012lld", static_cast<long long>(amount));
    const std::string amountText(digits);
    std::string body(kBodyHead);
    body += amountText.substr(amountText.size() - 10);
    body += "00";
    body += std::string(70, '0');
    // The reference is cut or right-padded with '0' to 10 characters: AB12 becomes AB12000000.
    body.append(reference.substr(0, 10));
    if (reference.size() < 10) body.append(10 - reference.size(), '0');
    // The body is 33 + 10 + 2 + 70 + 10 + 19 = 144 characters, so the frame is 147 bytes, which is
    // kCreditCardFrameBytes.
    body += kBodyTail;
    std::string frame(1, kStx);
    frame += body;
    frame += kEtx;
    // The check byte covers the body and ETX, but not STX.
    frame += static_cast<char>(CalLRC(frame.substr(1)));
    return frame;
}

int64_t CreditCardText::amount() const {
    if (bytes.size() < 44) return 0;
    return static_cast<int64_t>(Val(std::string_view(bytes).substr(34, 10)));
}

std::string CreditCardText::reference() const {
    return bytes.size() < 27 ? std::string() : bytes.substr(11, 16);
}

std::vector<CreditCardText> CreditCardFrames::feed(std::string_view bytes) {
    std::vector<CreditCardText> out;
    held_.append(bytes);
    auto other = [&](size_t n) {
        out.push_back({CreditCardText::Kind::Other, held_.substr(0, n), false});
        held_.erase(0, n);
    };
    while (!held_.empty()) {
        if (held_[0] == kAck) {
            // A lone ACK at the end waits for the next read. An ACK followed by anything else is
            // passed on as one byte of other text.
            if (held_.size() < 2) break;
            if (held_[1] == kAck) {
                out.push_back({CreditCardText::Kind::Ack, held_.substr(0, 2), false});
                held_.erase(0, 2);
            } else {
                other(1);
            }
            continue;
        }
        if (held_[0] != kStx) {
            // Text outside a frame runs to the next frame or acknowledgement.
            const size_t next = held_.find_first_of(std::string{kStx, kAck});
            if (next == std::string::npos) {
                other(held_.size());
            } else {
                other(next);
            }
            continue;
        }
        const size_t etx = held_.find(kEtx);
        // A new STX before the end starts a new text: what came before it is junk, never the
        // front of the result that follows.
        const size_t nextStx = held_.find(kStx, 1);
        if (nextStx != std::string::npos && (etx == std::string::npos || nextStx < etx)) {
            other(nextStx);
            continue;
        }
        // A frame waits while its ETX or its check byte is still missing. The whole hold is given
        // up only when 147 or more bytes hold no ETX.
        if (etx == std::string::npos || held_.size() < etx + 2) {
            // A result longer than its frame is never coming: it is given up as text.
            if (held_.size() >= kCreditCardFrameBytes && etx == std::string::npos) {
                other(held_.size());
                continue;
            }
            break;
        }
        CreditCardText t{CreditCardText::Kind::Result, held_.substr(0, etx + 2), false};
        held_.erase(0, etx + 2);
        // A frame of the wrong length never counts as a result, and its check byte is not tested.
        if (t.bytes.size() != kCreditCardFrameBytes) {
            t.kind = CreditCardText::Kind::Other;
        } else {
            t.checkOk = CalLRC(std::string_view(t.bytes).substr(1, t.bytes.size() - 2)) ==
                        static_cast<uint8_t>(t.bytes.back());
        }
        out.push_back(std::move(t));
    }
    return out;
}

CreditCardText CreditCardFrames::dropHeld() {
    CreditCardText t{CreditCardText::Kind::Other, held_, false};
    held_.clear();
    return t;
}

}  // namespace ps
