// The motorised discount-card reader with its RF module (CRT_R1.dll) in the simulation. A card
// inserted while intake is allowed with stop position 0x32 comes to rest at the RF module (status
// 0x4A); its sector 1 opens only with its own key. Eject hands it back, move 0x33 keeps it. Every
// call is kept in order.
#pragma once

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/discount_card_reader.h"

namespace ps::sim {

// One card, shared by pointer, so a test still sees the blocks the reader wrote after the card was
// ejected or retained.
struct DiscountCard {
    std::array<uint8_t, 4> id{};
    std::array<uint8_t, 6> key{};
    std::array<std::array<uint8_t, 16>, 3> blocks{};  // sector 1, blocks 0 to 2
    bool rfAnswers = true;
    // Compared with the block asked for in RF_ReadBlock only; writes to that block still succeed.
    int unreadableBlock = -1;  // a block that cannot be read, or -1
};

// A card of hours, code and state (little-endian 32-bit fields at the start of blocks 0 to 2).
inline std::shared_ptr<DiscountCard> MakeDiscountCard(std::array<uint8_t, 4> id,
                                                      std::array<uint8_t, 6> key, uint32_t hours,
                                                      uint32_t code, uint32_t state) {
    auto c = std::make_shared<DiscountCard>();
    c->id = id;
    c->key = key;
    const uint32_t fields[3] = {hours, code, state};
    // Each field goes little-endian into the first four bytes of its block and the other twelve
    // stay zero: hours 0x01020304 give block 0 the bytes 04 03 02 01.
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 4; ++i)
            c->blocks[b][i] = static_cast<uint8_t>((fields[b] >> (8 * i)) & 0xFF);
    return c;
}

class DiscountCardReaderSim : public DiscountCardReader {
  public:
    // Returned by CommOpen unless setOpenHandle changed it; the other calls ignore the handle they
    // are passed.
    static constexpr int32_t kHandle = 5;

    int32_t CommOpen(char* portName) override {
        calls_.push_back(std::string("CommOpen ") + portName);
        return openHandle_;
    }
    int16_t CommClose(int32_t) override { return note("CommClose", 0); }
    int16_t CRT286_GetStatus(int32_t, uint8_t* status) override {
        *status = 0;
        // The status byte is always 0; the call's result is whatever setStatusResult set, so a
        // test can fail this call without touching the card state.
        return note("CRT286_GetStatus", statusResult_);
    }
    int16_t CRT286_Eject(int32_t) override {
        // Only a held card is added to ejected_; ejecting an empty reader still returns 0 and is
        // logged.
        if (atRf_) ejected_.push_back(atRf_);
        atRf_.reset();
        return note("CRT286_Eject", 0);
    }
    int16_t CRT310_CardSetting(int32_t, uint8_t m1, uint8_t m2) override {
        // Only mode 0x33 allows intake; the second byte is logged but has no effect. Logged bytes
        // are two upper-case hex digits, so 0x33 appears as 33.
        intakeAllowed_ = m1 == 0x33;
        return note("CRT310_CardSetting " + Hex(m1) + " " + Hex(m2), 0);
    }
    int16_t CRT310_CardPosition(int32_t, uint8_t p) override {
        position_ = p;
        return note("CRT310_CardPosition " + Hex(p), 0);
    }
    // A card at the RF module reads 0x4A, otherwise 0x4E; these polls are counted in statusPolls_
    // and are not written to calls_.
    int16_t CRT310_GetStatus(int32_t, uint8_t* s1, uint8_t* s2, uint8_t* s3) override {
        *s1 = atRf_ ? 0x4A : 0x4E;
        *s2 = *s3 = 0;
        ++statusPolls_;
        return 0;
    }
    int16_t CRT310_MovePosition(int32_t, uint8_t p) override {
        // Position 0x33 moves the held card into retained_ and empties the reader; other positions
        // are only logged.
        if (p == 0x33 && atRf_) retained_.push_back(atRf_);
        if (p == 0x33) atRf_.reset();
        return note("CRT310_MovePosition " + Hex(p), 0);
    }
    int16_t RF_DetectCard(int32_t) override {
        // 0 when a card is held and answers RF, 1 otherwise.
        return note("RF_DetectCard", atRf_ && atRf_->rfAnswers ? 0 : 1);
    }
    int16_t RF_GetCardID(int32_t, uint8_t* id4) override {
        if (!atRf_ || idFails_) return note("RF_GetCardID", 1);
        std::memcpy(id4, atRf_->id.data(), 4);
        return note("RF_GetCardID", 0);
    }
    int16_t RF_LoadSecKey(int32_t, uint8_t sector, uint8_t sel, uint8_t* key6) override {
        // Opens only sector 1 with selector 0 and the held card's exact six key bytes; every load
        // overwrites keyOpen_, so a wrong key closes what an earlier load opened.
        keyOpen_ = atRf_ && sector == 1 && sel == 0 && std::memcmp(key6, atRf_->key.data(), 6) == 0;
        return note("RF_LoadSecKey", keyOpen_ ? 0 : 1);
    }
    int16_t RF_ReadBlock(int32_t, uint8_t sector, uint8_t block, uint8_t* data) override {
        // A read needs a held card, an opened key, sector 1 and a block from 0 to 2; any miss, or
        // the card's unreadable block, returns 1 and leaves data untouched.
        const std::string what = "RF_ReadBlock " + std::to_string(block);
        if (!atRf_ || !keyOpen_ || sector != 1 || block > 2 || atRf_->unreadableBlock == block)
            return note(what, 1);
        std::memcpy(data, atRf_->blocks[block].data(), 16);
        return note(what, 0);
    }
    // Writes go straight into the shared card, so they survive eject or retention; setWriteFails
    // makes every write return 1.
    int16_t RF_WriteBlock(int32_t, uint8_t sector, uint8_t block, uint8_t* data) override {
        const std::string what = "RF_WriteBlock " + std::to_string(block);
        if (!atRf_ || !keyOpen_ || sector != 1 || block > 2 || writeFails_) return note(what, 1);
        std::memcpy(atRf_->blocks[block].data(), data, 16);
        return note(what, 0);
    }

