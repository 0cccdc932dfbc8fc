// The EasyCard reader and its authorisation host.
#pragma once

#include <cstdint>
#include <memory>

#include "core/subsystem.h"
#include "platform/serial_port.h"

namespace ps {

class EasyCard : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by cash and core (serial devices at start-up); filled by its owner.
    int16_t mEMRetryCount = 0;
    SerialPort& MSComm_EM();  // EasyCard reader
    // Reader sign-on at start-up: each true when the reader reported success.
    bool EMReader_OffLine();
    bool EMReader_SignOnQuery();
    bool EMReader_ReSet();
    void SendR6Request();

  private:
    std::unique_ptr<SerialPort> mscommEM_;
};

}  // namespace ps
