// The six timers of the card side of a payment: the two iPass polls (during a card payment and
// while idle), the card-result countdown of the touch panel, the automatic start of the iPass
// payment, and the two delayed closings of the card side.
#include "core/conversions.h"
#include "easycard/easycard.h"
#include "ipass/ipass.h"
#include "station/station.h"
#include "ui/customer_interface.h"
#include "ui/customer_texts.h"
#include "ui/touch_keypad.h"

namespace ps {
namespace {

constexpr std::string_view kReady = "正常";

}  // namespace

void IPass::Timer18_Timer() {
    Station& s = station();
    if (!s.state().gStopIPassPoll && s.screen()["Lab_Mode"].caption() != texts::kMonthlyMode)
        MSComm18().write(mIPassPollFrame);
}

void IPass::Timer31_Timer() {
    Station& s = station();
    if (!s.settings().gEnIPassLoop) return Timer31().setEnabled(false);
    Screen& sc = s.screen();
    const bool idle = sc["Lab_InPut"].caption().empty() && sc["Lab_ID"].caption().empty();
    if (idle && sc["Label77"].caption() == kReady) {
        if (sc["Lab_Mode"].caption() != texts::kMonthlyMode) MSComm18().write(mIPassPollFrame);
        return;
    }
    // A code or a payment under way ends the idle poll; a reader not signed on only waits.
    if (!idle) Timer31().setEnabled(false);
}

void IPass::Timer19_Timer() {
    Station& s = station();
    State& st = s.state();
    // A card transaction with the reader is never cut short by the panel's reset.
    if (CardTransactionInFlight()) return;
    --st.gShowIPassMsgCount;
    if (st.gShowIPassMsgCount >= 1) return;
    Timer19().setEnabled(false);
    Screen& sc = s.screen();
    for (const char* l : {"frm_Touch.Label8", "frm_Touch.Label9", "frm_Touch.Label10"})
        sc[l].setCaption("");
    // The cancel key is withdrawn and given back through its enabled state, everywhere.
    sc["frm_Touch.Command4"].setEnabled(true);
    s.ui().ShowTouchCodeEntry();
    // The panel's reset ends a payment only while nothing was paid into it: once cash is in,
    // the driver is still paying, and the payment runs to its countdown's end or until paid.
    const Control& pay = sc["Lab_Pay"];
    if (Val(pay.caption()) <= Val(pay.tag())) st.gCoinTimeLeft = 0;
}

void IPass::Timer_ForceIPass_Timer() {
    Timer_ForceIPass().setEnabled(false);
    if (station().settings().gForceIPass == 1) station().ui().frm_Touch().Command1_Click();
}

void IPass::Timer_IPass_Clear_Timer() {
    Timer_IPass_Clear().setEnabled(false);
    Timer18().setEnabled(false);
    station().easyCard().Timer_SearchEM().setEnabled(false);
    InitIPassLCD();
}

void IPass::Timer_IPass_Timer() {
    Station& s = station();
    Timer_IPass().setEnabled(false);
    Screen& sc = s.screen();
    sc["frm_Touch.Picture2"].setVisible(false);
    sc["frm_Touch.Picture_CCC"].setVisible(false);
    Timer18().setEnabled(false);
    s.easyCard().Timer_SearchEM().setEnabled(false);
    if (s.settings().gEnTouchForm == 0) sc["frm_Touch"].setVisible(false);
}

}  // namespace ps
