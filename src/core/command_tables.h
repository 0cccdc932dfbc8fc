// Device command tables built at start-up: the fixed frames every device subsystem sends.
#pragma once

#include "core/subsystem.h"

namespace ps {

class CommandTables : public Subsystem {
  public:
    using Subsystem::Subsystem;
    void BuildCCCAckAndLEDFrame();
    void BuildCF7000Poll();
    void BuildDiscountCardTables();
    void BuildHopperCommands();
    void BuildCF7000AcceptFrame();
    void BuildCF7000StopFrame();
};

}  // namespace ps
