// The iPass reader, the stored-value logs and the credit-card terminal.
#pragma once

#include "core/subsystem.h"

namespace ps {

class IPass : public Subsystem {
  public:
    using Subsystem::Subsystem;
};

}  // namespace ps
