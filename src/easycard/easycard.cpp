#include "easycard/easycard.h"

#include "station/station.h"

namespace ps {

SerialPort& EasyCard::MSComm_EM() {
    return lazyPort(mscommEM_);
}
bool EasyCard::EMReader_OffLine() {
    return false;
}
bool EasyCard::EMReader_SignOnQuery() {
    return false;
}
bool EasyCard::EMReader_ReSet() {
    return false;
}
void EasyCard::SendR6Request() {}

// Server command of the EasyCard work; filled by its owner.
void EasyCard::cmdEMBLUserRespone(const ServerCommand&) {}
EasyCard::~EasyCard() = default;

// Exists from first use; its owner gives it an interval and a handler.
Timer& EasyCard::Timer_SearchEM() {
    if (!timerSearchEM_) timerSearchEM_ = station().loop().createTimer("Timer_SearchEM");
    return *timerSearchEM_;
}

// Filled by the EasyCard work.
void EasyCard::LoadEMBlackListName() {}

}  // namespace ps
