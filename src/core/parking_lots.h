// The parking-lot list of ParkInfo.txt and its selector.
#pragma once

#include "core/subsystem.h"

namespace ps {

class ParkingLots : public Subsystem {
  public:
    using Subsystem::Subsystem;
    void FillParkingLotSelector();
};

}  // namespace ps
