// The settings screen and the maintenance commands.
#pragma once

#include <memory>

#include "station/subsystem.h"
#include "platform/serial_port.h"

namespace ps {

class SettingsScreen : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by server link; filled by its owner.
    // True while the settings screen frmIni is shown.
    bool Visible();

    // Used by the customer interface; filled by its owner.
    // Shows the settings screen frmIni, modeless (it loads on first use).
    void Show();

    // Used by core (serial devices at start-up); filled by its owner.
    SerialPort& MSComm_110V();  // 110 V power relay (RTS line)

  private:
    std::unique_ptr<SerialPort> mscomm110V_;
};

}  // namespace ps
