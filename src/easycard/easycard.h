// The EasyCard reader and its authorisation host.
#pragma once

#include "core/subsystem.h"

namespace ps {

class EasyCard : public Subsystem {
  public:
    using Subsystem::Subsystem;
};

}  // namespace ps
