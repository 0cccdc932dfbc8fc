// Entrance ticket cards: slot, intake module, contactless reader and discount cards.
#pragma once

#include "core/subsystem.h"

namespace ps {

class Tickets : public Subsystem {
  public:
    using Subsystem::Subsystem;
};

}  // namespace ps
