// The settings screen and the maintenance commands.
#pragma once

#include "core/subsystem.h"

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
};

}  // namespace ps
