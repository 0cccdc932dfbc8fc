#include "sim/ipass_reader_sim.h"

#include "core/conversions.h"
#include "platform/text_codec.h"

namespace ps::sim {
namespace {
constexpr int kReplyMs = 30;  // the reader's time to answer
constexpr int kSplitGapMs = 20;
}  // namespace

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
    for (const auto& r : requests_) n += r.rfind(code, 0) == 0;
    return n;
}

void IPassReader::written(const std::string& bytes) {
    for (const auto& piece : frames_.feed(bytes)) {
        if (!piece.good) continue;  // the reader ignores what it cannot read
        const std::string hex = BytesToHex(piece.bytes);
        // The payload: after DLE STX LEN, before CHK DLE ETX.
        request(hex.substr(8, hex.size() - 8 - 6));
    }
}

void IPassReader::request(const std::string& payload) {
    requests_.push_back(payload);
    if (onRequest_) onRequest_(payload);
    if (silent_) return;
    const std::string code = payload.substr(0, 4);
    const std::string data = payload.size() > 6 ? payload.substr(6) : "";
    if (code == "0001") {
        signedOn_ = false;
        reply(1, code, "0000", std::string("00") + kStep1Data + kStep1Tail);
    } else if (code == "0002") {
        signOnConst_ = data;
        reply(2, code, "0000", kStep2Data);
    } else if (code == "0003") {
        const bool right = data == ExpectedAuthCode(std::string(kStep2Data) + signOnConst_,
                                                    std::string(kStep1Data) + "00000000");
        // A wrong code is what the reader's status 0065 says.
        reply(3, code, right ? "0000" : "0065", "00");
    } else if (code == "0004") {
        reply(4, code, "0000", kStep4Data);
    } else if (code == "0005") {
        if (card_.empty()) {
            reply(0, code, "0191", "");
        } else {
            reply(0, code, "0000", card_);
        }
    } else if (code == "0209" && payload.size() >= 12) {
        lcd_.push_back({payload.substr(6, 2), payload.substr(8, 2), payload.substr(10, 2),
                        Big5ToUtf8(HexToBytes(payload.substr(12)))});
    }
}

void IPassReader::reply(int step, const std::string& code, const std::string& status,
                        std::string data) {
    StepFault f;
    if (auto it = faults_.find(step); it != faults_.end()) f = it->second;
    if (f.silent) return;
    std::string st = status == "0000" ? f.status : status;
    if (f.wrongLen && data.size() >= 2) data.resize(data.size() - 2);
    if (st != "0000") data.clear();
    if (step == 4 && st == "0000") signedOn_ = true;
    std::string frame = CSendStringIPass(code + "00" + st + data);
    if (corruptNext_) {
        corruptNext_ = false;
        frame[frame.size() - 3] = static_cast<char>(frame[frame.size() - 3] ^ 0x01);
    }
    const int at = kReplyMs + f.delayMs;
    if (split_) {
        const size_t half = frame.size() / 2;
        line_.send(frame.substr(0, half), at);
        line_.send(frame.substr(half), at + kSplitGapMs);
    } else {
        line_.send(frame, at);
    }
}

}  // namespace ps::sim
