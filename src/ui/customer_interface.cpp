#include "ui/customer_interface.h"

#include "core/station.h"

namespace ps {

// Filled by the customer-interface work; empty until then.
void CustomerInterface::Form_KeyDown(int16_t&, int16_t&) {}
void CustomerInterface::ShowMessage(const std::string& text) {
    station().screen()["Lab_Message"].setCaption(text);
}
void CustomerInterface::ShowMessage2(const std::string&) {}
void CustomerInterface::PlayVoice(const std::string&) {}
void CustomerInterface::PlayVoice2(const std::string&) {}
void CustomerInterface::ShowFrame2(bool) {}

namespace {
// Made on first use, so a station that never touches it keeps none.
template <class T, class Make>
T& made(std::unique_ptr<T>& slot, Make make) {
    if (!slot) slot = make();
    return *slot;
}
}  // namespace

Timer& CustomerInterface::Timer3() {
    return made(timer3_, [this] { return station().loop().createTimer("Timer3"); });
}
SerialPort& CustomerInterface::MSComm_Matel() {
    return made(mscommMatel_, [this] { return station().platform().createSerialPort(); });
}
SerialPort& CustomerInterface::MSComm4() {
    return made(mscomm4_, [this] { return station().platform().createSerialPort(); });
}

// Timers, pictures and sound the server link uses; filled by the customer-interface work.
void CustomerInterface::Timer4Off() {}
void CustomerInterface::Timer_ReSetOff() {}
void CustomerInterface::Timer10On() {}
void CustomerInterface::SetTimer_ReSetInterval(int) {}
void CustomerInterface::SetBG_Pic(const std::string&) {}
void CustomerInterface::PurgePayVideo() {}
void CustomerInterface::CloseVoice() {}
// Exists from first use; the return-to-idle work gives it its interval and handler.
Timer& CustomerInterface::Timer16() {
    if (!timer16_) timer16_ = station().loop().createTimer("Timer16");
    return *timer16_;
}

}  // namespace ps
