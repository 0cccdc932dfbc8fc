#include "easycard/easycard.h"

#include "core/station.h"

namespace ps {

namespace {
// Made on first use, so a station that never touches it keeps none.
template <class T, class Make>
T& made(std::unique_ptr<T>& slot, Make make) {
    if (!slot) slot = make();
    return *slot;
}
}  // namespace

SerialPort& EasyCard::MSComm_EM() {
    return made(mscommEM_, [this] { return station().platform().createSerialPort(); });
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

}  // namespace ps
