// Opening every configured serial device and card reader at start-up.
#pragma once

#include "station/subsystem.h"

namespace ps {

class SerialDevices : public Subsystem {
  public:
    using Subsystem::Subsystem;
    void ShowCardButtonsAndOpenCreditTerminal();
    void OpenSerialDevices();
    void OpenCardReaders();
};

}  // namespace ps
