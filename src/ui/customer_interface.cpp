#include "ui/customer_interface.h"

#include <filesystem>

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
std::string CustomerInterface::LoadPicture(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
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
