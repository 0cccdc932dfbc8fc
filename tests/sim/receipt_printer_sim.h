// A simulated serial receipt printer: keeps every write of the station as it came, and answers
// the paper-sensor status request 10 04 04 with the byte a test scripts (12h paper present, 1Eh
// near end), or with nothing while it is silent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/device_line.h"

namespace ps::sim {

class ReceiptPrinter {
  public:
    ReceiptPrinter(SimSerialDevice& line);
    explicit ReceiptPrinter(DeviceLine& line);

    // The answers to the next status requests, one each; the last one repeats. Empty: silent.
    void setPaperStatus(std::vector<uint8_t> answers) { answers_ = std::move(answers); }
    // Every write of the station, in order, and all of them joined.
    const std::vector<std::string>& writes() const { return writes_; }
    std::string received() const;
    int statusRequests() const { return statusRequests_; }
    void clear() { writes_.clear(), statusRequests_ = 0; }

  private:
    void written(const std::string& bytes);

    std::unique_ptr<DeviceLine> ownLine_;
    DeviceLine& line_;
    std::vector<uint8_t> answers_{0x12};
    size_t next_ = 0;
    std::vector<std::string> writes_;
    std::string tail_;  // the last bytes seen, for a request split over writes
    int statusRequests_ = 0;
};

}  // namespace ps::sim
