// A simulated iPass reader, as the device behaves on its line: it takes framed requests in any
// grouping, answers the four sign-on steps and the card poll with framed replies, and records the
// display commands. A card can be held on it: it is read (its 84-byte record), charged, loaded,
// locked and its autoload closed, and a failed write is recovered. Faults per sign-on step: a
// rejected status, a wrong LEN, a late answer, silence; per card request: a status, silence
// (with or without the card charged), a repeated reply; every reply can come split over two
// reads, and the next reply can carry a wrong check byte.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ipass/ipass_frame.h"
#include "sim/device_line.h"

namespace ps::sim {

class IPassReader {
  public:
    struct StepFault {
        std::string status = "0000";  // any other status rejects the step
        bool wrongLen = false;        // the reply carries one data byte less
        int delayMs = 0;              // the reply comes this late
        bool silent = false;          // no reply at all
    };
    // What the reader's first two replies carry; the code it expects in step 3 is worked out
    // from them by ExpectedAuthCode, as the authentication program does in the simulation.
    static constexpr const char* kStep1Data = "A1B2C3D4";
    static constexpr const char* kStep1Tail = "E5F6";
    static constexpr const char* kStep2Data = "0102030405060708";
    static constexpr const char* kStep4Data = "1122334455667788";
    // The code for the given arguments of the authentication program (8 hex digits).
    static std::string ExpectedAuthCode(const std::string& arg1, const std::string& arg2);

    explicit IPassReader(SimSerialDevice& line);
    explicit IPassReader(DeviceLine& line);

    void setStepFault(int step, StepFault f) { faults_[step] = f; }
    void setSilent(bool on) { silent_ = on; }
    void setSplitReplies(bool on) { split_ = on; }
    void corruptNextReply() { corruptNext_ = true; }
    // A card on the reader: polls answer with its id (8 hex digits) until it is taken away.
    void holdCard(std::string id) { card_.id = std::move(id); }
    void takeCardAway() { card_.id.clear(); }
    // The card's record as the reader reports it.
    struct Card {
        std::string id;  // 4 bytes; empty while no card is held
        int balance = 500;
        std::string cardType = "05";
        std::string subType = "04";
        std::string autoloadFlag = "01";
        std::string autoloadState = "01";
        std::string readLogFlag = "00";
        int autoloadUnit = 100;
        int lastAutoloadYear = 2020, lastAutoloadMonth = 1, lastAutoloadDay = 1;
        int autoloadCount = 0;
        uint32_t expirySeconds = 0xFFFFFFF0;  // Unix seconds
        bool locked = false;
    };
    Card& card() { return card_; }
    // The 84 bytes of the record, as hex text; its first 16 bytes are the card id block.
    std::string record() const;
    std::string cardIdBlock() const;
    // The next reply to a card request code ("0206", "0207", ...): its status, none at all
    // (charged: the card still takes the transaction), or the same reply twice.
    struct CardFault {
        std::string status = "0000";
        bool silent = false;
        bool charged = false;  // with a failed status or silence, the card was still changed
        bool repeat = false;
        int delayMs = 0;  // the reply comes this late
    };
    void failNext(const std::string& code, CardFault f) { cardFaults_[code] = f; }
    // Reads answer in the recovery shape (the 84-byte record alone).
    void setRecoveryShapeReads(bool on) { recoveryShape_ = on; }

    // Called with the payload of every request received (hex text), e.g. to print it.
    void onRequest(std::function<void(const std::string&)> fn) { onRequest_ = std::move(fn); }
    // Payloads of every request received, as hex text, in order.
    const std::vector<std::string>& requests() const { return requests_; }
    int count(const std::string& code) const;
    // The display commands: attribute, column, line and the text decoded from Big5.
    struct LcdWrite {
        std::string attribute, column, line, text;
    };
    const std::vector<LcdWrite>& lcd() const { return lcd_; }
    // The constant the station sent in step 2, and whether the last sign-on went through.
    const std::string& signOnConst() const { return signOnConst_; }
    bool signedOn() const { return signedOn_; }

  private:
    void written(const std::string& bytes);
    void request(const std::string& payload);
    void reply(int step, const std::string& code, const std::string& status, std::string data);
    void cardRequest(const std::string& code, const std::string& data);
    void sendFrame(const std::string& frame, int delayMs);

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    IPassFrameAssembler frames_;
    std::map<int, StepFault> faults_;
    bool silent_ = false;
    bool split_ = false;
    bool corruptNext_ = false;
    bool signedOn_ = false;
    Card card_;
    std::map<std::string, CardFault> cardFaults_;
    bool recoveryShape_ = false;
    std::string signOnConst_;
    std::vector<std::string> requests_;
    std::vector<LcdWrite> lcd_;
    std::function<void(const std::string&)> onRequest_;
};

}  // namespace ps::sim
