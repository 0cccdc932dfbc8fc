// The touch keypad screen frm_Touch: its keys, card-payment panels and message timer.
#include "station/station.h"
#include "ui/customer_interface.h"

namespace ps {

// Filled by the touch-keypad work (the idle prompt back on Lab_Msg); until then the one-shot
// timer only switches itself off.
void CustomerInterface::frm_Touch_Timer1_Timer() {
    touchTimer1_->setEnabled(false);
}

}  // namespace ps
