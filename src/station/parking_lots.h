// The parking-lot list: ParkInfo.txt in the program folder names the lots a station can serve;
// the load fills the selector Combo1 with them and selects the first. Selecting a lot replaces
// ParkName and StationID for the running station (never in Client.ini) and shows them in the
// title line.
#pragma once

#include "station/subsystem.h"

namespace ps {

class ParkingLots : public Subsystem {
  public:
    explicit ParkingLots(Station& station);

    // The last start-up step.
    void FillParkingLotSelector();
    // The selector's click: an entry was selected, by the load or by the operator.
    void Combo1_Click();
};

}  // namespace ps