    // The driver inserts a card: it reaches the RF module only while the loop lets it in.
    bool insert(std::shared_ptr<DiscountCard> c) {
        // Intake needs both mode 0x33 and position 0x32; a refused card is set aside and the
        // reader stays empty.
        if (!intakeAllowed_ || position_ != 0x32) {
            refused_.push_back(c);
            return false;
        }
        atRf_ = std::move(c);
        return true;
    }
    bool holding() const { return atRf_ != nullptr; }
    void setOpenHandle(int32_t h) { openHandle_ = h; }
    void setStatusResult(int16_t r) { statusResult_ = r; }
    void setIdFails(bool f) { idFails_ = f; }
    void setWriteFails(bool f) { writeFails_ = f; }
    bool intakeAllowed() const { return intakeAllowed_; }
    uint8_t position() const { return position_; }
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    const std::vector<std::shared_ptr<DiscountCard>>& ejected() const { return ejected_; }
    const std::vector<std::shared_ptr<DiscountCard>>& retained() const { return retained_; }
    int statusPolls() const { return statusPolls_; }

  private:
    // Two upper-case hex digits: 0x4A gives "4A".
    static std::string Hex(uint8_t b) {
        const char* d = "0123456789ABCDEF";
        return std::string{d[b >> 4], d[b & 15]};
    }
    // Logs the call and passes its result through, so each call can log and return in one
    // statement.
    int16_t note(const std::string& call, int16_t result) {
        calls_.push_back(call);
        return result;
    }
    int32_t openHandle_ = kHandle;
    int16_t statusResult_ = 0;
    bool idFails_ = false, writeFails_ = false;
    bool intakeAllowed_ = false, keyOpen_ = false;
    uint8_t position_ = 0;
    int statusPolls_ = 0;
    std::shared_ptr<DiscountCard> atRf_;
    std::vector<std::string> calls_;
    std::vector<std::shared_ptr<DiscountCard>> ejected_, retained_, refused_;
};

}  // namespace ps::sim
