// The e-invoice carrier scanner: reads a code off a phone screen or a certificate card and sends
// it with CR LF; a mobile barcode between asterisks, as the scanners are set up at the stations.
#pragma once

#include <string>

#include "sim/device_line.h"

namespace ps::sim {

class CarrierScanner {
  public:
    explicit CarrierScanner(DeviceLine& line) : line_(line) {}
    // "/AB12CD3" goes out as "*/AB12CD3*" CR LF.
    void scanMobileBarcode(const std::string& code, int64_t delayMs = 0) {
        line_.send("*" + code + "*\r\n", delayMs);
    }
    void scanCertificate(const std::string& number, int64_t delayMs = 0) {
        line_.send(number + "\r\n", delayMs);
    }
    // Whatever bytes a test wants the scanner to have read.
    void sendRaw(const std::string& bytes, int64_t delayMs = 0) { line_.send(bytes, delayMs); }

  private:
    DeviceLine& line_;
};

}  // namespace ps::sim
