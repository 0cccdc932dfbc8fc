/*
 * Builds and parses the reader's frames. CSendStringIPass takes a request as payload hex text,
 * adds DLE STX, LEN, the check byte and DLE ETX, and returns raw bytes. ShowPRLcd and
 * IPassCentreColumn build the payload hex for a display line. IPassFrameAssembler::feed keeps a
 * partial frame in held_ between calls and returns good frames and dropped bytes in stream order;
 * dropHeld empties held_ when the caller gives up on a frame. IPassReply reads fields of a good
 * frame, once it is hex text, by digit position.
 */
#include "ipass/ipass_frame.h"

#include <algorithm>
#include <cstdio>

#include "core/conversions.h"
#include "platform/text_codec.h"

namespace ps {
namespace {

// These hex-text control bytes are used while a request is still hex text; the byte forms below
// serve the assembler, which works on raw bytes.
constexpr std::string_view kDLE = "10";
constexpr std::string_view kSTX = "02";
constexpr std::string_view kETX = "03";
constexpr char kDleByte = 0x10, kStxByte = 0x02, kEtxByte = 0x03;
// The longest reply the reader sends is a card read (LEN 0078); anything far beyond is no LEN.
constexpr size_t kMaxLen = 0x400;
// A code, and the check byte: the shortest payload a frame can carry.
constexpr size_t kMinLen = 3;
// Sixteen columns of one byte each, at two hex digits per byte.
constexpr size_t kLcdDigits = 32;

// Length in bytes of the UTF-8 character that starts with this byte.
size_t Utf8Length(unsigned char lead) {
    // Continuation bytes and invalid leads count as one byte, so the scan always moves forward and
    // skips them one at a time.
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

}  // namespace

std::string CSendStringIPass(std::string_view payloadHex) {
    const size_t n = payloadHex.size() / 2;
    char len[8];
    // LEN counts the payload bytes plus the check byte: "000501" is 3 bytes, so LEN is "0004".
    std::snprintf(len, sizeof len, "%04zX", (n + 1) & 0xFFFF);
    std::string frame;
    frame.reserve(payloadHex.size() + 16);
    frame.append(kDLE).append(kSTX).append(len).append(payloadHex);
    frame.append(XorChecksumHex(payloadHex)).append(kDLE).append(kETX);
    return HexToBytes(frame);
}

std::string ShowPRLcd(std::string_view utf8) {
    std::string hex;
    for (size_t i = 0; i < utf8.size();) {
        // The min stops a sequence cut off at the end of the text from reaching past it.
        const size_t n = std::min(Utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        const std::string code = Utf8ToBig5(utf8.substr(i, n)).bytes;
        i += n;
        // A double-byte character starts on an even byte, so a cut at 16 bytes never splits one.
        if (code.size() > 1 && hex.size() % 4 != 0) hex += "20";
        // With "A" then a Big5 character, hex is "41", which is 2 digits and not a multiple of 4,
        // so "20" goes in and the character starts at byte 2.
        hex += BytesToHex(code);
    }
    if (hex.size() > kLcdDigits) hex.resize(kLcdDigits);
    return hex;
}

std::string IPassCentreColumn(std::string_view lcdHex) {
    const int n = static_cast<int>(lcdHex.size() / 2);
    char col[16];
    // The result is half the free columns, 1-based: an 8-byte text gives (16 - 8) / 2 + 1 = 5,
    // which is "05".
    std::snprintf(col, sizeof col, "%02d", (16 - n) / 2 + 1);
    return col;
}

std::string_view IPassReply::digits(size_t from1, size_t count) const {
    // Positions are 1-based; 0 or a position past the end gives an empty view, and substr clamps a
    // count past the end.
    if (from1 == 0 || from1 > hex.size()) return {};
    return std::string_view(hex).substr(from1 - 1, count);
}

std::vector<IPassFrameAssembler::Piece> IPassFrameAssembler::feed(std::string_view bytes) {
    held_.append(bytes);
    std::vector<Piece> out;
    auto drop = [&](size_t count, std::string problem) {
        out.push_back({false, held_.substr(0, count), std::move(problem)});
        held_.erase(0, count);
    };
    while (!held_.empty()) {
        const size_t start = held_.find(std::string{kDleByte, kStxByte});
        if (start == std::string::npos) {
            // A last DLE may be the start of the next frame.
            const size_t keep = held_.back() == kDleByte ? 1 : 0;
            if (held_.size() > keep) drop(held_.size() - keep, "bytes outside a frame");
            break;
        }
        if (start > 0) drop(start, "bytes outside a frame");
        // DLE STX and both LEN bytes must have arrived before LEN can be read; the rest waits for
        // the next feed.
        if (held_.size() < 4) break;
        const size_t len =
            (static_cast<unsigned char>(held_[2]) << 8) | static_cast<unsigned char>(held_[3]);
        if (len < kMinLen || len > kMaxLen) {
            // Only the DLE is dropped, so a DLE STX among the following bytes is still found on
            // the next pass.
            drop(1, "frame length " + std::to_string(len) + " out of range");
            continue;
        }
        // The frame is 2 bytes of DLE STX, 2 of LEN, len bytes of payload and check byte, then 2
        // of DLE ETX: LEN 0004 gives a 10-byte frame.
        const size_t total = len + 6;
        if (held_.size() < total) break;
        if (held_[total - 2] != kDleByte || held_[total - 1] != kEtxByte) {
            drop(1, "frame without DLE ETX at its length");
            continue;
        }
        uint8_t chk = 0;
        for (size_t i = 4; i < 4 + len - 1; ++i) chk ^= static_cast<uint8_t>(held_[i]);
        if (chk != static_cast<uint8_t>(held_[4 + len - 1])) {
            drop(total, "check byte wrong");
            continue;
        }
        out.push_back({true, held_.substr(0, total), {}});
        held_.erase(0, total);
    }
    return out;
}

IPassFrameAssembler::Piece IPassFrameAssembler::dropHeld() {
    // held_ is cleared after the move so the assembler starts empty, whatever the moved-from
    // string holds.
    Piece p{false, std::move(held_), "unfinished frame given up"};
    held_.clear();
    return p;
}

}  // namespace ps
