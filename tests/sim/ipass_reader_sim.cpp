/*
 * Plays the iPass reader's side of the line. Incoming bytes go through an IPassFrameAssembler, and
 * each readable frame's payload is logged and dispatched by its four-hex-digit code in request().
 * Sign-on steps 1 to 4 and the card poll answer through reply(), which applies the per-step
 * faults. Card requests go through cardRequest(), which uses up a one-shot CardFault and changes
 * card_. Both build frames with CSendStringIPass and send them through sendFrame(), split in two
 * when asked, and only a successful step 4 sets signedOn_.
 */
#include "sim/ipass_reader_sim.h"

#include "core/conversions.h"
#include "platform/text_codec.h"

namespace ps::sim {
namespace {
constexpr int kReplyMs = 30;  // the reader's time to answer
constexpr int kSplitGapMs = 20;
}  // namespace

// Mixes each byte of arg1 then arg2 into a 32-bit value with multiplier 31, wrapping on overflow,
// and formats it as eight uppercase hex digits.
std::string IPassReader::ExpectedAuthCode(const std::string& arg1, const std::string& arg2) {
    // Not the reader's real computation: a stand-in that depends on both arguments.
    uint32_t x = 0x5A5A5A5A;
    for (char c : arg1 + arg2) x = x * 31 + static_cast<unsigned char>(c);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", x);
    return buf;
}

IPassReader::IPassReader(SimSerialDevice& line) : IPassReader(*new SimDeviceLine(line)) {
    ownLine_.reset(&line_);
}

IPassReader::IPassReader(DeviceLine& line) : line_(line) {
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

int IPassReader::count(const std::string& code) const {
    int n = 0;
    // Counts payloads that begin with code; rfind at position 0 matches only a prefix.
    for (const auto& r : requests_) n += r.rfind(code, 0) == 0;
    return n;
}

void IPassReader::written(const std::string& bytes) {
    for (const auto& piece : frames_.feed(bytes)) {
        if (!piece.good) continue;  // the reader ignores what it cannot read
        // The frame becomes hex text, so the offsets below count hex digits, two per byte.
        const std::string hex = BytesToHex(piece.bytes);
        // The payload: after DLE STX LEN, before CHK DLE ETX.
        request(hex.substr(8, hex.size() - 8 - 6));
    }
}

void IPassReader::request(const std::string& payload) {
    requests_.push_back(payload);
    if (onRequest_) onRequest_(payload);
    if (silent_) return;
    // The payload is the code, two more hex digits, then the data from digit 6 on; data is empty
    // when nothing follows.
    const std::string code = payload.substr(0, 4);
    const std::string data = payload.size() > 6 ? payload.substr(6) : "";
    if (code == "0001") {
        // Step 1 clears signedOn_, so a restarted sign-on counts again only after a successful
        // step 4.
        signedOn_ = false;
        reply(1, code, "0000", std::string("00") + kStep1Data + kStep1Tail);
    } else if (code == "0002") {
        // Kept for step 3's check and for signOnConst().
        signOnConst_ = data;
        reply(2, code, "0000", kStep2Data);
    } else if (code == "0003") {
        // Uses the constant the last step 2 stored, so the station's code must match the data sent
        // in steps 1 and 2.
        const bool right = data == ExpectedAuthCode(std::string(kStep2Data) + signOnConst_,
                                                    std::string(kStep1Data) + "00000000");
        // A wrong code is what the reader's status 0065 says.
        reply(3, code, right ? "0000" : "0065", "00");
    } else if (code == "0004") {
        reply(4, code, "0000", kStep4Data);
    } else if (code == "0005") {
        // The poll goes through reply() as step 0, so only a fault set for step 0 affects it.
        if (card_.id.empty()) {
            reply(0, code, "0191", "");
        } else {
            reply(0, code, "0000", card_.id);
        }
    } else if (code == "0206" || code == "0207" || code == "0208" || code == "020E" ||
               code == "020F" || code == "000A" || code == "000C") {
        cardRequest(code, data);
    } else if (code == "0209" && payload.size() >= 12) {
        lcd_.push_back({payload.substr(6, 2), payload.substr(8, 2), payload.substr(10, 2),
                        Big5ToUtf8(HexToBytes(payload.substr(12)))});
    }
}

void IPassReader::reply(int step, const std::string& code, const std::string& status,
                        std::string data) {
    StepFault f;
    // With no fault for the step, f keeps its defaults and the reply goes out unchanged after
    // kReplyMs.
    if (auto it = faults_.find(step); it != faults_.end()) f = it->second;
    if (f.silent) return;
    // A fault status replaces only a success; a status that already failed passes through.
    std::string st = status == "0000" ? f.status : status;
    // wrongLen drops the last two hex digits, one byte of data.
    if (f.wrongLen && data.size() >= 2) data.resize(data.size() - 2);
    // A failed status, scripted or not, sends no data.
    if (st != "0000") data.clear();
    if (step == 4 && st == "0000") signedOn_ = true;
    std::string frame = CSendStringIPass(code + "00" + st + data);
    if (corruptNext_) {
        corruptNext_ = false;
        // Flips the low bit of the third byte from the end; only replies built here use
        // corruptNext_, card replies do not.
        frame[frame.size() - 3] = static_cast<char>(frame[frame.size() - 3] ^ 0x01);
    }
    sendFrame(frame, kReplyMs + f.delayMs);
}

void IPassReader::sendFrame(const std::string& frame, int at) {
    if (split_) {
        // An odd size puts the extra byte in the second half: 11 bytes go as 5, then 6 bytes
        // kSplitGapMs later.
        const size_t half = frame.size() / 2;
        line_.send(frame.substr(0, half), at);
        line_.send(frame.substr(half), at + kSplitGapMs);
    } else {
        line_.send(frame, at);
    }
}

std::string IPassReader::cardIdBlock() const {
    return card_.id + "00112233445566778899AABB";
}

std::string IPassReader::record() const {
    // Little-endian hex: v 500 in 4 bytes gives "F4010000".
    auto le = [](uint32_t v, int bytes) {
        std::string hex;
        char b[4];
        for (int i = 0; i < bytes; ++i) {
            std::snprintf(b, sizeof b, "%02X", (v >> (8 * i)) & 0xFF);
            hex += b;
        }
        return hex;
    };
    // Year since 1980 goes in bits 9 and up, the month in bits 5 to 8 and the day in bits 0 to 4:
    // 2020-01-01 gives (40 << 9) | (1 << 5) | 1 = 0x5021.
    const uint32_t dos =
        static_cast<uint32_t>(((card_.lastAutoloadYear - 1980) << 9) |
                              (card_.lastAutoloadMonth << 5) | card_.lastAutoloadDay);
    char date[8];
    std::snprintf(date, sizeof date, "%04X", dos & 0xFFFF);
    std::string r = cardIdBlock();                           // 0-15
    r += card_.cardType + "00";                              // 16-17
    r += le(static_cast<uint32_t>(card_.balance), 4);        // 18-21
    // Fillers count two '0' hex digits per byte, so (51 - 22) * 2 covers bytes 22 to 50.
    r += std::string((51 - 22) * 2, '0');                    // 22-50
    r += card_.readLogFlag;                                  // 51
    r += std::string((57 - 52) * 2, '0');                    // 52-56
    r += card_.autoloadFlag;                                 // 57
    r += le(static_cast<uint32_t>(card_.autoloadUnit), 2);   // 58-59
    r += date;                                               // 60-61, high byte first
    r += le(static_cast<uint32_t>(card_.autoloadCount), 1);  // 62
    r += std::string((78 - 63) * 2, '0');                    // 63-77
    r += card_.subType + card_.autoloadState;                // 78-79
    // The pieces add up to 84 bytes, 168 hex digits, when the string fields have the lengths the
    // offsets assume.
    r += le(card_.expirySeconds, 4);                         // 80-83
    return r;
}

void IPassReader::cardRequest(const std::string& code, const std::string& data) {
    CardFault f;
    // A card fault is used once; it is erased as soon as it is read.
    if (auto it = cardFaults_.find(code); it != cardFaults_.end()) {
        f = it->second;
        cardFaults_.erase(it);
    }
    // With no card, a request that would succeed fails with 0191; a scripted failure status is
    // kept.
    if (card_.id.empty() && f.status == "0000") f.status = "0191";
    const bool good = f.status == "0000";
    auto le4 = [](int v) {
        char b[12];
        const auto u = static_cast<uint32_t>(v);
        std::snprintf(b, sizeof b, "%02X%02X%02X%02X", u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF,
                      (u >> 24) & 0xFF);
        return std::string(b);
    };
    // The amount of a deduct, autoload or recovery follows the 16-byte card id block.
    const int amount =
        data.size() >= 36
            ? static_cast<int>(std::stoul(data.substr(34, 2) + data.substr(32, 2), nullptr, 16))
            : 0;
    std::string replyData;
    // A silent reader took the transaction only when the fault says so.
    if ((good && !f.silent) || f.charged) {
        if (code == "0207" || code == "0208") card_.balance -= amount;
        if (code == "020E" || code == "020F") card_.balance += amount;
        if (code == "000A") card_.locked = true;
        if (code == "000C") card_.autoloadFlag = "00";
    }
    if (good) {
        if (code == "0206") {
            replyData = record();
            // Outside the recovery shape, a read carries 60 '0' hex digits after the record.
            if (!recoveryShape_) replyData += std::string(60, '0');
        } else if (code == "000A" || code == "000C") {
            replyData = card_.id + "0000";
        } else {
            // Other successful replies carry the balance after the change, little-endian, followed
            // by 140 '0' hex digits.
            replyData = le4(card_.balance) + std::string(140, '0');
        }
    }
    // A silent fault stops here, after any change to the card made above.
    if (f.silent) return;
    const std::string frame = CSendStringIPass(code + "00" + f.status + replyData);
    sendFrame(frame, kReplyMs + f.delayMs);
    // The repeated copy follows the first 100 ms later.
    if (f.repeat) sendFrame(frame, kReplyMs + f.delayMs + 100);
}

}  // namespace ps::sim
