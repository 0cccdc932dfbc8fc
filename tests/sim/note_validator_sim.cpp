/*
 * Simulates two note validators that share the kNotes table. IctValidator uses single bytes. When
 * enabled, it reports a note by its escrow byte after kCheckMs, stacks it on a 0x02 sent after
 * that report, and returns it if nothing comes within kEscrowTimeoutMs. A 0x02 followed by 0x3E or
 * 0x5E enables or disables it. FramedValidator reads length-prefixed frames starting with 0x02,
 * takes its note mask from a valid eight-byte frame, and answers an insert with a stacked frame
 * that can be repeated, corrupted once or cut into pieces.
 */
#include "sim/note_validator_sim.h"

#include <algorithm>

namespace ps::sim {
namespace {

constexpr int kCheckMs = 300;           // the validator checks a note
constexpr int kStackMs = 400;           // an accepted note goes into the box (framed)
constexpr int kEscrowTimeoutMs = 5000;  // an unanswered note goes back to the driver

struct Note {
    int value;
    uint8_t ict;    // escrow report
    uint8_t bit;    // channel of the framed mask
    uint8_t index;  // k of the framed status
};
// The 2000 note has ict 0, so IctValidator refuses it; FramedValidator takes it when its mask bit
// 0x10 is set.
constexpr Note kNotes[] = {{100, 0x40, 0x01, 1},
                           {200, 0x41, 0x02, 2},
                           {500, 0x42, 0x04, 3},
                           {1000, 0x43, 0x08, 4},
                           {2000, 0x00, 0x10, 5}};

const Note* FindNote(int value) {
    for (const auto& n : kNotes) {
        if (n.value == value) return &n;
    }
    return nullptr;
}

// XOR over the half-open range [from, to).
uint8_t Xor(const std::string& frame, size_t from, size_t to) {
    uint8_t x = 0;
    for (size_t i = from; i < to; ++i) x ^= static_cast<uint8_t>(frame[i]);
    return x;
}

}  // namespace

// ---- Single-byte protocol ----

IctValidator::IctValidator(SimSerialDevice& line) : IctValidator(*new SimDeviceLine(line)) {
    ownLine_.reset(&line_);
}

IctValidator::IctValidator(DeviceLine& line) : line_(line) {
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

void IctValidator::send(std::string bytes, int delayMs) {
    // Queued noise goes in front of the next send only.
    line_.send(noise_ + bytes, delayMs);
    noise_.clear();
}

bool IctValidator::insert(int note) {
    const Note* n = FindNote(note);
    // Only one note can be in escrow: a second insert, an unknown value or a disabled validator
    // returns false and schedules nothing.
    if (!enabled_ || !n || n->ict == 0 || escrow_ != 0) return false;
    escrow_ = note;
    escrowReported_ = false;
    // The serial ties the timeout to this insert; a stack by 0x02 raises it, so an earlier timeout
    // finds a different serial and does nothing.
    const int serial = ++escrowSerial_;
    line_.after(kCheckMs, [this, n] {
        // The note reaches escrow once it is checked: only from its report on can a 02 accept it.
        escrowReported_ = true;
        std::string out(1, static_cast<char>(n->ict));
        // With stackAtOnce_, the escrow byte and 0x10 go out in one send and the note is stacked
        // without waiting for a 0x02.
        if (stackAtOnce_) out += '\x10';
        send(out, 0);
        if (stackAtOnce_) {
            stacked_ += escrow_;
            if (onStacked_) onStacked_(escrow_);
            escrow_ = 0;
        }
    });
    line_.after(kCheckMs + kEscrowTimeoutMs, [this, serial] {
        if (escrow_ == 0 || serial != escrowSerial_) return;
        if (onReturned_) onReturned_(escrow_);
        escrow_ = 0;
        ++returned_;
    });
    return true;
}

void IctValidator::written(const std::string& bytes) {
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b == 0x02) {
            lastWasSync_ = true;
            // A 0x02 before the escrow report only sets the sync flag; after it, escrow clears at
            // once and the 0x10 follows stackMs_ later.
            if (escrow_ != 0 && escrowReported_) {
                const int note = escrow_;
                escrow_ = 0;
                ++escrowSerial_;
                line_.after(stackMs_, [this, note] {
                    stacked_ += note;
                    if (onStacked_) onStacked_(note);
                    send(std::string(1, '\x10'), 0);
                });
            }
            continue;
        }
        const bool was = enabled_;
        // Enable and disable count only as the byte right after a 0x02, and onEnabled_ fires only
        // on a change; any other byte clears the sync flag.
        if (lastWasSync_ && b == 0x3E) enabled_ = true;
        if (lastWasSync_ && b == 0x5E) enabled_ = false;
        if (was != enabled_ && onEnabled_) onEnabled_(enabled_);
        lastWasSync_ = false;
    }
}

