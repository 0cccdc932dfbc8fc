// The EasyCard reader and its authorisation host.
#pragma once

#include "core/subsystem.h"

namespace ps {

class EasyCard : public Subsystem {
  public:
    using Subsystem::Subsystem;

    // Used by the kiosk window; filled by its owner.
    // Finds the EasyCard blacklist file of the central management system.
    void LoadEMBlackListName();
};

}  // namespace ps
