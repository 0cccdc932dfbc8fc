#include "easycard/easycard.h"

#include "core/station.h"

namespace ps {

// Server command of the EasyCard work; filled by its owner.
void EasyCard::cmdEMBLUserRespone(const ServerCommand&) {}
EasyCard::~EasyCard() = default;

// Exists from first use; its owner gives it an interval and a handler.
Timer& EasyCard::Timer_SearchEM() {
    if (!timerSearchEM_) timerSearchEM_ = station().loop().createTimer("Timer_SearchEM");
    return *timerSearchEM_;
}

}  // namespace ps