// ---- Framed protocol ----

FramedValidator::FramedValidator(SimSerialDevice& line)
    : FramedValidator(*new SimDeviceLine(line)) {
    ownLine_.reset(&line_);
}

FramedValidator::FramedValidator(DeviceLine& line) : line_(line) {
    line_.onWrite([this](const std::string& bytes) { written(bytes); });
}

void FramedValidator::written(const std::string& bytes) {
    heard_ += bytes;
    while (!heard_.empty()) {
        if (heard_[0] != '\x02') {
            heard_.erase(0, 1);
            continue;
        }
        // An incomplete frame stays in heard_ until more bytes arrive; the length byte counts the
        // whole frame, including the 0x02.
        if (heard_.size() < 2) return;
        const auto length = static_cast<uint8_t>(heard_[1]);
        if (heard_.size() < length) return;
        const std::string frame = heard_.substr(0, length);
        heard_.erase(0, length);
        frames_.push_back(frame);
        // Every frame is recorded, but only an eight-byte frame with 0x03 at index 6 and the XOR
        // of bytes 1 to 5 at index 7 sets the mask.
        if (length == 8 && frame[6] == '\x03' &&
            Xor(frame, 1, 6) == static_cast<uint8_t>(frame[7])) {
            mask_ = static_cast<uint8_t>(frame[3]);
            if (onMask_) onMask_(mask_);
        }
    }
}

std::string FramedValidator::StackedFrame(int note, bool corrupt) {
    const Note* n = FindNote(note);
    // An unknown value reports k 7; k sits in bits 3 and up of byte 5, so 500 gives 3 << 3 = 0x18.
    const uint8_t k = n ? n->index : 7;
    std::string frame = {'\x02', '\x0B', '\x20', '\x10', '\x00', static_cast<char>(k << 3),
                         '\x00', '\x12', '\x10', '\x03', '\x00'};
    // The check byte is the XOR of bytes 1 to 8; corrupt inverts all its bits.
    frame[10] = static_cast<char>(Xor(frame, 1, 9) ^ (corrupt ? 0xFF : 0x00));
    return frame;
}

bool FramedValidator::insert(int note) {
    const Note* n = FindNote(note);
    if (!n || (mask_ & n->bit) == 0) return false;
    // The note counts as stacked at once, before any frame is sent.
    stacked_ += note;
    for (int i = 0; i <= repeats_; ++i) {
        // repeats_ extra copies follow repeatMs_ apart; only the first can be corrupted, and
        // corrupt_ then clears.
        report(StackedFrame(note, corrupt_ && i == 0), kCheckMs + kStackMs + i * repeatMs_);
    }
    corrupt_ = false;
    return true;
}

void FramedValidator::report(const std::string& frame, int delayMs) {
    // Ceiling division: an 11-byte frame in 3 pieces gives size 4, so 4, 4 and 3 bytes go out
    // gapMs_ apart.
    const size_t size = (frame.size() + pieces_ - 1) / std::max(pieces_, 1);
    int at = delayMs;
    for (size_t i = 0; i < frame.size(); i += size) {
        line_.send(frame.substr(i, size), at);
        at += gapMs_;
    }
}

}  // namespace ps::sim
