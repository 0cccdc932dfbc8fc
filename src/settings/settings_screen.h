// The settings screen and the maintenance commands.
#pragma once

#include "core/subsystem.h"

namespace ps {

class SettingsScreen : public Subsystem {
  public:
    using Subsystem::Subsystem;
};

}  // namespace ps
