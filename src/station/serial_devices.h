// Opening every configured serial device and card reader at start-up.
#pragma once

#include <string_view>

#include "station/subsystem.h"

namespace ps {

struct Settings;

// Whether the settings fit the device of a port (its control's name, such as "MSComm7"): what the
// start-up opens it by. A fitted port that is closed has failed.
bool PortFitted(const Settings& settings, std::string_view control);

class SerialDevices : public Subsystem {
  public:
    using Subsystem::Subsystem;
    void ShowCardButtonsAndOpenCreditTerminal();
    // The coin acceptors' lines, opened before anything in the start-up waits: an acceptor a
    // stopped station left on takes coins from the moment the program is back, and a report on a
    // line nobody listens to is gone.
    void OpenCoinLines();
    void OpenSerialDevices();
    void OpenCardReaders();
};

}  // namespace ps
