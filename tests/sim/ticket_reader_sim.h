// The contactless ticket reader (680api) in the simulation: an entrance ticket held in its field
// (by a driver, the ticket slot or the intake module) answers with its serial and its blocks 24
// and 25 as text; a write of block 24 changes the ticket. Key loads and block reads can be made
// to fail, and every call is kept.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/contactless_ticket_reader.h"

namespace ps::sim {

struct TicketCard {
    std::string serial;   // the reader's serial text; its first 8 characters are the id
    std::string block24;  // 32 hex digits: site id, entry data, then the stamp
    std::string block25;
    bool blocksReadable = true;
};

// A ticket of the given site: block 24 starts with the site id.
inline std::shared_ptr<TicketCard> MakeTicket(const std::string& id, const std::string& site) {
    auto t = std::make_shared<TicketCard>();
    t->serial = id + "88040000";
    t->block24 = site + "2026010108300000" + "000000000000";
    t->block25 = "00112233445566778899AABBCCDDEEFF";
    return t;
}

class TicketReaderSim : public ContactlessTicketReader {
  public:
    int32_t E680_Open_ComPort(uint8_t port) override {
        calls_.push_back("E680_Open_ComPort " + std::to_string(port));
        return 1;
    }
    int32_t E680_Close_ComPort() override {
        calls_.push_back("E680_Close_ComPort");
        return 1;
    }
    int32_t E680_loadkey_by_string(uint8_t keyNumber, char* key) override {
        calls_.push_back("E680_loadkey_by_string " + std::to_string(keyNumber));
        keys_.emplace_back(key, strnlen(key, kCardLibraryBufferSize));
        return keyNumber < 2 ? keyResult_[keyNumber] : 0;
    }
    int32_t E680_Request_CardSN(char* buffer) override {
        ++requests_;
        if (!card_) return 0;
        std::memcpy(buffer, card_->serial.data(), card_->serial.size());
        return 1;
    }
    int32_t E680_block_read_by_string(uint8_t block, uint8_t, uint8_t, char* buffer) override {
        calls_.push_back("E680_block_read_by_string " + std::to_string(block));
        if (!card_ || !card_->blocksReadable || (block != 24 && block != 25)) return 0;
        const std::string& text = block == 24 ? card_->block24 : card_->block25;
        std::memcpy(buffer, text.data(), text.size());
        return 1;
    }
    int32_t E680_block_write_by_string(uint8_t block, uint8_t a, uint8_t b, char* text) override {
        std::string t(text, strnlen(text, kCardLibraryBufferSize));
        writes_.push_back(std::to_string(block) + " " + std::to_string(a) + " " +
                          std::to_string(b) + " " + t);
        if (writeResult_ != 1) return writeResult_;
        if (!card_ || block != 24) return 0;
        card_->block24 = t.substr(0, 32);
        return 1;
    }

    // A ticket in the field, or none.
    void hold(std::shared_ptr<TicketCard> card) { card_ = std::move(card); }
    void takeAway() { card_.reset(); }
    const std::shared_ptr<TicketCard>& card() const { return card_; }

    void setKeyResult(int keyNumber, int32_t r) { keyResult_[keyNumber] = r; }
    void setWriteResult(int32_t r) { writeResult_ = r; }
    // The key texts as loaded, blanks included.
    const std::vector<std::string>& keys() const { return keys_; }
    // "block a b text" of every write.
    const std::vector<std::string>& writes() const { return writes_; }
    const std::vector<std::string>& calls() const { return calls_; }
    int requests() const { return requests_; }

  private:
    std::shared_ptr<TicketCard> card_;
    int32_t keyResult_[2] = {1, 1};
    int32_t writeResult_ = 1;
    std::vector<std::string> keys_, writes_, calls_;
    int requests_ = 0;
};

}  // namespace ps::sim
