// Operator and service codes typed on the customer keypad and confirmed with plus or minus,
// and the rule that such a code never stays visible once it has been recognised.
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

namespace {

constexpr std::string_view kServiceCodeA = "2935";  // coin changer start (plus)
constexpr std::string_view kServiceCodeB = "3851";  // door-contact detection on/off (minus)

}  // namespace

// Filled by the operator-codes work; until then no code opens anything.
CustomerInterface::KeyFlow CustomerInterface::OperatorCodesPlus() {
    return KeyFlow::Continue;
}
CustomerInterface::KeyFlow CustomerInterface::OperatorCodesMinus() {
    return KeyFlow::Continue;
}
bool CustomerInterface::IsDateCode(const std::string&) {
    return false;
}

bool CustomerInterface::IsOperatorCode(const std::string& text) {
    if (text.empty()) return false;
    return text == settings().gPassWord || text == kServiceCodeA || text == kServiceCodeB ||
           IsDateCode(text);
}

void CustomerInterface::HideOperatorCodeEchoes() {
    // The password and the service codes open the station to whoever reads them: the next
    // driver must not find them on the code line, the key echo or the touch screen.
    ctl("Lab_InPut").setCaption("");
    ctl("Lab_OBO_Input").setCaption("");
    ctl("Label14").setCaption("");
    ctl("frm_Touch.Lab_Msg").setCaption("");
}

}  // namespace ps
