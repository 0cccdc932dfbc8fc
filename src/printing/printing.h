// Receipts, slips, the closing report and printer paper warnings.
#pragma once

#include "core/subsystem.h"

namespace ps {

class Printing : public Subsystem {
  public:
    using Subsystem::Subsystem;
};

}  // namespace ps
