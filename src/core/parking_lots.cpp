/*
 * Fills the parking-lot selector for the station.
 */
#include "core/parking_lots.h"

#include "core/station.h"

namespace ps {

void ParkingLots::FillParkingLotSelector() {}

}  // namespace ps
