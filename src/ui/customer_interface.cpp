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

}  // namespace ps
