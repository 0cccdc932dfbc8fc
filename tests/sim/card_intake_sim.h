// The card intake module (D3k_Dll.dll) in the simulation: it draws a ticket in and holds it at
// the contactless ticket reader (state bits 1 and 2), hands it back at the front or keeps it.
// Every move is kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/card_intake_module.h"
#include "sim/ticket_reader_sim.h"

namespace ps::sim {

class CardIntakeSim : public CardIntakeModule {
  public:
    static constexpr uint8_t kHeld = 0x06;
    static constexpr int32_t kHandle = 7;

    explicit CardIntakeSim(TicketReaderSim& reader) : reader_(reader) {}

    int32_t D3000_CommOpen(char* portName) override {
        opens_.emplace_back(portName);
        return openHandle_;
    }
    int32_t D3000_CommClose(int32_t handle) override {
        closes_.push_back(handle);
        return 0;
    }
    int32_t D3000_QueryState(int32_t handle, uint8_t, uint8_t* state, char*) override {
        ++queries_;
        if (handle != openHandle_ || queryResult_ != 0) return queryResult_ ? queryResult_ : -1;
        *state = ticket_ ? kHeld : 0x00;
        return 0;
    }
    int32_t D3000_EjectCardFront(int32_t, uint8_t, char*) override {
        moves_.push_back("eject");
        if (ticket_) ejected_.push_back(ticket_);
        release();
        return 0;
    }
    int32_t D3000_CaptureCardOut(int32_t, uint8_t, char*) override {
        moves_.push_back("capture");
        if (ticket_) captured_.push_back(ticket_);
        release();
        return 0;
    }

    // The driver pushes a ticket in: held at the reader.
    void insert(std::shared_ptr<TicketCard> t) {
        ticket_ = std::move(t);
        reader_.hold(ticket_);
    }
    bool holding() const { return ticket_ != nullptr; }
    void setOpenHandle(int32_t h) { openHandle_ = h; }
    void setQueryResult(int32_t r) { queryResult_ = r; }
    const std::vector<std::string>& opens() const { return opens_; }
    const std::vector<int32_t>& closes() const { return closes_; }
    // "eject" or "capture", in order.
    const std::vector<std::string>& moves() const { return moves_; }
    const std::vector<std::shared_ptr<TicketCard>>& ejected() const { return ejected_; }
    const std::vector<std::shared_ptr<TicketCard>>& captured() const { return captured_; }
    int queries() const { return queries_; }

  private:
    void release() {
        ticket_.reset();
        reader_.takeAway();
    }
    TicketReaderSim& reader_;
    std::shared_ptr<TicketCard> ticket_;
    int32_t openHandle_ = kHandle;
    int32_t queryResult_ = 0;
    int queries_ = 0;
    std::vector<std::string> opens_, moves_;
    std::vector<int32_t> closes_;
    std::vector<std::shared_ptr<TicketCard>> ejected_, captured_;
};

}  // namespace ps::sim
