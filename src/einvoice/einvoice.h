// E-invoice input, printing, printer status and marker files.
#pragma once

#include "core/subsystem.h"

namespace ps {

class EInvoice : public Subsystem {
  public:
    using Subsystem::Subsystem;
};

}  // namespace ps
