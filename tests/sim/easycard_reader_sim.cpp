/*
 * Simulates the EasyCard reader at byte level: written() cuts T=1 blocks from the station's bytes,
 * request() classifies each APDU by INS, P1 and Lc, picks an answer (scripted first, then default,
 * then a plain 9000) and builds that operation's reply data, and reply() wraps it in a block with
 * the answer's faults. The card's record is held as hex text and edited by byte offset. Each
 * reply's delay marks the reader busy, and requests arriving meanwhile are counted as overlapping.
 */
#include "sim/easycard_reader_sim.h"

#include <cstdio>

#include "core/conversions.h"
#include "easycard/em_requests.h"

namespace ps::sim {
namespace {

std::string Hex2(unsigned v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

// Little-endian hex of the low bytes: LE(500, 3) gives "F40100"; negative values come out in two's
// complement.
std::string LE(int value, int bytes) {
    std::string hex;
    for (int i = 0; i < bytes; ++i) hex += Hex2(static_cast<unsigned>(value >> (8 * i)));
    return hex;
}

int FromLE(const std::string& hex) {
    int v = 0;
    // Reads the pairs from the end: "F40100" gives 0, then 1, then 1*256 + 0xF4 = 500; with an odd
    // length the first digit is never read.
    for (size_t i = hex.size(); i >= 2; i -= 2)
        v = v * 256 + static_cast<int>(LeadingHexValue(hex.substr(i - 2, 2)));
    return v;
}

// Byte i is the low byte of i*mul + add: Pattern(3, 5, 1) gives "01060B".
std::string Pattern(size_t bytes, unsigned mul, unsigned add) {
    std::string hex;
    for (size_t i = 0; i < bytes; ++i) hex += Hex2(static_cast<unsigned>(i) * mul + add);
    return hex;
}

}  // namespace

// The setters overwrite fixed byte offsets of the pattern: function at 1, autoload value 2-4,
// balance 19-20, type 25, number from 32, autoload gate from 94, and 32 2B at 22.
EasyCardReader::Card::Card() : record(Pattern(160, 5, 1)) {
    setFunction(0x11);
    setAutoLoadValue(500);
    setBalance(500);
    setType("08");
    setNumber("0123456789ABCD");
    setAutoLoadGate(0, "0000");
    setBytes(22, "322B");
}

void EasyCardReader::Card::setBytes(size_t at, const std::string& hex) {
    // Byte offset at becomes hex offset 2*at; the text replaces exactly its own length, so the
    // record keeps 320 digits while the field ends inside it.
    record.replace(2 * at, hex.size(), hex);
}
void EasyCardReader::Card::setFunction(int byte) {
    setBytes(1, Hex2(static_cast<unsigned>(byte)));
}
void EasyCardReader::Card::setAutoLoadValue(int value) {
    setBytes(2, LE(value, 3));
}
void EasyCardReader::Card::setBalance(int dollars) {
    setBytes(19, LE(dollars, 2));
}
int EasyCardReader::Card::balance() const {
    const int v = FromLE(record.substr(38, 4));
    // The two balance bytes are signed: FFFF reads as -1, which is what setBalance writes for -1.
    return v >= 0x8000 ? v - 0x10000 : v;
}
void EasyCardReader::Card::setType(const std::string& twoDigits) {
    setBytes(25, twoDigits);
}
void EasyCardReader::Card::setNumber(const std::string& fourteenDigits) {
    setBytes(32, fourteenDigits);
}
std::string EasyCardReader::Card::number() const {
    return record.substr(64, 14);
}
void EasyCardReader::Card::setAutoLoadGate(int count, const std::string& word) {
    setBytes(94, Hex2(static_cast<unsigned>(count)) + word);
}

std::string EasyCardReader::ResetData(int autoLoadQuota) {
    std::string d = Pattern(250, 7, 3);
    // The quota's three bytes sit at data bytes 199-201, hex offset 398.
    d.replace(2 * 199, 6, LE(autoLoadQuota, 3));
    return d;
}

std::string EasyCardReader::SignOnReplyData() {
    return Pattern(29, 11, 2);
}

EasyCardReader::EasyCardReader(SimSerialDevice& line) : EasyCardReader(*new SimDeviceLine(line)) {
    ownLine_.reset(&line_);
}

EasyCardReader::EasyCardReader(DeviceLine& line) : line_(line) {
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

int EasyCardReader::count(Op op) const {
    int n = 0;
    for (const auto& r : requests_) n += r.op == op;
    return n;
}

std::string EasyCardReader::last(Op op) const {
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        if (it->op == op) return it->apdu;
    }
    return {};
}

void EasyCardReader::written(const std::string& bytes) {
    pending_ += bytes;
    while (pending_.size() >= 3) {
        // A block is NAD, PCB, LEN, LEN APDU bytes and a check byte, 4 + LEN in all; an incomplete
        // block waits in pending_ for later writes.
        const size_t need = 4 + static_cast<unsigned char>(pending_[2]);
        if (pending_.size() < need) return;
        const std::string block = pending_.substr(0, need);
        pending_.erase(0, need);
        // A rejected block is still consumed whole, so reading resumes at the next block.
        if (!EMReplyBlockGood(block)) {
            ++badBlocks_;  // the reader ignores what it cannot read
            continue;
        }
        request(BytesToHex(block.substr(3, need - 4)));
    }
}

EasyCardReader::Answer EasyCardReader::answerFor(Op op) {
    // A scripted answer is used once; then the operation's default, then a plain Answer (9000
    // after 30 ms).
    auto& queue = scripts_[op];
    if (!queue.empty()) {
        Answer a = std::move(queue.front());
        queue.pop_front();
        return a;
    }
    if (auto it = defaults_.find(op); it != defaults_.end()) return it->second;
    return {};
}

void EasyCardReader::request(const std::string& apdu) {
    // APDU hex offsets: INS at 2, P1 at 4, Lc at 8; Read and OfflineReset differ only by Lc 0x10.
    const std::string ins = apdu.substr(2, 2), p1 = apdu.substr(4, 2), lc = apdu.substr(8, 2);
    Op op = Op::Other;
    if (ins == "01" && p1 == "00") op = Op::Reset;
    if (ins == "01" && p1 == "01") op = lc == "10" ? Op::Read : Op::OfflineReset;
    if (ins == "01" && p1 == "02") op = Op::Deduct;
    if (ins == "03") op = Op::SignOnQuery;
    if (ins == "02") op = Op::SignOn;
    if (ins == "51") op = Op::Search;
    if (ins == "41") op = Op::Lock;
    requests_.push_back({op, apdu});
    if (onRequest_) onRequest_(op, apdu);
    // busy_ stays true while an earlier reply's delay runs, so this request arrived before that
    // reply went out.
    if (busy_) ++overlapping_;
    Answer a = answerFor(op);

    std::string data;
    switch (op) {
        case Op::Reset:
        case Op::OfflineReset:
            data = ResetData(autoLoadQuota_);
            break;
        case Op::SignOnQuery:
            // Forty data bytes: the two quotas, 7, 9, a 22-byte pattern, 77 and three more bytes,
            // each number in three little-endian bytes.
            data = LE(acl_, 3) + LE(acb_, 3) + LE(7, 3) + LE(9, 3) + Pattern(22, 3, 1) + LE(77, 3) +
                   Pattern(3, 1, 0);
            break;
        case Op::SignOn:
            data = SignOnReplyData();
            break;
        case Op::Search:
        case Op::Read:
            // Without a card a plain 9000 becomes 6201; a scripted other status stays as it is.
            if (!hasCard_ && a.status == "9000") a.status = "6201";
            data = op == Op::Read ? card_.record : Pattern(9, 1, 0);
            break;
        case Op::Deduct: {
            // Amount at APDU bytes 47-49, autoload flag at byte 50.
            const int amount = FromLE(apdu.substr(94, 6));
            const bool autoload = apdu.substr(100, 2) == "01";
            if (!hasCard_ && a.status == "9000") a.status = "6201";
            int balance = card_.balance();
            // Autoload adds the value at record bytes 2-4 only when the balance falls short:
            // balance 100, amount 150 and autoload value 500 give 600, leaving 450 on the card.
            if (a.status == "9000" && balance < amount && autoload) {
                balance += FromLE(card_.record.substr(4, 6));
            }
            if (a.status == "9000" && balance < amount) a.status = "6403";
            // A refused deduct leaves the balance alone unless debitDespiteRefusal, which can take
            // it below zero; a silent answer still debits, as silence only suppresses the reply.
            if ((a.status == "9000" && a.debit) || a.debitDespiteRefusal) {
                card_.setBalance(balance - amount);
            }
            // 97 zero bytes, the balance after any debit in three bytes, then 22 zero bytes: 122
            // data bytes.
            data = std::string(2 * 97, '0') + LE(card_.balance(), 3) + std::string(2 * 22, '0');
            break;
        }
        case Op::Lock:
            // A silent lock leaves the card unlocked.
            if (a.status == "9000" && !a.silent) locked_ = true;
            data = Pattern(40, 9, 4);
            break;
        case Op::Other:
            if (a.status == "9000") a.status = "6001";
            break;
    }
    // A silent answer sends nothing and does not mark the reader busy.
    if (a.silent) return;
    reply(op, std::move(data), a);
}

void EasyCardReader::reply(Op op, std::string data, const Answer& a) {
    // Replies with a status other than 9000 carry only the status word, except the sign-on query
    // and a sign-on answered 6308, which keep their data.
    if (a.status != "9000" &&
        !(op == Op::SignOnQuery || (op == Op::SignOn && a.status == "6308"))) {
        data.clear();
    }
    busy_ = true;
    line_.after(a.delayMs, [this] { busy_ = false; });
    if (a.extraBytes > 0) data += std::string(2 * static_cast<size_t>(a.extraBytes), 'E');
    // extraBytes appends EE bytes to the data or cuts bytes from its end, always before the status
    // word.
    if (a.extraBytes < 0) data.resize(data.size() - 2 * static_cast<size_t>(-a.extraBytes));
    std::string block = EMBlockBytes(EMBlockText(data + a.status));
    // The check byte is dropped and LEN raised by lenOver, then EMBlockBytes rebuilds the block
    // from its hex, so the check byte fits the bytes actually sent while LEN promises more.
    if (a.lenOver > 0) {
        block.pop_back();
        block[2] = static_cast<char>(static_cast<unsigned char>(block[2]) + a.lenOver);
        block = EMBlockBytes(BytesToHex(block));
    }
    // XOR with 0x5A always changes the last byte, the check byte.
    if (a.badEdc) block.back() = static_cast<char>(block.back() ^ 0x5A);
    // Stray bytes go out in the same send as the block, after the same delay.
    line_.send(a.before + block + a.after, a.delayMs);
}

}  // namespace ps::sim
