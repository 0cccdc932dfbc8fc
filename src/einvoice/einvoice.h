// E-invoice input, printing, printer status and marker files.
#pragma once

#include <memory>
#include <string>

#include "core/subsystem.h"
#include "platform/serial_port.h"

namespace ps {

class EInvoice : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by cash and core (serial devices at start-up); filled by its owner.
    std::string mCarrierMobile;  // carrier ids of the transaction
    std::string mCarrierCert;
    SerialPort& MSComm_BarCode();  // carrier bar-code scanner

  private:
    std::unique_ptr<SerialPort> mscommBarCode_;
};

}  // namespace ps
