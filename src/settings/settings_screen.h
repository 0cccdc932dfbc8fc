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
};

}  // namespace ps
