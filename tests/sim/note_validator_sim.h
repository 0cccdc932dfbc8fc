// Simulated bank-note validators, as the devices behave on their line.
//
// IctValidator, the single-byte protocol: 02 then 3E switches it on, 02 then 5E off. A note it
// takes while on is checked for a moment, then goes into escrow and is reported (40 = 100,
// 41 = 200, 42 = 500, 43 = 1000); the next 02 from the station after that report accepts it (a 02
// while the note is still being checked accepts nothing), and it reports 10 once the note is
// stacked. Without an answer the note goes back to the driver after a few seconds. It reports 80
// at power-up.
//
// FramedValidator, the framed protocol: the station's eight-byte frames carry the channel mask
// (1 = 100, 2 = 200, 4 = 500, 8 = 1000, 16 = 2000); the validator asks for one with the enquiry
// byte 05 and reports a stacked note in an eleven-byte status frame (state 10 at position 4, the
// note's index times 8 at position 6), repeated while it waits to hear from the station.
//
// Both can cut their reports into pieces, join them to the next one, or send noise and corrupted
// frames, so the station's reading can be tried on every grouping.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_line.h"

namespace ps::sim {

class IctValidator {
  public:
    IctValidator(SimSerialDevice& line);
    explicit IctValidator(DeviceLine& line);

    bool enabled() const { return enabled_; }
    // The driver feeds a note; false when it is refused at once (validator off, unknown note).
    bool insert(int note);
    // The power-up report.
    void powerUp() { line_.send(std::string(1, '\x80'), kReplyMs); }
    // Bytes of the validator's own that the station does not know, put before the next report.
    void setNoise(std::string bytes) { noise_ = std::move(bytes); }
    // The escrow report and the stacked report go out together once the note is accepted (the
    // station must still answer the escrow first).
    void setStackWithoutWaiting(bool on) { stackAtOnce_ = on; }
    // Time from the accept to the stacked report (a slow transport).
    void setStackMs(int ms) { stackMs_ = ms; }

    int amountStacked() const { return stacked_; }
    int notesReturned() const { return returned_; }
    // Called with a note's value as it goes into the box, or back to the driver unanswered.
    void onStacked(std::function<void(int note)> fn) { onStacked_ = std::move(fn); }
    void onReturned(std::function<void(int note)> fn) { onReturned_ = std::move(fn); }
    // Called when the station switches the validator on or off.
    void onEnabled(std::function<void(bool)> fn) { onEnabled_ = std::move(fn); }

  private:
    static constexpr int kReplyMs = 20;
    void written(const std::string& bytes);
    void send(std::string bytes, int delayMs);

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    bool enabled_ = false;
    bool lastWasSync_ = false;  // the 02 that starts an on or off command was heard
    int escrow_ = 0;
    bool escrowReported_ = false;  // the note is checked and its escrow report sent
    int escrowSerial_ = 0;
    bool stackAtOnce_ = false;
    int stackMs_ = 400;
    int stacked_ = 0;
    int returned_ = 0;
    std::string noise_;
    std::function<void(int)> onStacked_;
    std::function<void(int)> onReturned_;
    std::function<void(bool)> onEnabled_;
};

class FramedValidator {
  public:
    FramedValidator(SimSerialDevice& line);
    explicit FramedValidator(DeviceLine& line);

    // The channel mask of the station's last frame.
    uint8_t mask() const { return mask_; }
    // Every frame the station wrote, whole.
    const std::vector<std::string>& frames() const { return frames_; }
    // The validator asks the station for its mask.
    void enquire(int delayMs = 0) { line_.send(std::string(1, '\x05'), delayMs); }
    // The driver feeds a note; false when its channel is closed.
    bool insert(int note);
    // The stacked report is repeated this many times, repeatMs apart.
    void setRepeats(int count, int repeatMs) {
        repeats_ = count;
        repeatMs_ = repeatMs;
    }
    // Cuts each report into pieces sent this far apart.
    void setSplit(int pieces, int gapMs) {
        pieces_ = pieces;
        gapMs_ = gapMs;
    }
    // The check byte of the next report is wrong.
    void corruptNext() { corrupt_ = true; }
    // The whole stacked-report frame the validator sends for a note (k by the note's value).
    static std::string StackedFrame(int note, bool corrupt = false);

    int amountStacked() const { return stacked_; }
    // Called with the channel mask of each well-formed frame the station writes.
    void onMask(std::function<void(uint8_t)> fn) { onMask_ = std::move(fn); }

  private:
    void written(const std::string& bytes);
    void report(const std::string& frame, int delayMs);
    std::function<void(uint8_t)> onMask_;

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    std::string heard_;
    std::vector<std::string> frames_;
    uint8_t mask_ = 0;
    int repeats_ = 0;
    int repeatMs_ = 1000;
    int pieces_ = 1;
    int gapMs_ = 5;
    bool corrupt_ = false;
    int stacked_ = 0;
};

}  // namespace ps::sim
