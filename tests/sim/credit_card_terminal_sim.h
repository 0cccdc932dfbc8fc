// A simulated credit-card terminal on its cash-register link: it takes the station's 147-byte
// sale request in any grouping, answers with the acknowledgement pair, and after the card is
// tapped sends its 147-character result. It counts the station's 06 06 acknowledgements. Faults:
// silence, a result split over two reads, a wrong check byte, another amount; a result can also
// be sent unasked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ipass/credit_card_terminal.h"
#include "sim/device_line.h"

namespace ps::sim {

class CreditCardTerminal {
  public:
    explicit CreditCardTerminal(SimSerialDevice& line);
    explicit CreditCardTerminal(DeviceLine& line);

    struct Result {
        bool badCheck = false;
        bool split = false;
        int64_t amountDelta = 0;  // approves this much more (or less) than asked
        bool lost = false;        // the card is charged, the result never reaches the line
        bool twice = false;       // the result goes out a second time a moment later
    };
    // Answer each request: the pair at once, the result tapMs later (when approving).
    void setApproving(bool on, int tapMs = 500) {
        approving_ = on;
        tapMs_ = tapMs;
    }
    void setSilent(bool on) { silent_ = on; }
    void setNextResult(Result r) { next_ = r; }
    // A result for an amount, sent now whether or not anything was asked.
    void sendResult(int64_t amount, Result r);
    void sendResult(int64_t amount);

    // Called with the amount of every sale request the terminal takes.
    void onRequest(std::function<void(int64_t)> fn) { onRequest_ = std::move(fn); }
    // The amounts of the requests received, and whether each request's check byte was right.
    const std::vector<int64_t>& requested() const { return requested_; }
    const std::vector<std::string>& requestFrames() const { return frames_; }
    int acknowledgements() const { return acks_; }
    // Sales the terminal charged a card for (each approval, whether its result arrived or not).
    int charges() const { return charges_; }
    static constexpr const char* kReference = "RF00000000001234";

  private:
    void written(const std::string& bytes);

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    CreditCardFrames frames_in_;
    bool approving_ = true;
    bool silent_ = false;
    int tapMs_ = 500;
    Result next_;
    std::vector<int64_t> requested_;
    std::vector<std::string> frames_;
    int acks_ = 0;
    int charges_ = 0;
    std::function<void(int64_t)> onRequest_;
};

}  // namespace ps::sim
