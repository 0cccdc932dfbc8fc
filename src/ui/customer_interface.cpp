#include "ui/customer_interface.h"

#include "core/station.h"

namespace ps {

// Filled by the customer-interface work; empty until then.
void CustomerInterface::Form_KeyDown(int16_t&, int16_t&) {}
void CustomerInterface::ShowMessage(const std::string&) {}
void CustomerInterface::ShowMessage2(const std::string&) {}
void CustomerInterface::PlayVoice(const std::string&) {}
void CustomerInterface::PlayVoice2(const std::string&) {}
void CustomerInterface::ShowFrame2(bool) {}

// Exists from first use; the return-to-idle work gives it its interval and handler.
Timer& CustomerInterface::Timer16() {
    if (!timer16_) timer16_ = station().loop().createTimer("Timer16");
    return *timer16_;
}

}  // namespace ps
